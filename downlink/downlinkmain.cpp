/*
 * Runs the agent from start-up to exit. Logging and settings come first, then the checks that end
 * an unconfigured box early, then the bus objects, the online monitor and the two task loops, and
 * last the event loop. The quit handler reaches the task loops through pointers shared under a
 * mutex, and the monitor's check can end the event loop after too long offline. The event loop's
 * result becomes the exit status.
 */
#include "downlink/downlinkmain.h"

#include "addons/addonmanager.h"
#include "base/busaddress.h"
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "downlink/communicationutil.h"
#include "downlink/dlstate.h"
#include "downlink/downlinkconfig.h"
#include "downlink/downlinkutil.h"
#include "downlink/localtasksworker.h"
#include "downlink/maintasksworker.h"
#include "localdb/udchandler.h"
#include "misc/directories.h"
#include "misc/proxysettings.h"
#include "misc/toolcommandline.h"
#include "net/networkdevicemanager.h"
#include "netclient/downloadinfo.h"
#include "netclient/onlinestatemonitor.h"
#include "playlist/playlistutil.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "settings/settingkeys.h"
#include "stores/anmwriter.h"
#include "system/powerandtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

Q_LOGGING_CATEGORY(lcMain, "main")

const QString programName = QStringLiteral("ovDownlink");
const QString moduleKey = QStringLiteral("Downlink");

// The agent's own notifications and those of its system checks.
constexpr int agentAnmModule = 2;
constexpr int systemCheckAnmModule = 6;

// Guards the two pointers below, which the main thread sets and the quit handler may read on
// another thread. Being QPointers, they turn null when a worker is deleted.
QMutex taskWorkersMutex;
QPointer<QObject> mainTasksWorker;
QPointer<QObject> localTasksWorker;

int taskIntervalSeconds = 30;
// Zero leaves the monitor's own times alone. Only this value is tested, so the other two take
// effect only when it is above zero.
int monitorRecheckMs = 0;
int monitorTimeoutMs = 0;
int monitorSettleMs = 0;

bool verbose()
{
    return Logger::level() > 2;
}

// Changes the process environment, so it has to run before the application object exists and
// before further threads start.
void prepareEnvironment()
{
    busaddress::ensureSessionBusAddress();
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    const QString qtDir = qEnvironmentVariable("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(qtDir).absolutePath() + QStringLiteral("/plugins/"));
}

// Runs on whichever thread prepares the exit; each worker's timer belongs to
// the worker's own thread, so the stop is posted there, and nothing waits for
// a loop that is running.
void stopTaskWorkers()
{
    QMutexLocker locker(&taskWorkersMutex);
    for (const QPointer<QObject> &worker : {mainTasksWorker, localTasksWorker}) {
        // Queued even if the caller is on the worker's own thread, so stop() does not run while
        // the mutex is held. It is found by name, so both workers must keep an invokable stop().
        if (worker)
            QMetaObject::invokeMethod(worker.data(), "stop", Qt::QueuedConnection);
    }
}

// On the monitor's thread after each of its checks. QCoreApplication::exit
// belongs to the main thread, so the exit is posted there.
void checkOfflineTime(bool isOnline)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    const qint64 maxOffline = config->getInt(MAX_OFFLINE_TIME);
    // An offline player, a present connection or a limit of zero or less means there is nothing to
    // check.
    if (config->getBool(OFFLINE_PLAYER) || isOnline || maxOffline <= 0)
        return;
    // Seconds against milliseconds: a limit of 3600 becomes 3600000, and only a longer offline
    // time goes on to quit. The 64-bit type keeps the product from overflowing.
    if (maxOffline * 1000 >= OnlineStateMonitor::instance()->offlineMs())
        return;
    qCWarning(lcMain, "Downlink has been offline for a long time. Presuming error... Quitting...");
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); },
                              Qt::QueuedConnection);
}

void logIpAddress()
{
    const NetworkDevicePtr device = NetworkDeviceManager::instance()->activeDevice();
    if (device && verbose())
        qCInfo(lcMain, "IP-Addr: %s", device->ipv4.address.constData());
}

} // namespace

void setTaskWorkers(QObject *mainTasks, QObject *localTasks)
{
    QMutexLocker locker(&taskWorkersMutex);
    mainTasksWorker = mainTasks;
    localTasksWorker = localTasks;
}

void setMonitorTimesForTesting(int recheckMs, int timeoutMs, int settleMs)
{
    monitorRecheckMs = recheckMs;
    monitorTimeoutMs = timeoutMs;
    monitorSettleMs = settleMs;
}

void setTaskIntervalForTesting(int seconds)
{
    taskIntervalSeconds = seconds;
}

