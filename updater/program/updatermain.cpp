/*
 * Runs the updater process from its command line to its exit status. Logging and configuration
 * come first, because a box without an id or a server ends there; then come the shutdown handler,
 * the application object and the updater. A package named on the command line is queued before the
 * bus name is claimed, so a second process can hand its file to a running updater and end. Only
 * the process that owns the name goes on to heartbeats, schedules and the event loop.
 */
#include "updater/program/updatermain.h"

#include "addons/addonmanager.h"
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "misc/directories.h"
#include "misc/toolcommandline.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "settings/settingkeys.h"
#include "updater/program/updater.h"
#include "updater/program/updaterconfig.h"
#include "updater/updatestate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcMain, "main")

const QString programName = QStringLiteral("ovUpdater");
const QString moduleKey = QStringLiteral("Updater");

int heartbeatIntervalMs = 30000;

// How long each of the two threads may take to stop at the exit; both fit
// in the shutdown handler's forced-exit time.
constexpr int threadStopMs = 700;

// The quit handler captures nothing and reaches the updater through this pointer. It is null
// before the updater exists and again after its destruction, so a quit at either time skips the
// thread stop.
QPointer<Updater> runningUpdater;

void prepareEnvironment()
{
    // Runs before the application object and the first bus call. With QTDIR=/opt/qt the plugin
    // path added below is /opt/qt/plugins/.
    busaddress::ensureSessionBusAddress();
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    const QString qtDir = qEnvironmentVariable("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(qtDir).absolutePath() + QStringLiteral("/plugins/"));
}

void sendHeartbeat()
{
    OverseerClient::heartbeat(OverseerClient::interface(), programName);
}

} // namespace

// Has an effect only before updaterMain() starts its timer, which reads the value once.
void setHeartbeatIntervalForTesting(int milliseconds)
{
    heartbeatIntervalMs = milliseconds;
}

int updaterMain(int argc, char **argv)
{
    prepareEnvironment();

    ToolCommandLine commandLine(argc, argv, programName.toStdString(), moduleKey.toStdString());
    TCLAP::ValueArg<std::string> install("i", "install", "Zipfile to update from commandline.", false, std::string(),
                                         "file", commandLine.commandLine());
    TCLAP::SwitchArg reboot("R", "reboot", "Cause a reboot after installation.", commandLine.commandLine(), false);
    commandLine.handleStandardSwitches();
    Logger::setProgram(programName.toStdString(), moduleKey.toStdString());

    // Logging starts without rules because the rules come from the configuration, whose
    // constructor already logs; the second call then applies them.
    installLogging();
    UpdaterConfig *config = UpdaterConfig::instance();
    installLogging(config->getLogRules());

    ShutdownHelper &shutdown = ShutdownHelper::instance();

    qCDebug(lcMain, "Checking boxid");
    if (config->isUninitialized()) {
        qCInfo(lcMain, "The boxid is not yet configured. Terminating.");
        shutdown.exit(0);
    }
    qCDebug(lcMain, "Checking server ip");
    const QString server = config->getString(SERVER);
    if (server.isEmpty() || server == QLatin1String("0.0.0.0")) {
        qCCritical(lcMain, "No valid server name or IP could be found!");
        shutdown.exit(1);
    }

    registerUpdateStateType();
    shutdown.setModuleKey(moduleKey.toStdString());
    shutdown.start();
    // The threads stop before the loop ends: a transfer is broken off, an
    // installation asked to stop; neither is waited for without bound.
    shutdown.setQuitHandler([] {
        if (runningUpdater)
            runningUpdater->stopThreads(threadStopMs);
    });
    createStandardDirectories(programName);
    QCoreApplication::setApplicationName(moduleKey);
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(moduleKey);
    Logger::logStartBanner();

    Updater updater;
    runningUpdater = &updater;

    const QString package = QString::fromStdString(install.getValue());
    // Without -i the path passed here is empty. When a file was queued and another updater holds
    // the bus name, this process is done and ends with 0; otherwise it carries on and becomes the
    // updater itself.
    if (updater.addUpdateFile(package, reboot.getValue())) {
        const QString absolute = QFileInfo(package).absoluteFilePath();
        if (DBusUtils::isServiceRegistered(DBusUtils::toolBusName(programName))) {
            qCDebug(lcMain).noquote() << QStringLiteral("Added file '%1' to already running updater. Terminating.").arg(absolute);
            qCInfo(lcMain, "Added file '%s' to already running updater. Terminating.", qUtf8Printable(absolute));
            shutdown.exit(0);
        }
        qCInfo(lcMain, "Added file %s to updater", qUtf8Printable(absolute));
    }

    qCDebug(lcMain, "Checking if other daemon is running");
    // Must stay ahead of the add-ons, the heartbeat and the schedules, so that a process that
    // fails to get the name starts none of them.
    if (!DBusUtils::registerService(&app))
        shutdown.exit(1);

    AddonManager::instance()->startExecAddons();

    // The timer fires only after a full interval, so the first heartbeat is sent by hand.
    sendHeartbeat();
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, &app, sendHeartbeat);
    heartbeat.start(heartbeatIntervalMs);

    updater.start();
    // The first tick of both schedules comes one period after the start.
    app.exec();

    // Called even if the quit handler has run already, so the threads are asked to stop however
    // the event loop ended.
    updater.stopThreads(threadStopMs);
    qCDebug(lcMain, "main done!");
    qCInfo(lcMain, "Updater quits.");
    shutdown.exit(0);
}
