#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// Collects the Qt messages of the test process while it lives (and still
// prints them through the previous handler). onMessage runs for each one on
// the thread that logged it, before the message is stored.
class MessageLog
{
public:
    struct Entry
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageLog();
    ~MessageLog();

    // Texts of the messages of that type containing part, in order.
    QStringList texts(QtMsgType type, const QString &part = {}) const;
    int count(QtMsgType type, const QString &part) const { return texts(type, part).size(); }
    int count(const QString &part) const;
    void clear();

    std::function<void(const Entry &)> onMessage;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QList<Entry> m_entries;
    QtMessageHandler m_previous;
};
