#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// Records every message that reaches Qt's handler while it lives, so that a
// test can assert what was logged and, as important, what was not.
// QTest::ignoreMessage cannot show that nothing was written. One at a time,
// on the test's thread.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    int count(QtMsgType type, const QString &text) const;
    int count(const QString &text) const;
    int size() const { return int(m_messages.size()); }
    QStringList texts() const;
    void clear() { m_messages.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QList<QPair<QtMsgType, QString>> m_messages;
    QtMessageHandler m_previous = nullptr;
};
