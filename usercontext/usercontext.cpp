/*
 * Takes the process from launch to exit code in an order that matters. The bus address and the
 * environment are settled before anything that may read them, shutdown handling starts before the
 * application object exists, and logging is installed before the bus name is claimed. Without that
 * name neither the export nor the event loop is reached.
 */
#include "usercontext/usercontext.h"

#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "misc/directories.h"
#include "misc/toolcommandline.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "usercontext/dbuscmdproxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUserContextMain, "main")

int runUserContext(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    ToolCommandLine commandLine(argc, argv, "ovUserContext", "UserContext");
    commandLine.handleStandardSwitches();
    Logger::setProgram("ovUserContext", "UserContext");
    ShutdownHelper::instance().setModuleKey("UserContext");
    ShutdownHelper::instance().start();
    // QCoreApplication keeps references to argc and argv, so commandLine has to outlive app;
    // declared earlier, it is destroyed later.
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(QStringLiteral("ovUserContext"));
    const QString qtDir = qEnvironmentVariable("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(qtDir + QStringLiteral("/plugins/")).absolutePath());
    installLogging();
    Logger::logStartBanner();
    createStandardDirectories(QStringLiteral("ovUserContext"));

    if (!DBusUtils::registerService(&app))
        return 1;
    auto *proxy = new DBusCmdProxy(&app);
    // A failed export is only logged; the process keeps its name and goes on running.
    if (!DBusUtils::registerObject(proxy, QStringLiteral("/Cmd")))
        qCCritical(lcUserContextMain, "Failed to add file access object on the bus");

    const int result = app.exec();
    ShutdownHelper::instance().disconnectDBus();
    return result;
}
