// ovConfigurator: the settings editor. One window over the settings
// database; the bus name keeps it to one instance.
#include "configurator/configuratorcontroller.h"
#include "configurator/settingsentry.h"

#include "base/busaddress.h"
#include "base/version.h"
#include "bus/dbusutils.h"
#include "misc/toolcommandline.h"
#include "runtime/logger.h"
#include "runtime/shutdownhelper.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

// The order matters: the environment, the QML types and the application attributes are settled
// before the objects that read them exist.
int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    // A style chosen by the user wins. Qt Quick Controls reads the variable when it is loaded, so
    // it is set ahead of the engine.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("material"));
    Logger::setProgram("ovConfigurator", "Configurator");
    ToolCommandLine commandLine(argc, argv, "ovConfigurator", "Configurator");
    commandLine.handleStandardSwitches();
    Logger::setLevel(6);
    ShutdownHelper::instance().setModuleKey("Configurator");
    ShutdownHelper::instance().start();
    qmlRegisterType<ConfiguratorController>("com.orvanta.player", 1, 0, "ConfiguratorController");
    qmlRegisterUncreatableType<SettingsEntry>("com.orvanta.player", 1, 0, "SettingsEntry",
                                              QStringLiteral("Entries come from the controller"));
    // Both attributes take effect only when set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);

    QGuiApplication app(commandLine.argc(), commandLine.argv());
    Logger::logStartBanner();
    // A second instance ends here with exit code 1.
    if (!DBusUtils::registerService(&app))
        return 1;

    // Declared after the application and so destroyed before it.
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("version"), QString::fromLatin1(ov::systemVersion));
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    // load() returns nothing; a failure shows only as a missing root object.
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
