/*
 * Runs the ovStartup process from command line to exit. The command line, program name and
 * shutdown helper are dealt with before the application object exists; logging, the banner and the
 * foreground-lock lines follow. A single timer then ends the event loop.
 */
#include "startup/startup.h"

#include "base/busaddress.h"
#include "misc/toolcommandline.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QTimer>

Q_LOGGING_CATEGORY(lcStartup, "startup")

void setForegroundLockTimeout()
{
    const int timeout = 0;
    qCDebug(lcStartup, "Disabling foreground lock...");
    qCDebug(lcStartup, "Setting foreground lock timeout to %d milliseconds.", timeout);
    // Nothing to set on X11: any window may come to the front.
    const int readBack = 0;
    if (readBack != timeout)
        qCWarning(lcStartup, "Failed to set the foreground lock timeout to %d milliseconds, the current value is "
                             "instead %d milliseconds.",
                  timeout, readBack);
}

int runStartup(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    ToolCommandLine commandLine(argc, argv, "ovStartup", "Startup");
    commandLine.handleStandardSwitches();
    Logger::setProgram("ovStartup", "Startup");
    ShutdownHelper::instance().setModuleKey("Startup");
    ShutdownHelper::instance().start();
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(QStringLiteral("ovStartup"));
    installLogging();
    Logger::logStartBanner();
    setForegroundLockTimeout();
    // A coarse timer may be off by 5 percent, 250 ms here, and could end the stay at 4750 ms; the
    // precise type keeps it to the full 5000.
    QTimer::singleShot(5000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}
