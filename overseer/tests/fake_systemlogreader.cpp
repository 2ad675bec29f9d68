// A system-log reader plug-in for the tests. What readLog does comes from
// the test: a plan of reads (each delivers its entries on the calling thread,
// then answers), and once the plan is used up readLog blocks until stop() -
// or for ever with FAKE_SYSLOG_IGNORE_STOP=1, like a reader that hangs.
// The log names come from FAKE_SYSLOG_NAMES (comma-separated). Each readLog
// and stop prints a line on standard error.
#include "overseer/systemlogreader.h"

#include <QMutex>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QWaitCondition>
#include <QtPlugin>

#include <cstdio>

class FakeSystemLogReader : public QObject, public SystemLogReader
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvanta.plugin.InputPluginInterface")
    Q_INTERFACES(SystemLogReader)

public:
    bool readLog(const QDateTime &bookmark) override
    {
        std::fprintf(stderr, "fake system log reader: readLog %s\n", qPrintable(bookmark.toString(Qt::ISODateWithMs)));
        QMutexLocker locker(&m_mutex);
        m_bookmarks.append(bookmark);
        if (!m_plan.isEmpty()) {
            const QVariantMap read = m_plan.takeFirst().toMap();
            const std::function<void(const LogMessage &)> handler = m_messageHandler;
            locker.unlock();
            for (const QVariant &entry : read.value(QStringLiteral("entries")).toList())
                handler(toMessage(entry.toList()));
            return read.value(QStringLiteral("answer")).toBool();
        }
        const bool ignoreStop = qEnvironmentVariableIntValue("FAKE_SYSLOG_IGNORE_STOP") == 1;
        while (ignoreStop || !m_stopped)
            m_wake.wait(&m_mutex);
        return true;
    }

    void stop() override
    {
        std::fprintf(stderr, "fake system log reader: stop\n");
        QMutexLocker locker(&m_mutex);
        m_stopped = true;
        m_wake.wakeAll();
    }

    void setMessageHandler(std::function<void(const LogMessage &)> handler) override
    {
        QMutexLocker locker(&m_mutex);
        m_messageHandler = std::move(handler);
    }

    void setReopenHandler(std::function<void()> handler) override
    {
        QMutexLocker locker(&m_mutex);
        m_reopenHandler = std::move(handler);
    }

    QStringList logNames() override
    {
        return qEnvironmentVariable("FAKE_SYSLOG_NAMES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    }

    // The reads readLog works through: maps {"answer": bool, "entries":
    // [[name, time, text], ...]}. Also forgets earlier calls and a stop.
    Q_INVOKABLE void reset(const QVariantList &plan)
    {
        QMutexLocker locker(&m_mutex);
        m_plan = plan;
        m_bookmarks.clear();
        m_stopped = false;
    }
    Q_INVOKABLE QVariantList bookmarks() const
    {
        QMutexLocker locker(&m_mutex);
        return m_bookmarks;
    }
    Q_INVOKABLE bool isStopped() const
    {
        QMutexLocker locker(&m_mutex);
        return m_stopped;
    }
    // Delivers one entry on the calling thread.
    Q_INVOKABLE void deliver(const QString &logName, const QDateTime &time, const QString &text)
    {
        handler()(LogMessage{logName, time, text});
    }
    Q_INVOKABLE void reopen()
    {
        std::function<void()> reopenHandler;
        {
            QMutexLocker locker(&m_mutex);
            reopenHandler = m_reopenHandler;
        }
        reopenHandler();
    }

private:
    static LogMessage toMessage(const QVariantList &entry)
    {
        return LogMessage{entry.value(0).toString(), entry.value(1).toDateTime(), entry.value(2).toString()};
    }
    std::function<void(const LogMessage &)> handler() const
    {
        QMutexLocker locker(&m_mutex);
        return m_messageHandler;
    }

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QVariantList m_plan;
    QVariantList m_bookmarks;
    bool m_stopped = false;
    std::function<void(const LogMessage &)> m_messageHandler;
    std::function<void()> m_reopenHandler;
};

#include "fake_systemlogreader.moc"
