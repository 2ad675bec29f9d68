// ovPlayer: one process per screen. Process number n (-n, default 0) serves
// screen n + 1; its bus name, tool name, log and cache folders follow from it.
#include "base/datafolders.h"
#include "base/paths.h"
#include "base/version.h"
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "content/browserbackend.h"
#include "content/browserbackendmanager.h"
#include "content/multimediabackend.h"
#include "content/multimediabackendmanager.h"
#include "content/playercreators.h"
#include "content/webenginebackend.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "core/asyncplaylistreader.h"
#include "core/spotauthcookiepostprocessor.h"
#include "localdb/statswriter.h"
#include "misc/directories.h"
#include "misc/proxysettings.h"
#include "misc/toolcommandline.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "addons/addon.h"
#include "addons/addonfactory.h"
#include "addons/addonmanager.h"
#include "screentools/screentools.h"
#include "shell/communicationmanager.h"
#include "shell/graphicsdetails.h"
#include "shell/playercontrol.h"
#include "shell/playerdetails.h"
#include "shell/hwsupportplugin.h"
#include "shell/inputplugin.h"
#include "shell/qmlhelper.h"
#include "shell/screenidentity.h"
#include "shell/windowcontroller.h"
#include "shell/stacktrace.h"
#include "stores/anmwriter.h"
#include "system/displays.h"
#include "system/systeminfo.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlDebuggingEnabler>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

Q_LOGGING_CATEGORY(lcMain, "main")

namespace {

// The QML debugger listens on the loopback address only: the port accepts
// unauthenticated connections that can run code in the player.
const QString qmlDebuggerTemplate = QStringLiteral("-qmljsdebugger=port:%1,host:127.0.0.1,block");
constexpr int defaultQmlDebuggerPort = 40333;

QString toolName = QStringLiteral("ovPlayer");

void playerQuitHandler()
{
    if (BrowserBackend *browser = BrowserBackendManager::instance()->getBackend())
        browser->stop();
    if (MultimediaBackend *multimedia = MultimediaBackendManager::instance()->getBackend())
        multimedia->stop();
    AddonManager::instance()->unloadAddons(Addon::Kind::Exec);
}

// Linux has desktop OpenGL only: "opengl", "opengles" and "auto" all give it;
// "software" selects Mesa's software rasteriser.
void applyRenderer(int renderer)
{
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, false);
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, false);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, renderer != 3);
    if (renderer == 3)
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qCDebug(lcMain, "Renderer %d (%s)", renderer, renderer == 3 ? "software" : "desktop OpenGL");
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
}

