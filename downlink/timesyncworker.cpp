/*
 * Passes the shared client to the clock synchronisation on each tick; TimedWorker supplies the
 * timing.
 */
#include "downlink/timesyncworker.h"

#include "downlink/downlinkutil.h"

TimeSyncWorker::TimeSyncWorker(QObject *parent, int intervalSeconds) : TimedWorker(parent, intervalSeconds, true) {}

TimeSyncWorker::~TimeSyncWorker() = default;

void TimeSyncWorker::run()
{
    syncTimeWithServer(client());
}
