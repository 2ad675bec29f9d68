#pragma once

#include "downlink/timedworker.h"

// Keeps the clock in step with the server's (I_TIME) when the agent, not the
// system's time service, owns the clock (TIMESYNC_BEHAVIOUR 1). Online only,
// on the worker thread.
class TimeSyncWorker : public TimedWorker
{
    Q_OBJECT

public:
    TimeSyncWorker(QObject *parent, int intervalSeconds);
    ~TimeSyncWorker() override;

public slots:
    void run() override;
};
