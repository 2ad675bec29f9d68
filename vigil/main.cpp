// ovVigil: the player watcher. One window in the user's session that shows
// the resource figures and log counts of the box's services, restarts them on
// request and keeps the figures for a few days; the bus name keeps it to one
// instance per box.
#include "vigil/vigil.h"
#include "vigil/vigilconfig.h"
#include "vigil/vigilcontroller.h"
#include "vigil/vigiltools.h"

#include "base/busaddress.h"
#include "base/processutil.h"
#include "base/version.h"
#include "bus/dbusutils.h"
#include "misc/toolcommandline.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "system/processes.h"

#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include <cerrno>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMain, "main")

namespace {

const QString kProgram = QStringLiteral("ovVigil");
const char *const kDebugPrivilege = "SeDebugPrivilege";

// The player keeps its windows on top when WINDOW_FORCE_TOPMOST is on; then
// the watcher's own window goes topmost first, so that the players', made
// topmost after it, end above it.
void placeWindows(VigilConfig *config)
{
    const QStringList players{QStringLiteral("ovPlayer"), QStringLiteral("ovPlayer2")};
    if (config->getBool(QStringLiteral("Player"), QStringLiteral("WINDOW_FORCE_TOPMOST"))) {
        SystemSpecific::makeMainWindowTopmost(static_cast<int>(::getpid()));
        for (const QString &player : players) {
            const int64_t pid = vigiltools::getToolPid(player);
            if (pid > 0)
                SystemSpecific::makeMainWindowTopmost(static_cast<int>(pid));
        }
        return;
    }
    for (const QString &player : players) {
        const int64_t pid = vigiltools::getToolPid(player);
        if (pid > 0)
            SystemSpecific::placeMainWindowOnForeground(static_cast<int>(pid));
    }
}

} // namespace

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    // The window is drawn for the material style only.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("material"));
    const QByteArray qtDir = qgetenv("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(QString::fromLocal8Bit(qtDir)).absolutePath()
                                         + QStringLiteral("/plugins/"));

    Logger::setProgram(kProgram.toStdString(), "Vigil");
    ToolCommandLine commandLine(argc, argv, kProgram.toStdString(), "Vigil");
    commandLine.handleStandardSwitches();
    ShutdownHelper::instance().setModuleKey("Vigil");
    ShutdownHelper::instance().start();

    qmlRegisterType<Vigil>("com.orvanta.player", 1, 0, "Vigil");
    // A bus adaptor lives on the object it exports, so QML cannot make one.
    qmlRegisterUncreatableType<VigilController>("com.orvanta.player", 1, 0, "VigilController",
                                                QStringLiteral("The controller comes from the program"));

    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QGuiApplication app(commandLine.argc(), commandLine.argv());
    VigilConfig *config = VigilConfig::instance();
    installLogging(config->getLogRules());
    Logger::logStartBanner();
    qCInfo(lcMain, "Quick Controls style: %s", qgetenv("QT_QUICK_CONTROLS_STYLE").constData());

    VigilController *controller = VigilController::instance(&app);
    if (!DBusUtils::registerService(&app))
        return 1;

    // Lets the figures of services of other users be read (their io files).
    const bool privileged = processutil::setTokenPrivilege(0, kDebugPrivilege, true);
    if (!privileged)
        qCCritical(lcMain, "Failed to set SE_DEBUG privilege, error: %u", static_cast<unsigned>(errno));

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("version"), QString::fromLatin1(ov::systemVersion));
    engine.rootContext()->setContextProperty(QStringLiteral("vigil"), Vigil::instance());
    engine.rootContext()->setContextProperty(QStringLiteral("vigilcontroller"), controller);
    engine.rootContext()->setContextProperty(QStringLiteral("config"), config);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    placeWindows(config);
    const int result = app.exec();
    Vigil::instance()->stopWorkers();
    if (privileged)
        processutil::setTokenPrivilege(0, kDebugPrivilege, false);
    return result;
}
