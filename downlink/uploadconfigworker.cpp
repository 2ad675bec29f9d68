/*
 * Hands the shared client to the upload of changed settings on each tick; TimedWorker decides when
 * that happens.
 */
#include "downlink/uploadconfigworker.h"

#include "downlink/communicationutil.h"

UploadConfigWorker::UploadConfigWorker(QObject *parent, int intervalSeconds) : TimedWorker(parent, intervalSeconds, true) {}

UploadConfigWorker::~UploadConfigWorker() = default;

void UploadConfigWorker::run()
{
    CommunicationUtil::uploadConfigSettings(client());
}
