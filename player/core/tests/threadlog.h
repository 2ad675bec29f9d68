#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

// Records every message with the name of the thread that wrote it, so that a
// test can tell on which thread a piece of work ran. Messages from any
// thread; one recorder at a time.
class ThreadLog
{
public:
    ThreadLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&ThreadLog::handler);
    }
    ~ThreadLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    ThreadLog(const ThreadLog &) = delete;
    ThreadLog &operator=(const ThreadLog &) = delete;

    // The threads that wrote a message containing text, in order.
    QStringList threadsOf(const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList threads;
        for (const auto &entry : m_entries) {
            if (entry.second.contains(text))
                threads.append(entry.first);
        }
        return threads;
    }
    int count(const QString &text) const { return threadsOf(text).size(); }
    QStringList texts() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList result;
        for (const auto &entry : m_entries)
            result.append(entry.second);
        return result;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        ThreadLog *log = s_current;
        if (!log)
            return;
        QString name = QThread::currentThread()->objectName();
        if (name.isEmpty())
            name = QStringLiteral("<unnamed>");
        QMutexLocker lock(&log->m_mutex);
        log->m_entries.append({name, text});
    }

    static inline ThreadLog *s_current = nullptr;
    mutable QMutex m_mutex;
    QList<QPair<QString, QString>> m_entries;
    QtMessageHandler m_previous = nullptr;
};
