/*
 * Each run sends the screen status once through the shared helper, over the client this worker was
 * given; nothing is kept between runs.
 */
#include "downlink/screenstatusworker.h"

#include "downlink/communicationutil.h"

Q_LOGGING_CATEGORY(lcScreenStatus, "worker.screenstatus")

ScreenStatusWorker::ScreenStatusWorker(QObject *parent, int intervalSeconds) : TimedWorker(parent, intervalSeconds, true) {}

ScreenStatusWorker::~ScreenStatusWorker() = default;

void ScreenStatusWorker::run()
{
    qCDebug(lcScreenStatus, "Send Screen Status");
    CommunicationUtil::sendScreenStatus(client());
}
