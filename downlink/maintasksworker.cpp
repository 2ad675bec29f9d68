/*
 * Sets up the agent's periodic work and then watches the server connection from the same thread as
 * the workers. The constructor configures the time service and the REST settings, builds the
 * workers from a table, wires the status request to the log sender, and starts the thread before
 * moving itself there. Each run first checks the server when that is due or the last check failed,
 * and goes on to the player details only when the connection has held for a while. The failure
 * count and the skip count carry the state from one run to the next.
 */
#include "downlink/maintasksworker.h"

#include "downlink/actionlistworker.h"
#include "downlink/chartcreateworker.h"
#include "downlink/chartsendworker.h"
#include "downlink/clientverificationworker.h"
#include "downlink/csvuploadworker.h"
#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/dlstate.h"
#include "downlink/downlinkconfig.h"
#include "downlink/downlinkutil.h"
#include "downlink/heartbeatworker.h"
#include "downlink/logsendworker.h"
#include "downlink/playtimesworker.h"
#include "downlink/reportsendworker.h"
#include "downlink/screenstatusworker.h"
#include "downlink/sendanmworker.h"
#include "downlink/spotplaytimesworker.h"
#include "downlink/spotstatworker.h"
#include "downlink/supportedfeaturesworker.h"
#include "downlink/timesyncworker.h"
#include "downlink/uploadconfigworker.h"
#include "downlink/workerthread.h"
#include "netclient/onlinestatemonitor.h"
#include "netclient/swgclientconfigprovider.h"
#include "settings/settingkeys.h"
#include "system/powerandtime.h"

#include <QCoreApplication>

#include <functional>

Q_LOGGING_CATEGORY(lcMainTasks, "worker.maintasks")

