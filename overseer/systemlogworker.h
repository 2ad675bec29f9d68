#pragma once

#include "overseer/systemlogreader.h"
#include "overseer/worker.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QWaitCondition>

class QFile;

Q_DECLARE_LOGGING_CATEGORY(lcSystemLogWorker)

// Copies the entries a system-log reader plug-in delivers into daily files
// beside the tools' own logs (logs/<log name>/yyyyMMdd.log), so that they
// travel with them, and keeps a bookmark (cache/ovOverseer/lastLogTime) so
// that after a restart the reader continues where it was.
//
// Created on the main thread (it finds and loads the plug-in through the
// addon manager), then moved to a thread of its own whose start runs
// doWork. The plug-in may call the handlers from any thread; the files, the
// names and the count are guarded by one recursive lock, because the reopen
// handler may come while an entry is being written.
class SystemLogWorker : public QObject, public Worker
{
    Q_OBJECT
public:
    explicit SystemLogWorker(QObject *parent = nullptr);
    // Stops the reader first.
    ~SystemLogWorker() override;

    // Calls readLog with the bookmark until it answers true, pausing between
    // two calls; returns early after stop(). Blocks its thread.
    void doWork() override;

    // Any thread: asks the reader to stop and ends a pause of doWork. Once.
    void stop();

    bool hasReader() const { return m_reader != nullptr; }
    static QString bookmarkPath();

    // The pause between two readLog calls (30000 ms).
    static void setRetryWaitForTesting(int milliseconds);

signals:
    void logEntryReceived(SystemLogReader::LogMessage logMessage);

private slots:
    void writeEntry(const SystemLogReader::LogMessage &logMessage);

private:
    void openLogFiles();
    void closeLogFiles();
    QDateTime readBookmark() const;
    void writeBookmark(const QDateTime &time);
    // True when stopped during the pause.
    bool pauseBeforeNextRead();

    SystemLogReader *m_reader = nullptr;
    QMap<QString, QFile *> m_files;
    QStringList m_logNames;
    int m_entries = 0;
    QRecursiveMutex m_lock;

    QMutex m_stopLock;
    QWaitCondition m_stopped;
    bool m_stopping = false;
};
