/*
 * Each run makes one client call; the true given to TimedWorker makes it online only.
 */
#include "downlink/heartbeatworker.h"

#include "downlink/dlnetclient.h"

HeartBeatWorker::HeartBeatWorker(QObject *parent, int intervalSeconds) : TimedWorker(parent, intervalSeconds, true) {}

HeartBeatWorker::~HeartBeatWorker() = default;

void HeartBeatWorker::run()
{
    client()->sendPlayerHeartbeats();
}
