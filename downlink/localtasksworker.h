#pragma once

#include "downlink/timedworker.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLocalTasks)

// The LOCAL LOOP on the main thread: never talks to the server and is not
// held back while offline, so it keeps the watchdog informed while the
// worker thread is busy. When the worker thread's relayed heartbeat is
// missing for HEARTBEAT_COMM_TIMEOUT seconds (a server call or a download
// hangs there), it stops the watchdog heartbeat and the watchdog restarts the
// agent.
class LocalTasksWorker : public TimedWorker
{
    Q_OBJECT

public:
    LocalTasksWorker(QObject *parent, int intervalSeconds);

public slots:
    void run() override;
    // The worker thread's relayed heartbeat; on the main thread.
    void mainTasksHeartbeat();

private:
    QElapsedTimer m_mainTasksHeartbeat;
};
