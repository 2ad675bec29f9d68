#include "downlink/localtasksworker.h"

#include "bus/overseerclient.h"
#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"

Q_LOGGING_CATEGORY(lcLocalTasks, "worker.localtasks")

LocalTasksWorker::LocalTasksWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, false)
{
}

void LocalTasksWorker::mainTasksHeartbeat()
{
    m_mainTasksHeartbeat.restart();
}

void LocalTasksWorker::run()
{
    qCDebug(lcLocalTasks, "LOCAL LOOP");
    const qint64 limit = DownlinkConfig::instance()->getInt(HEARTBEAT_COMM_TIMEOUT);
    if (!m_mainTasksHeartbeat.isValid() || m_mainTasksHeartbeat.elapsed() / 1000 < limit)
        OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("ovDownlink"));
    else
        qCInfo(lcLocalTasks, "Omitting heartbeat to Overseer from local task thread due to hanging server "
                             "communication or a currently running download.");
}