int run(int argc, char **argv)
{
    // The process environment.
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    busaddress::ensureSessionBusAddress();
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    const QString qtDir = qEnvironmentVariable("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(qtDir + QStringLiteral("/plugins/")).absolutePath());

    // A browser sub-process only prepares the browser backend.
    if (!qEnvironmentVariableIsEmpty("BROWSERPROCESS")) {
        QCoreApplication core(argc, argv);
        if (BrowserBackend *browser = BrowserBackendManager::instance()->getBackend())
            browser->initialize();
        return 0;
    }

    // The command line.
    auto commandLine = std::make_unique<ToolCommandLine>(argc, argv, "ovPlayer", "Player");
    TCLAP::ValueArg<int> processNumberArg("n", "processNumber", "Provides the process number for the application",
                                          false, 0, "procNum", commandLine->commandLine());
    commandLine->commandLine().setExceptionHandling(false);
    try {
        commandLine->handleStandardSwitches();
    } catch (const TCLAP::ArgException &error) {
        std::cerr << "error: " << error.error() << " for arg " << error.argId() << std::endl
                  << "For complete USAGE and HELP type: " << argv[0] << " --help" << std::endl;
        return 1;
    } catch (const TCLAP::ExitException &exit) {
        return exit.getExitStatus();
    }
    const int processNumber = processNumberArg.getValue();
    const int screenNumber = processNumber + 1;

    Logger::setProgram(toolName.toStdString(), "Player");
    ShutdownHelper::instance().setModuleKey("Player");

    // Folders and settings.
    createStandardDirectories(toolName);
    PlayerConfig *config = PlayerConfig::instance();
    if (config->isUninitialized()) {
        qCInfo(lcMain, "The boxid is not yet configured. Terminating.");
        return 0;
    }

    // Refuse a box without a display when asked to.
    if (!qEnvironmentVariableIsEmpty("OV_EXIT_ON_HEADLESS") && !ScreenTools::hasActiveDisplay()) {
        const char *text = "Could not start - please check if a monitor is connected and X is up and configured "
                           "correctly.";
        if (SystemSpecific::getUptimeSeconds() > 119)
            qCCritical(lcMain, "%s", text);
        else
            qCWarning(lcMain, "%s", text);
        QThread::sleep(5);
        return 1;
    }

    // Logging, the QML debugger, quit handling.
    installLogging(config->getLogRules());
    const QString debugPort = qEnvironmentVariable("OV_QML_DEBUG");
    if (!debugPort.isEmpty()) {
        bool isNumber = false;
        int port = debugPort.toInt(&isNumber, 10);
        if (!isNumber)
            port = defaultQmlDebuggerPort;
        const QString argument = qmlDebuggerTemplate.arg(port);
        qCDebug(lcMain, "QML debugger argument %s", qPrintable(argument));
        commandLine->addArguments({argument.toStdString()}, false);
    }
    ShutdownHelper::instance().start();
    ShutdownHelper::instance().setQuitHandler(playerQuitHandler);

    // The player's addon kinds, then the hardware support's set-up.
    AddonFactory::instance()->registerLibraryAddonType(&HWSupportPlugin::staticMetaObject);
    AddonFactory::instance()->registerPluginAddonType(&InputPlugin::staticMetaObject);
    if (auto *hwSupport = qobject_cast<HWSupportPlugin *>(
                AddonManager::instance()->getAddon(QStringLiteral("HWSupportPlugin")))) {
        if (HWSupportPlugin::SetupFunction setup = hwSupport->setupFunction())
            qCDebug(lcMain, "setup_hw_support: %d", setup());
    }
    // The addons are known now: website spots may get their login cookies
    // from a helper addon whenever a playlist is read.
    AsyncPlaylistReader::registerPostProcessor([] { return std::make_unique<SpotAuthCookiePostProcessor>(); });

    // The media backends (either may be missing).
    BrowserBackend *browser = BrowserBackendManager::instance()->getBackend();
    if (browser) {
        std::vector<std::string> arguments;
        for (const QByteArray &argument : browser->applicationArguments())
            arguments.push_back(argument.toStdString());
        commandLine->addArguments(arguments, false);
    }
    MultimediaBackend *multimedia = MultimediaBackendManager::instance()->getBackend();

    // Which screen this process serves.
    const int displays = SystemSpecific::getDisplayCount();
    const int screens = ScreenIdentity::firstDisplayIsPlayer2() ? displays + 1 : displays;
    if (screens >= 1 && processNumber >= screens) {
        qCWarning(lcMain, "No screen for ovPlayer%d (only %d screen(s) are present), exiting...", screenNumber,
                  screens);
        return 0;
    }
    ScreenIdentity::setScreenNr(screenNumber);
    if (processNumber > 0) {
        toolName += QString::number(screenNumber);
        Logger::setProgram(toolName.toStdString(), "Player");
    }

    // The web and QML engines make their storage folders for their own user
    // alone; made first here, they are the group's, so that a player of the
    // desktop user can use what a player of root made, and the other way
    // round. The web engine's is the first player's folder for every player.
    for (const QString &folder : {QStringLiteral("ovPlayer"), toolName})
        datafolders::create(paths::getCacheSubDir(folder.toStdString()));

    // The web cache of this process only.
    if (!config->getBool(playerkeys::ENABLE_WEB_CACHING)) {
        const QDir cache(QString::fromStdString(paths::getCacheSubDir(toolName.toStdString())));
        if (cache.exists() && !cleanDirectory(cache))
            qCDebug(lcMain, "Cleaning player cache not entirely successful.");
    }

    // The application.
    QCoreApplication::setApplicationName(QStringLiteral("Player"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ov::systemVersion));
    applyRenderer(config->getRenderer());
    static QQmlDebuggingEnabler debugging(false);
    if (browser)
        browser->prepareApplication();
    auto app = std::make_unique<QApplication>(commandLine->argc(), commandLine->argv());
    SystemSpecific::keepDisplayOn();
    Logger::logStartBanner();

    // The setup wizard, the bus name, the proxy.
    if (DBusUtils::isToolRunning(QStringLiteral("ovInitBox"))) {
        qCWarning(lcMain, "The ovPlayer cannot run at the same time as the ovInitBox, exiting...");
        return 1;
    }
    qCDebug(lcMain, "Claiming DBus service");
    // The tool name already carries the screen number, and the registration
    // names the bus after it.
    if (!DBusUtils::registerService(app.get(), -1))
        return 1;
    applyProxySettings(config, true);

    // The window controller, before the backends read the screen number.
    WindowController::instance(app.get())->setScreenNr(screenNumber);

    // The backends learn the screen before they are initialised.
    if (auto *webEngine = qobject_cast<WebEngineBackend *>(browser))
        webEngine->setScreenNumber(screenNumber);
    if (multimedia && multimedia->initialize()) {
        qCInfo(lcMain, "Successfully initialized multimedia backend '%s'", qUtf8Printable(multimedia->name()));
    } else {
        if (multimedia) {
            std::printf("Error: Unable to initialize multimedia backend '%s'.\n", qUtf8Printable(multimedia->name()));
            qCCritical(lcMain, "Error while initializing multimedia backend '%s'.", qUtf8Printable(multimedia->name()));
        }
        qCWarning(lcMain, "The player will ignore all types of audio and video content.");
    }
    if (browser && browser->initialize()) {
        qCInfo(lcMain, "Successfully initialized browser backend '%s'", qUtf8Printable(browser->name()));
    } else {
        if (browser) {
            std::printf("Error: Unable to initialize browser backend '%s'.\n", qUtf8Printable(browser->name()));
            qCCritical(lcMain, "Error while initializing browser backend '%s'.", qUtf8Printable(browser->name()));
        }
        qCWarning(lcMain, "The player will ignore all types of web content and composer spots.");
    }
    // The audio/video and web controllers exist only for a backend that
    // initialised; the splits are built later, from the QML.
    registerPlayerCreators();

    // Addons, pending notifications, statistics.
    if (processNumber == 0) {
        qCDebug(lcMain, "Starting binary addons (if any)");
        AddonManager::instance()->startExecAddons();
    }
    qCDebug(lcMain, "Caching open ANM issues from last run (if any)");
    AnmWriter::instance()->loadPending(0);
    StatsWriter::instance()->open();

    // Starting the media backends.
    qCDebug(lcMain, "Starting media backends");
    if (!browser || !browser->start()) {
        std::fputs("Error: Unable to start browser backend.\n", stdout);
        qCCritical(lcMain, "Error while starting browser backend.");
    }
    if (!multimedia || !multimedia->start()) {
        std::fputs("Error: Unable to start multimedia backend.\n", stdout);
        qCCritical(lcMain, "Error while starting multimedia backend.");
    }
    std::fflush(stdout);

    // The bus interfaces attach to the application object, which the
    // registration exported at "/".
    CommunicationManager::instance(app.get());
    PlayerControl::instance(app.get());
    PlayerDetails::instance(app.get());
    GraphicsDetails::instance(app.get());

    // The QML.
    if (Logger::level() > 2)
        qCInfo(lcMain, "Box-Id : %s", qPrintable(config->getBoxId()));
    auto engine = std::make_unique<QQmlApplicationEngine>();
    if (!QmlHelper::initialize(engine.get())) {
        std::fputs("Error: Unable to initialize qml engine.\n", stdout);
        qCCritical(lcMain, "Error while initializing qml engine.");
        ShutdownHelper::instance().exit(1);
    }

    // The event loop.
    qCDebug(lcMain, "Starting Qt Message Loop");
    int result = -1;
    try {
        result = app->exec();
    } catch (const std::exception &error) {
        logStackTrace();
        std::cout << "EXCEPTION! " << error.what() << std::endl;
    } catch (...) {
        logStackTrace();
        std::cout << "Exception occurred" << std::endl;
    }
    qCDebug(lcMain, "main done!");
    engine.reset();
    app.reset();
    commandLine.reset();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv);
}
