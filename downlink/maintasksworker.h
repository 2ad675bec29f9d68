#pragma once

#include "downlink/timedworker.h"
#include "downlink/schedule/schedule.h"

#include <QLoggingCategory>
#include <QStringList>

class ActionListWorker;
class LogSendWorker;
class DLNetClient;
class WorkerThread;

Q_DECLARE_LOGGING_CATEGORY(lcMainTasks)

// The MAIN LOOP: every interval, while the box is online, the server status
// check with its failure count and exit rule, and the periodic player
// details. Builds the worker thread with the periodic workers and their
// shared client, then moves itself into that thread; its heartbeat signal
// relays the thread's beat (emitted on the worker thread).
//
// Created on the main thread without parent and never destroyed while the
// program runs.
class MainTasksWorker : public TimedWorker
{
    Q_OBJECT

public:
    MainTasksWorker(QObject *parent, int intervalSeconds);

    // The thread it runs on (not its child: a child would move into the
    // thread whose end its destructor waits for).
    WorkerThread *workerThread() const { return m_workerThread; }

    // Test seam: only the periodic workers of these class names are made by
    // workers constructed afterwards (an empty list: none); resetting with
    // allWorkersForTesting makes every one again.
    static void setOnlyWorkersForTesting(const QStringList &classNames);
    static void allWorkersForTesting();

signals:
    void heartbeat();

public slots:
    void run() override;

private:
    void addWorkers();

    int m_skip = 0;
    int m_failedChecks = 0;
    Schedule m_checkServerStatus;
    Schedule m_playerDetails;
    WorkerThread *m_workerThread = nullptr;
    DLNetClient *m_client = nullptr;
    // Kept to connect its signals to the workers that answer them.
    ActionListWorker *m_actionListWorker = nullptr;
    LogSendWorker *m_logSendWorker = nullptr;
};
