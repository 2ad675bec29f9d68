#include "web/webmain.h"

#include "base/busaddress.h"
#include "base/version.h"
#include "misc/proxysettings.h"
#include "misc/toolcommandline.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "web/web.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QNetworkProxy>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QWidget>
#include <QtWebEngine>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The proxy password stays visible in the process list as long as the
// argument vector holds it: the parser has its own copies by now, so the
// original strings are blanked in place.
void hidePasswordArguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        char *argument = argv[i];
        const bool separate = std::strcmp(argument, "-p") == 0 || std::strcmp(argument, "--proxyPass") == 0;
        if (separate && i + 1 < argc) {
            std::memset(argv[i + 1], 'x', std::strlen(argv[i + 1]));
            ++i;
            continue;
        }
        for (const char *prefix : {"-p ", "--proxyPass ", "--proxyPass="}) {
            const std::size_t length = std::strlen(prefix);
            if (std::strncmp(argument, prefix, length) == 0)
                std::memset(argument + length, 'x', std::strlen(argument + length));
        }
    }
}

void showBlackScreen(QWidget *black)
{
    QPalette palette = black->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, Qt::black);
    black->setPalette(palette);
    black->setAutoFillBackground(true);
    // A stand-in for a switched-off display must not take the focus from the
    // player or whatever else the user works with.
    black->setAttribute(Qt::WA_ShowWithoutActivating);
    black->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    Web::instance()->registerWidget(black);
    black->show();
}

} // namespace

int runWeb(int argc, char **argv)
{
    // The environment every tool starts with. The error mode and the
    // OpenGL ES switch have nothing to act on here.
    busaddress::ensureSessionBusAddress();
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    const QString qtDir = qEnvironmentVariable("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(qtDir + QStringLiteral("/plugins/")).absolutePath());

    // The command line.
    ToolCommandLine commandLine(argc, argv, "ovWeb", "Web");
    TCLAP::CmdLine &parser = commandLine.commandLine();
    TCLAP::ValueArg<std::string> urlArg("u", "url", "Determines the URL for the application", false, "", "string",
                                        parser);
    TCLAP::ValueArg<std::string> getArg("g", "get", "Determines the GET parameter for the application", false, "",
                                        "string", parser);
    TCLAP::ValueArg<int> screenArg("s", "screenNr", "Determines the screen the application will be shown on", false,
                                   0, "int", parser);
    TCLAP::ValueArg<int> posXArg("X", "posX", "Determines the x-position of the application", false, 0, "int",
                                 parser);
    TCLAP::ValueArg<int> posYArg("Y", "posY", "Determines the y-position of the application", false, 0, "int",
                                 parser);
    TCLAP::ValueArg<int> widthArg("W", "width", "Determines the width of the application", false, 0, "int", parser);
    TCLAP::ValueArg<int> heightArg("H", "height", "Determines the height of the application", false, 0, "int",
                                   parser);
    TCLAP::ValueArg<bool> cleanCacheArg("l", "cleanCache",
                                        "Determines whether the application's cache should be cleaned on start",
                                        false, false, "bool", parser);
    TCLAP::SwitchArg removeTitleBarArg(
        "r", "removeTitleBar", "Removes the title bar of the window (if position and size arguments are set)", parser);
    TCLAP::SwitchArg blackscreenArg("B", "blackscreen", "Shows a black screen to imitate a turned off screen", parser);
    TCLAP::SwitchArg transparentArg("t", "transparent",
                                    "Sets the background of the browser to transparent. Results may vary.", parser);
    TCLAP::SwitchArg noScrollbarArg("b", "no-scrollbar", "Sets the scrollbar of the webengine to hidden", parser);
    TCLAP::ValueArg<std::string> proxyArg("x", "proxy", "Determines the proxy for the application", false, "",
                                          "string", parser);
    TCLAP::ValueArg<std::string> proxyUserArg("n", "proxyUser", "Determines the proxy user for the application",
                                              false, "", "string", parser);
    TCLAP::ValueArg<std::string> proxyPassArg("p", "proxyPass", "Determines the proxy password for the application",
                                              false, "", "string", parser);
    commandLine.handleStandardSwitches();
    hidePasswordArguments(argc, argv);
    Logger::setProgram("ovWeb", "Web");
    ShutdownHelper::instance().setModuleKey("Web");

    // The page.
    QString url = QString::fromStdString(urlArg.getValue());
    if (!getArg.getValue().empty())
        url += QLatin1Char('?') + QString::fromStdString(getArg.getValue());
    Web *web = Web::instance();
    web->setUrl(url);

    // A clean start of the page's storage.
    if (cleanCacheArg.getValue())
        QDir(web->cachePath()).removeRecursively();

    // Quit through the launcher's quit pipe and the signals.
    ShutdownHelper::instance().start();

    // The application. The web engine shares its OpenGL context with Qt
    // Quick, which has to be set up before the application exists.
    const bool blackscreen = blackscreenArg.getValue();
    const bool page = !blackscreen && !url.isEmpty();
    QQuickWindow::setDefaultAlphaBuffer(true);
    qmlRegisterUncreatableType<Web>("com.orvanta.player", 1, 0, "Web", QStringLiteral("Web is the context property web"));
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    if (page) {
        // Chromium's sandbox refuses to run as root.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QtWebEngine::initialize();
    }
    QApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(QStringLiteral("ovWeb"));

    // Logging.
    installLogging();
    Logger::logStartBanner();

    // The proxy. The password comes from the command line or, kept out
    // of the process list, from OV_PROXY_PASS.
    QString proxyPass = QString::fromStdString(proxyPassArg.getValue());
    if (!proxyPassArg.isSet())
        proxyPass = qEnvironmentVariable("OV_PROXY_PASS");
    const QString proxyUser = QString::fromStdString(proxyUserArg.getValue());
    if (!proxyArg.getValue().empty())
        QNetworkProxy::setApplicationProxy(parseProxy(QString::fromStdString(proxyArg.getValue()), proxyUser, proxyPass));

    // The options for the window.
    web->setScreenNr(screenArg.getValue());
    web->setWindowDim(QRect(posXArg.getValue(), posYArg.getValue(), widthArg.getValue(), heightArg.getValue()));
    web->setRemoveTitlebar(removeTitleBarArg.getValue());
    web->setTransparent(transparentArg.getValue());
    web->setShowScrollbar(!noScrollbarArg.getValue());

    // No pointer over a black screen.
    if (url.isEmpty() || blackscreen)
        QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));

    // The black screen needs neither QML nor the web engine.
    if (blackscreen) {
        QWidget black;
        showBlackScreen(&black);
        return app.exec();
    }

    // The page, or a black QML window without a URL.
    QQmlApplicationEngine engine;
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("version"), QString::fromLatin1(ov::systemVersion));
    engine.rootContext()->setContextProperty(QStringLiteral("web"), web);
    engine.rootContext()->setContextProperty(QStringLiteral("proxyUser"), proxyUser);
    engine.rootContext()->setContextProperty(QStringLiteral("proxyPass"), proxyPass);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    return app.exec();
}
