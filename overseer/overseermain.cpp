/*
 * Starts the watchdog and runs its event loop. Environment, command line, logging and settings
 * come first, then the application object, the firewall ports and the bus name; without that name
 * the program ends with 1. The workers chosen by WorkerSelection are then created and wired by
 * signals, and only when the connections stand do they get their first pass. Supervision, misc and
 * watson work run on the main thread, while network, system log and the graphics check have
 * threads of their own. At exit those threads get a bounded wait, and one left running changes how
 * the process ends.
 */
#include "overseer/overseermain.h"

#include "addons/addonfactory.h"
#include "addons/addonmanager.h"
#include "base/busaddress.h"
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "misc/directories.h"
#include "misc/textutil.h"
#include "misc/toolcommandline.h"
#include "overseer/dbusfileproxy.h"
#include "overseer/dbushandler.h"
#include "overseer/drwatsonworker.h"
#include "overseer/miscworker.h"
#include "overseer/networkworker.h"
#include "overseer/nvidiai2chotfix.h"
#include "overseer/overseerconfig.h"
#include "overseer/overseerworker.h"
#include "overseer/sessiondisplay.h"
#include "overseer/systemlogreaderplugin.h"
#include "overseer/systemlogworker.h"
#include "overseer/watchdoginstance.h"
#include "overseer/workerselection.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "settings/playerports.h"
#include "settings/webserverports.h"
#include "stores/anmwriter.h"
#include "system/displays.h"
#include "system/firewall.h"
#include "system/graphicalsession.h"
#include "system/shellfunctions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcMain, "main")

const QString programName = QStringLiteral("ovOverseer");
const QString moduleKey = QStringLiteral("Overseer");

// Runs ahead of everything else in overseerMain(), before any thread is started there: qputenv()
// changes the environment of the whole process, which other threads must not be reading meanwhile.
void prepareEnvironment()
{
    busaddress::ensureSessionBusAddress();
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    const QString qtDir = qEnvironmentVariable("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(qtDir).absolutePath() + QStringLiteral("/plugins/"));
    sessiondisplay::adoptSessionDisplay();
}

// A setting of another program's module, or that program's default when the
// row was never written.
QString settingOr(OverseerConfig *config, const char *module, const char *key, const QString &fallback)
{
    // Blanks alone count as unset, so such a row also yields the fallback.
    const QString value = config->getString(QLatin1String(module), QLatin1String(key)).trimmed();
    return value.isEmpty() ? fallback : value;
}

// Only "true" in any letter case and "1" count as true; other text such as "yes" is false,
// whatever the fallback. A string literal as fallback would select this overload, since a pointer
// converts to bool in preference to QString, so text fallbacks must be passed as QString.
bool settingOr(OverseerConfig *config, const char *module, const char *key, bool fallback)
{
    const QString value = settingOr(config, module, key, QString()).toLower();
    return value.isEmpty() ? fallback : value == QLatin1String("true") || value == QLatin1String("1");
}

// nftables cannot match a program, so the program rules filter nothing: the
// ports on which the web server and the players listen for other machines,
// as their settings give them, are opened instead (a port nothing listens
// on stays closed).
void openFirewall(OverseerConfig *config)
{
    for (const char *program : {"ovPlayer", "ovServer", "ovWeb"})
        SystemSpecific::allowProgramInFirewall(QString::fromLatin1(program));
    const QString tcp = QStringLiteral("TCP");
    SystemSpecific::openFirewallPort(
        settingOr(config, "Server", "PUBLIC_PORT", QString::number(webserverports::kPublicPort)), tcp);
    if (settingOr(config, "Server", "ENABLE_WEBSOCKET", true))
        SystemSpecific::openFirewallPort(
            settingOr(config, "Server", "WEBSOCKET_PORT", QString::number(webserverports::kWebsocketPort)), tcp);
    if (settingOr(config, "Server", "FILESERVER_PUBLIC", false))
        SystemSpecific::openFirewallPort(
            settingOr(config, "Server", "LOCAL_PORT", QString::number(webserverports::kLocalPort)), tcp);
    // The players' remote debugging, one port per display, listens for
    // others only where a setting names an address that is not loopback.
    const QHostAddress debugAddress(settingOr(config, "Player", "WEBENGINE_DEBUG_ADDRESS", QString()));
    // An empty setting or a host name gives a null address and opens nothing; the any-address is
    // neither null nor loopback and does open the ports.
    if (settingOr(config, "Player", "USE_WEBENGINE_DEBUG", false) && !debugAddress.isNull()
        && !debugAddress.isLoopback()) {
        // A display count of 0 still gives one port. With two displays the ports are the base plus
        // 1 and the base plus 2.
        const int displays = std::max(1, SystemSpecific::getDisplayCount());
        for (int i = 1; i <= displays; ++i)
            SystemSpecific::openFirewallPort(QString::number(playerports::kRemoteDebuggingBasePort + i), tcp);
    }
    if (settingOr(config, "Player", "SYNC_GROUP", QString::number(playerports::kNoSyncGroup)).toInt() >= 0)
        SystemSpecific::openFirewallPort(
            settingOr(config, "Player", "SYNC_UDP_PORT", QString::number(playerports::kSyncUdpPort)),
            QStringLiteral("UDP"));
}

// Leaves through the orderly exit with 1 when the own bus connection is
// lost: without it every tool's name looks unclaimed, and the service
// supervisor starts the watchdog again once the bus is back.
class BusLossWatch : public QObject
{
    Q_OBJECT
public slots:
    void disconnected()
    {
        qCCritical(lcMain, "Lost the connection to the bus. Exiting.");
        ShutdownHelper::instance().exit(1);
    }
};

} // namespace

