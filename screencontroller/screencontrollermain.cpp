#include "screencontroller/screencontrollermain.h"

#include "addons/addonmanager.h"
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "misc/directories.h"
#include "misc/toolcommandline.h"
#include "platform/xserver_x11.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "screencontroller/rs232configuration.h"
#include "screencontroller/screencontroller.h"
#include "screencontroller/screencontrollerclock.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollerlogging.h"
#include "screencontroller/screencontrollertiming.h"
#include "screencontroller/screencontrollerworker.h"
#include "screentools/screentools.h"

#include <QDir>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const QString programName = QStringLiteral("ovScreenController");
const QString moduleKey = QStringLiteral("ScreenController");

std::atomic<QTimer *> tick{nullptr};
// A stop request while the program waits for its display, before any event
// loop exists.
std::atomic<bool> stopWhileWaiting{false};

// The GUI application's OpenGL choice is left to the platform: the layer that
// made "angle" worth setting exists only on another system.
void prepareEnvironment()
{
    busaddress::ensureSessionBusAddress();
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    const QString qtDir = qEnvironmentVariable("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(qtDir + QStringLiteral("/plugins/")).absolutePath());
}

[[noreturn]] void refuseWithoutDisplay()
{
    const char *text = "Could not start - please check if a monitor is connected and X is up and configured "
                       "correctly.";
    if (screencontrollerclock::uptimeSeconds() < 120)
        qCWarning(lcScreenControllerMain, "%s", text);
    else
        qCCritical(lcScreenControllerMain, "%s", text);
    QThread::msleep(static_cast<unsigned long>(screencontrollertiming::headlessPauseMs()));
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

// Qt's xcb platform aborts the program when no X server answers: between a
// log-out and the next log-on, or on a box without a display. The program
// waits for one instead, as the players wait for the graphical session, and
// a stop request ends the wait in order.
void waitForDisplay(ShutdownHelper &shutdown)
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if ((!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb"))) || xserver::answers())
        return;
    qCInfo(lcScreenControllerMain, "Waiting for a display: no X server answers on DISPLAY '%s'",
           qgetenv("DISPLAY").constData());
    constexpr int stepMs = 100;
    constexpr int stepsPerLook = 20;
    for (int step = 1;; ++step) {
        QThread::msleep(stepMs);
        if (stopWhileWaiting.load()) {
            qCInfo(lcScreenControllerMain, "ScreenController finished.");
            shutdown.exit(0);
        }
        if (step % stepsPerLook == 0 && xserver::answers())
            break;
    }
    qCInfo(lcScreenControllerMain, "An X server answers on DISPLAY '%s'", qgetenv("DISPLAY").constData());
}

} // namespace

int screenControllerMain(int argc, char **argv)
{
    // The system's crash dialog has no counterpart here; the environment
    // comes first.
    prepareEnvironment();

    ToolCommandLine commandLine(argc, argv, programName.toStdString(), moduleKey.toStdString());
    commandLine.handleStandardSwitches();
    Logger::setProgram(programName.toStdString(), moduleKey.toStdString());
    QCoreApplication::setApplicationName(programName);
    createStandardDirectories(programName);

    qCDebug(lcScreenControllerMain, "Reading config ...");
    ScreenControllerConfig *config = ScreenControllerConfig::instance();
    installLogging(config->getLogRules());

    ShutdownHelper &shutdown = ShutdownHelper::instance();
    shutdown.setModuleKey(moduleKey.toStdString());
    if (config->isUninitialized()) {
        qCInfo(lcScreenControllerMain, "The boxid is not yet configured. Terminating.");
        shutdown.exit(0);
    }

    shutdown.start();
    // The stop may come from the signal dispatcher's thread; the tick is the
    // main thread's.
    shutdown.setQuitHandler([] {
        QTimer *timer = tick.load();
        if (!timer) {
            stopWhileWaiting.store(true);
            return;
        }
        if (QThread::currentThread() == timer->thread())
            timer->stop();
        else
            QMetaObject::invokeMethod(timer, &QTimer::stop, Qt::QueuedConnection);
    });
    Logger::logStartBanner();

    qRegisterMetaType<ScreenController::ScreenType>("ScreenController::ScreenType");
    qRegisterMetaType<RS232Configuration>("RS232Configuration");

    auto *worker = new ScreenControllerWorker;

    // Set at all, whatever its value.
    if (qEnvironmentVariableIsSet("OV_EXIT_ON_HEADLESS") && !ScreenTools::hasActiveDisplay())
        refuseWithoutDisplay();

    waitForDisplay(shutdown);
    QGuiApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(programName);

    worker->start();
    // Each screen's jobs thread finishes its command first, so that a serial
    // port is closed (and its lock file gone) whenever the program ends in
    // order.
    const auto endJobs = [worker] { delete worker; };

    if (!DBusUtils::registerService(&app)) {
        endJobs();
        shutdown.exit(1);
    }

    AddonManager::instance()->startExecAddons();

    auto *timer = new QTimer(&app);
    timer->setInterval(screencontrollertiming::tickMs());
    QObject::connect(timer, &QTimer::timeout, worker, &ScreenControllerWorker::work);
    tick.store(timer);
    // The first tick at once, from the event loop, so that a stop request
    // during it is handled like any later one.
    QTimer::singleShot(0, worker, &ScreenControllerWorker::work);
    timer->start();
    const int result = app.exec();

    timer->stop();
    endJobs();
    qCInfo(lcScreenControllerMain, "ScreenController finished.");
    shutdown.exit(result);
}