namespace {

constexpr qint64 checkServerStatusMs = 240000;
// Ticks after a failed check that end right after the next check.
constexpr int skipAfterFailure = 10;

// One periodic worker of the thread: created when its condition holds, with
// its interval setting read once (seconds).
struct WorkerRow
{
    // Serves both as the worker's object name and as the key that the test selection is matched
    // against.
    const char *name;
    // An empty function means the worker is made without any condition.
    std::function<bool(DownlinkConfig *)> wanted;
    // Gets the configuration so that the interval is read when the worker is made, not when the
    // table is built.
    std::function<TimedWorker *(DownlinkConfig *)> create;
};

// The periodic workers in the order they join the thread (the heartbeats
// before the action list and the log sender).
const std::vector<WorkerRow> &workerRows()
{
    // Built at the first call and shared by later ones; it holds no configuration values, only
    // functions that read them. TimeSyncWorker is wanted for behaviour 1 alone, the same value for
    // which the constructor calls configureTimeService with false, so the two conditions must
    // change together.
    static const std::vector<WorkerRow> rows = {
        {"ClientVerificationWorker", nullptr,
         [](DownlinkConfig *) -> TimedWorker * { return new ClientVerificationWorker(nullptr); }},
        {"HeartBeatWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new HeartBeatWorker(nullptr, c->getInt(I_SEND_PLAYER_HEARTBEAT)); }},
        {"ActionListWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new ActionListWorker(nullptr, c->getInt(I_ACTION_LIST)); }},
        {"LogSendWorker", nullptr, [](DownlinkConfig *) -> TimedWorker * { return new LogSendWorker(nullptr); }},
        {"SendAnmWorker", [](DownlinkConfig *c) { return c->getBool(SEND_ANM) || c->isUsingFallback(); },
         [](DownlinkConfig *c) -> TimedWorker * { return new SendAnmWorker(nullptr, c->getInt(I_SEND_ANM)); }},
        {"SpotStatWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new SpotStatWorker(nullptr, c->getInt(I_SPOT_STATISTICS)); }},
        {"PlaytimesWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new PlaytimesWorker(nullptr, c->getInt(I_PLAYTIMES)); }},
        {"SpotPlaytimesWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new SpotPlaytimesWorker(nullptr, c->getInt(I_SPOT_PLAYTIMES)); }},
        {"CsvUploadWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new CsvUploadWorker(nullptr, c->getInt(I_UPLOAD)); }},
        {"ScreenStatusWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new ScreenStatusWorker(nullptr, c->getInt(I_SCREENSTATUS)); }},
        {"UploadConfigWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new UploadConfigWorker(nullptr, c->getInt(I_CONFIGUPLOAD)); }},
        {"ChartCreateWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new ChartCreateWorker(nullptr, c->getInt(I_CHART_REFRESH_SYS)); }},
        {"ChartSendWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new ChartSendWorker(nullptr, c->getInt(I_CHART_SEND)); }},
        {"SupportedFeaturesWorker", nullptr,
         [](DownlinkConfig *) -> TimedWorker * { return new SupportedFeaturesWorker(nullptr); }},
        {"ReportSendWorker", nullptr,
         [](DownlinkConfig *c) -> TimedWorker * { return new ReportSendWorker(nullptr, c->getInt(I_HUB_SENDREPORTS)); }},
        {"TimeSyncWorker", [](DownlinkConfig *c) { return c->getInt(TIMESYNC_BEHAVIOUR) == 1; },
         [](DownlinkConfig *c) -> TimedWorker * { return new TimeSyncWorker(nullptr, c->getInt(I_TIME)); }},
    };
    return rows;
}

// Kept apart from the list because an empty list is a valid selection that makes no worker at all.
bool onlySomeWorkers = false;
QStringList onlyWorkers;

} // namespace

void MainTasksWorker::setOnlyWorkersForTesting(const QStringList &classNames)
{
    onlySomeWorkers = true;
    onlyWorkers = classNames;
}

void MainTasksWorker::allWorkersForTesting()
{
    onlySomeWorkers = false;
    onlyWorkers.clear();
}

// The order matters: settings first, then the workers, then the thread start, and the move into
// the thread last. The object must have no parent when it is moved, since Qt refuses to move a
// child to another thread.
MainTasksWorker::MainTasksWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, true)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    const int timeSync = config->getInt(TIMESYNC_BEHAVIOUR);
    // 1: the agent keeps the clock from the server, so the system's own time
    // service must not fight it.
    SystemSpecific::configureTimeService(timeSync != 1);

    // Filled in before the workers are made and the thread starts, so that their first REST
    // requests already find the server, the protocol and the box id.
    SWGClientConfigProvider *rest = SWGClientConfigProvider::instance();
    rest->setServer(config->getString(SERVER));
    rest->setHttps(config->getBool(HTTPS));
    rest->setBoxId(config->getBoxId());

    m_workerThread = new WorkerThread(false);
    // Fills in the two worker pointers tested below. Either stays null when a test selection
    // leaves that worker out, and then there is nothing to connect.
    addWorkers();
    // Both live on the worker thread: the status request runs the log sender
    // directly.
    if (m_actionListWorker && m_logSendWorker)
        connect(m_actionListWorker, &ActionListWorker::forceSendStatus, m_logSendWorker, &LogSendWorker::forceRun);
    // Made on the thread as it starts; this worker takes it at its first run.
    m_workerThread->createClient();

    // The first check is due at the first run, since a newly set schedule does not wait; after
    // that the interval is 240000 ms, or four minutes.
    m_checkServerStatus.setInterval(QStringLiteral("CHECK_SERVERSTATUS"), checkServerStatusMs);
    m_playerDetails.setInterval(QStringLiteral("I_PLAYERDETAILS"), qint64(config->getInt(I_PLAYERDETAILS)) * 1000);

    // Connected before the thread starts so that the signal cannot be missed. If it is emitted
    // before the move below, the call is queued for this object, and Qt carries queued events
    // along to the new thread.
    connect(m_workerThread, &QThread::started, this, &TimedWorker::start);
    m_workerThread->start(QThread::InheritPriority);
    moveToThread(m_workerThread);
    connect(m_workerThread, &WorkerThread::workerHeartbeat, this, &MainTasksWorker::heartbeat);
}

// Goes through the table in order, drops rows whose condition or test selection rules them out,
// and hands each new worker to the thread. It has to run after the thread object exists and before
// the thread is started.
void MainTasksWorker::addWorkers()
{
    DownlinkConfig *config = DownlinkConfig::instance();
    for (const WorkerRow &row : workerRows()) {
        if (row.wanted && !row.wanted(config))
            continue;
        if (onlySomeWorkers && !onlyWorkers.contains(QLatin1String(row.name)))
            continue;
        // Made without a parent, as a worker that is to live on another thread must be.
        TimedWorker *worker = row.create(config);
        worker->setObjectName(QString::fromLatin1(row.name));
        // The cast gives null for every other class, so the pointer is set only by the matching
        // row.
        if (auto *actionList = qobject_cast<ActionListWorker *>(worker))
            m_actionListWorker = actionList;
        if (auto *logSend = qobject_cast<LogSendWorker *>(worker))
            m_logSendWorker = logSend;
        m_workerThread->addWorker(worker);
    }
}

// A run has three stages, and each can end it: a failed check returns at once, a pending skip
// returns after counting down, and only then do the player details get their turn.
void MainTasksWorker::run()
{
    qCDebug(lcMainTasks, "MAIN LOOP");
    DownlinkConfig *config = DownlinkConfig::instance();
    // Taken here and not in the constructor because the client is made on the worker thread as it
    // starts.
    if (!m_client) {
        m_client = m_workerThread->client();
        setClient(m_client);
    }

    // After a failure the check is repeated at every run instead of waiting four minutes, until
    // one succeeds.
    if (m_checkServerStatus.shouldRun() || m_failedChecks > 0) {
        const bool ok = m_client->checkStatus();
        m_checkServerStatus.confirm();
        if (!ok) {
            qCWarning(lcMainTasks, "Cannot proceed in mainLoop due to lost soap connection to the server.");
            OnlineStateMonitor::instance()->recheckNetworks();
            ++m_failedChecks;
            // Set again by each failure, so the countdown begins only with the first check that
            // succeeds.
            m_skip = skipAfterFailure;
            const int maxFailed = config->getInt(MAX_FAILED_SOAP_CHECKS);
            // Zero or less switches the exit rule off. With a limit of 3, the third failure in a
            // row asks the program to end with code 1.
            if (maxFailed > 0 && m_failedChecks >= maxFailed) {
                qCWarning(lcMainTasks, "About to quit Downlink due to possibly corrupt SOAP connection to the server "
                                       "(comparing to REST connection)");
                // The main thread owns the event loop that ends.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); },
                                          Qt::QueuedConnection);
            }
            return;
        }
        // Only failures in a row count towards the limit; one success starts the count afresh.
        m_failedChecks = 0;
        const ServerVersion version = CommunicationUtil::getServerVersion(m_client);
        qCInfo(lcMainTasks, "Server version %d.%d", version.major, version.minor);
        requestConnectionTimerUpdate();
    }

    // The run of the successful check already counts: the skip goes from 10 to 9 there and reaches
    // 0 nine runs later, so player details can be stored from the eleventh run on. This keeps a
    // connection that has just come back from being loaded at once.
    if (m_skip > 0) {
        --m_skip;
        return;
    }

    // Confirmed after storing, so the next interval is measured from the end of the work.
    if (m_playerDetails.shouldRun()) {
        storePlayerDetails(m_client);
        m_playerDetails.confirm();
    }
}