int overseerMain(int argc, char **argv)
{
    prepareEnvironment();

    ToolCommandLine commandLine(argc, argv, programName.toStdString(), moduleKey.toStdString());
    commandLine.handleStandardSwitches();
    Logger::setProgram(programName.toStdString(), moduleKey.toStdString());
    ShutdownHelper &shutdown = ShutdownHelper::instance();
    shutdown.setModuleKey(moduleKey.toStdString());
    shutdown.start();

    QCoreApplication::setApplicationName(programName);
    OverseerConfig *config = OverseerConfig::instance();
    installLogging(config->getLogRules());

    // QCoreApplication keeps referring to argc and argv for its lifetime. They come from
    // commandLine, which is declared earlier and so is destroyed after app.
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(programName);
    Logger::logStartBanner();
    createStandardDirectories(programName);
    ensureDirectory(QString::fromStdString(paths::getSecretsDir()), false);
    ensureDirectory(QString::fromStdString(paths::getCacheSubDir(programName.toStdString())), false);

    // The first attempt runs right here; if it recovers, the signal reaches no one, as no worker
    // is connected yet, and no tool has been started that would need a restart. Later attempts
    // come from the event loop, and a recovery then restarts the enabled tools.
    config->retryReloadingOnCorruptConfig(30);

    AddonFactory::instance()->registerPluginAddonType(&SystemLogReaderPlugin::staticMetaObject);

    openFirewall(config);

    qCDebug(lcMain, "PowerShell module path: no such setting on this system, nothing to repair");

    if (config->getBool(QStringLiteral("ONSTART_HOSTNAME_RESET")) && !config->isUninitialized())
        SystemSpecific::setHostname(QStringLiteral("ov-") + sanitizeHostname(config->getBoxId()),
                                    config->getBool(QStringLiteral("UPDATE_HOSTS_TABLE")));

    if (!DBusUtils::registerService(&app))
        return 1;

    BusLossWatch busLoss;
    // The bus library itself raises this signal inside the process when the connection drops, so
    // there is no sending service to match on. It is connected only once the bus name is
    // registered.
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                          QStringLiteral("org.freedesktop.DBus.Local"),
                                          QStringLiteral("Disconnected"), &busLoss, SLOT(disconnected()));

    AnmWriter::instance()->loadPending(1);

    auto *handler = new DBusHandler(&app);
    auto *fileProxy = new DBusFileProxy(&app);
    if (!DBusUtils::registerObject(fileProxy, QStringLiteral("/FileAccess")))
        qCCritical(lcMain, "Failed to add file access object on the bus");

    // A worker that is not selected stays a null pointer, and its connections, start and clean-up
    // are skipped by testing its pointers.
    const WorkerSelection selection = WorkerSelection::fromEnvironment();
    OverseerWorker *supervision = nullptr;
    QTimer *supervisionTimer = nullptr;
    if (selection.supervision) {
        supervision = new OverseerWorker;
        supervisionTimer = new QTimer;
        // Read once: a later setPassIntervalForTesting() does not change a timer already created.
        supervisionTimer->setInterval(OverseerWorker::passIntervalMs());
        QObject::connect(supervisionTimer, &QTimer::timeout, supervision, &OverseerWorker::doWork);
        QObject::connect(config, &OverseerConfig::recoveredFromFilesystemError, supervision,
                         &OverseerWorker::restartAllEnabledTools);
        QStringList watched;
        for (WatchDogInstance *instance : supervision->instances())
            watched.append(instance->toolName());
        DBusHandler::setWatchedTools(watched);

        QObject::connect(handler, &DBusHandler::heartbeatReceived, supervision, &OverseerWorker::receiveHeartbeat);
        QObject::connect(handler, &DBusHandler::startToolReceived, supervision, &OverseerWorker::receiveStartTool);
        QObject::connect(handler, &DBusHandler::stopToolReceived, supervision, &OverseerWorker::receiveStopTool);
        QObject::connect(handler, &DBusHandler::restartToolReceived, supervision,
                         &OverseerWorker::receiveRestartTool);
        QObject::connect(handler, &DBusHandler::inhibitCheckingReceived, supervision,
                         &OverseerWorker::receiveInhibitTool);
    }

    MiscWorker *misc = nullptr;
    QTimer *miscTimer = nullptr;
    if (selection.misc) {
        misc = new MiscWorker;
        miscTimer = new QTimer;
        miscTimer->setInterval(2000);
        QObject::connect(miscTimer, &QTimer::timeout, misc, &MiscWorker::doWork);
        if (supervision) {
            QObject::connect(misc, &MiscWorker::timeChangeDetected, supervision, &OverseerWorker::reactToTimeChange);
            QObject::connect(misc, &MiscWorker::loginDetected, supervision, &OverseerWorker::doWork);
            if (!SystemSpecific::isGraphicalSessionUp())
                misc->waitForLogin();
        }
    }

    DrWatsonWorker *watson = nullptr;
    QTimer *watsonTimer = nullptr;
    if (selection.watson) {
        watson = new DrWatsonWorker;
        watsonTimer = new QTimer;
        watsonTimer->setInterval(5000);
        QObject::connect(watsonTimer, &QTimer::timeout, watson, &DrWatsonWorker::doWork);
    }

    // The network restart blocks: the worker gets a thread of its own, while
    // its timer stays on the main thread and its ticks reach it queued.
    NetworkWorker *network = nullptr;
    QThread *networkThread = nullptr;
    QTimer *networkTimer = nullptr;
    if (selection.network) {
        network = new NetworkWorker;
        networkThread = new QThread;
        networkThread->setObjectName(QStringLiteral("NetworkWorker"));
        network->moveToThread(networkThread);
        networkTimer = new QTimer;
        networkTimer->setInterval(NetworkWorker::tickIntervalMs());
        QObject::connect(networkThread, &QThread::started, network, &NetworkWorker::doWork);
        // A tick that arrives while doWork() blocks is not lost: it waits in the thread's event
        // queue and runs afterwards.
        QObject::connect(networkTimer, &QTimer::timeout, network, &NetworkWorker::doWork);
    }

    // The reader may block its thread as long as it likes; doWork runs in
    // that thread as soon as it starts.
    SystemLogWorker *systemLog = nullptr;
    QThread *systemLogThread = nullptr;
    if (selection.systemLog) {
        systemLog = new SystemLogWorker;
        // As a child of app this thread object is deleted with app, unlike the parentless
        // networkThread, which is deleted by hand below.
        systemLogThread = new QThread(&app);
        systemLog->moveToThread(systemLogThread);
        // The started signal is emitted in the new thread, so a direct call runs doWork() there
        // before the thread enters its event loop. quit() alone therefore cannot interrupt it,
        // which is why the exit also calls stop() and requests an interruption.
        QObject::connect(systemLogThread, &QThread::started, systemLog, &SystemLogWorker::doWork,
                         Qt::DirectConnection);
    }

    AddonManager::instance()->startExecAddons();

    // The direct call makes the first pass happen now, not one interval (30 s by default) later,
    // and the timer then counts from the end of that pass. The misc and watson workers start the
    // same way.
    if (supervision) {
        qCDebug(lcMain, "starting overseer worker");
        supervision->doWork();
        supervisionTimer->start();
    }
    if (misc) {
        qCDebug(lcMain, "starting misc worker");
        misc->doWork();
        miscTimer->start();
    }
    if (watson) {
        qCDebug(lcMain, "starting watson worker");
        watson->doWork();
        watsonTimer->start();
    }
    if (network) {
        qCDebug(lcMain, "starting network worker");
        networkThread->start(QThread::InheritPriority);
        networkTimer->start();
    }
    if (systemLog) {
        qCDebug(lcMain, "starting system log worker");
        systemLogThread->start();
    }

    // lspci and ddcutil may take their time: the check runs once, beside
    // the event loop.
    QThread *hotfix = nullptr;
    if (config->getBool(QStringLiteral("ENABLE_NVIDIA_HOTFIX_CHECK"))) {
        // The object is built inside the lambda, so its constructor runs on the new thread as
        // well. The thread has no event loop and ends when apply() returns.
        hotfix = QThread::create([] { NvidiaI2cHotfix().apply(); });
        hotfix->start();
    }

    const int result = app.exec();

    // A thread still at work must not be destroyed (that aborts): whatever
    // has not ended after its wait is left to the end of the process.
    bool leftRunning = false;
    if (systemLog) {
        systemLog->stop();
        systemLogThread->requestInterruption();
        systemLogThread->quit();
        if (systemLogThread->wait(2000))
            delete systemLog;
        else
            leftRunning = true;
    }
    if (networkThread) {
        // Deleted first so that no further tick is queued while the thread winds down. The worker
        // is deleted only after the thread has ended, because until then it may still be inside
        // doWork().
        delete networkTimer;
        networkThread->quit();
        if (networkThread->wait(2000)) {
            delete network;
            delete networkThread;
        } else {
            leftRunning = true;
        }
    }
    if (hotfix) {
        // wait(0) only asks whether the check has ended. Its two programs may each take up to 30
        // s, and there is no event loop for quit() to end, so the exit does not hold out for it.
        if (hotfix->wait(0))
            delete hotfix;
        else
            leftRunning = true;
    }
    delete watsonTimer;
    delete watson;
    shutdown.disconnectDBus();
    // Returning would destroy app and with it systemLogThread, its child, which aborts while that
    // thread runs, so this path leaves through shutdown.exit() with the same result.
    if (leftRunning) {
        qCWarning(lcMain, "Worker threads still running at exit; leaving them to the end of the process");
        shutdown.exit(result);
    }
    return result;
}

#include "overseermain.moc"
