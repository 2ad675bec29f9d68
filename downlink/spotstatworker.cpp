/*
 * Hands the statistics upload to the client on each run and logs it beforehand when the logger's
 * level is 3 or higher.
 */
#include "downlink/spotstatworker.h"

#include "runtime/logger.h"
#include "downlink/dlnetclient.h"

Q_LOGGING_CATEGORY(lcSpotStat, "worker.spotstat")

SpotStatWorker::SpotStatWorker(QObject *parent, int intervalSeconds) : TimedWorker(parent, intervalSeconds, true) {}

SpotStatWorker::~SpotStatWorker() = default;

void SpotStatWorker::run()
{
    if (Logger::level() > 2)
        qCInfo(lcSpotStat, "Uploading spot statistics.");
    client()->sendSpotStatistics();
}