// Only ever moves the clock forward, to the last stored time. With 1000 stored and a clock at 900
// it sets 1000; with a clock at 1000 or later it leaves it alone.
void checkLocalTimeFile()
{
    // 64-bit: the guard must keep working after 2038.
    qint64 stored = -1;
    QFile file(QString::fromStdString(paths::getTimeFile()));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        stored = QString::fromLatin1(file.readLine()).trimmed().toLongLong();
    const qint64 now = qint64(std::time(nullptr));
    if (verbose())
        qCInfo(lcMain, "Checking local time '%lld' vs last known local time '%lld'", now, stored);
    // Covers a missing file, which leaves -1, and text that is no number, which toLongLong() turns
    // into 0.
    if (stored <= 0 || now >= stored)
        return;
    qCWarning(lcMain,
              "Local time '%lld' is less than last known local time '%lld'. Setting local time to last known time.",
              now, stored);
    SystemSpecific::setSystemTime(stored);
    if (verbose())
        qCInfo(lcMain, "Local time now is %lld.", qint64(std::time(nullptr)));
}

// The order of the steps matters throughout. The function has no return statement and relies on
// shutdown.exit() not coming back, both at the end and in the early checks.
int downlinkMain(int argc, char **argv)
{
    prepareEnvironment();

    ToolCommandLine commandLine(argc, argv, programName.toStdString(), moduleKey.toStdString());
    commandLine.handleStandardSwitches();
    Logger::setProgram(programName.toStdString(), moduleKey.toStdString());

    ShutdownHelper &shutdown = ShutdownHelper::instance();
    shutdown.setModuleKey(moduleKey.toStdString());
    shutdown.start();
    shutdown.setQuitHandler(stopTaskWorkers);

    // The handler first, so that what the settings say while they open goes
    // to the log too, not to standard error.
    installLogging();
    // Opens the settings store, then installs logging again with the rules found there.
    installLogging(DownlinkConfig::instance()->getLogRules());

    createStandardDirectories(programName);
    ensureDirectory(QString::fromStdString(paths::getCacheSubDir(programName.toStdString())), true);

    QCoreApplication::setApplicationName(moduleKey);
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(moduleKey);

    Logger::logStartBanner();
    UdcHandler::instance();
    DownlinkConfig *config = DownlinkConfig::instance();
    AnmWriter::instance()->loadPending(agentAnmModule);
    AnmWriter::instance()->loadPending(systemCheckAnmModule);

    // Not an error, hence status 0; a missing server further down ends with 1.
    if (config->isUninitialized()) {
        qCInfo(lcMain, "The boxid is not yet configured. Terminating.");
        shutdown.exit(0);
    }

    const QString server = config->getString(SERVER);
    // The all-zero address counts as not set, the same as an empty name.
    if (server.isEmpty() || server == QLatin1String("0.0.0.0")) {
        std::fputs("No valid server name or IP could be found.\n", stderr);
        shutdown.exit(1);
    }

    if (verbose())
        qCInfo(lcMain, "Connecting as '%s' to '%s'", qUtf8Printable(config->getBoxId()),
               qUtf8Printable(CommunicationUtil::getServiceUrl()));

    checkLocalTimeFile();

    // Has to follow the loadPending() calls above, or the notifications they load would remain
    // although sending is off.
    if (!config->getBool(SEND_ANM))
        AnmWriter::instance()->clearAll();

    if (!DBusUtils::registerService(&app))
        shutdown.exit(1);

    DownloadInfo::instance(&app);
    // Needed before any contact is reported: requestConnectionTimerUpdate() has no effect until
    // this object exists.
    DLState::instance(&app);
    applyProxySettings(config, false);
    PlaylistUtil::activateTempPlaylists(!config->getBool(FULL_PLAYLIST_ONLY));

    OnlineStateMonitor *monitor = OnlineStateMonitor::instance();
    if (monitorRecheckMs > 0)
        monitor->setTimesForTesting(monitorRecheckMs, monitorTimeoutMs, monitorSettleMs);
    monitor->setConfig(config);
    // Direct, so the check runs on the thread that emits the signal and does not wait for the main
    // loop.
    QObject::connect(monitor, &OnlineStateMonitor::stateChecked, monitor, checkOfflineTime, Qt::DirectConnection);

    QTimer::singleShot(5000, &app, logIpAddress);

    // Both loops without parent: only the quit handler reaches them. The main
    // loop builds and starts the worker thread it then runs on.
    auto *localTasks = new LocalTasksWorker(nullptr, taskIntervalSeconds);
    auto *mainTasks = new MainTasksWorker(nullptr, taskIntervalSeconds);
    QObject::connect(mainTasks, &MainTasksWorker::heartbeat, localTasks, &LocalTasksWorker::mainTasksHeartbeat);
    // Until this call the pointers are null and stopTaskWorkers() posts nothing.
    setTaskWorkers(mainTasks, localTasks);
    localTasks->start();

    AddonManager::instance()->startExecAddons();

    // Returns the code given to QCoreApplication::exit(), for example 1 from checkOfflineTime(),
    // and hands it on as the process status below.
    const int result = app.exec();

    writeLocalTimeFile();
    if (verbose())
        qCInfo(lcMain, "Downlink (MAIN) finished.");
    shutdown.exit(result);
}
