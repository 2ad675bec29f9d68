/*
 * Brings the wizard up in a fixed order and runs it: environment and command line first, then
 * logging, the application object, the bus name, the translator, the settings and at last the QML
 * pages. The pages reach the C++ side in two ways, through types registered under one module URI
 * and through context properties set on the root context before the main page loads. A bus name
 * that can't be registered or a page without a root object ends the start with exit code 1; after
 * that the event loop supplies the result.
 */
#include "initbox/initboxmain.h"

#include "initbox/hecbuilder.h"
#include "initbox/initboxconfig.h"
#include "initbox/initboxtranslator.h"
#include "initbox/orientationhandler.h"
#include "initbox/processhandler.h"
#include "initbox/screenarrangementhandler.h"
#include "initbox/shutdowndetector.h"

#include "base/busaddress.h"
#include "base/paths.h"
#include "base/version.h"
#include "bus/dbusutils.h"
#include "misc/directories.h"
#include "misc/hostinfo.h"
#include "misc/toolcommandline.h"
#include "misc/toolqueries.h"
#include "netclient/headendclient.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "system/displays.h"
#include "system/shellfunctions.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSessionManager>
#include <QThread>
#include <QUrl>

Q_LOGGING_CATEGORY(lcInitBoxMain, "main")

namespace {

const char *const kProgram = "ovInitBox";
const char *const kModule = "InitBox";
const char *const kUri = "com.orvanta.initbox";

} // namespace

// Has to run before a page that imports the module is loaded. The pages can create objects of the
// creatable types themselves; the uncreatable ones only lend QML their names, enum values and
// properties, and the text is the error shown when a page tries to create one.
void registerInitBoxTypes()
{
    qmlRegisterUncreatableType<HeadendClient>(kUri, 1, 0, "HeadendClient",
                                              QStringLiteral("Clients come from the builder"));
    qmlRegisterUncreatableMetaObject(InitResult::staticMetaObject, kUri, 1, 0, "InitResult",
                                     QStringLiteral("Only the values are used"));
    qmlRegisterUncreatableMetaObject(InitFailure::staticMetaObject, kUri, 1, 0, "InitFailure",
                                     QStringLiteral("Only the values are used"));
    qmlRegisterType<HECBuilder>(kUri, 1, 0, "HECBuilder");
    qmlRegisterUncreatableType<InitBoxConfig>(kUri, 1, 0, "InitBoxConfig",
                                              QStringLiteral("The settings come from the program"));
    qmlRegisterType<OrientationHandler>(kUri, 1, 0, "OrientationHandler");
    qmlRegisterType<ScreenArrangementHandler>(kUri, 1, 0, "ScreenArrangementHandler");
    qmlRegisterType<ProcessHandler>(kUri, 1, 0, "ProcessHandler");
    qmlRegisterType<Shutdowndetector>(kUri, 1, 0, "ShutdownDetector");
}

int initBoxMain(int argc, char **argv, const InitBoxSeams &seams)
{
    // Qt connects to the session bus once, on first use, so the address has to be settled before
    // anything asks for that bus.
    busaddress::ensureSessionBusAddress();
    // The pages are drawn for the material style only.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("material"));
    // The platform plugin is loaded while the application object is built, so an extra plugin
    // folder must be known by then. QTDIR=/opt/qt adds /opt/qt/plugins/.
    const QByteArray qtDir = qgetenv("QTDIR");
    if (!qtDir.isEmpty())
        QCoreApplication::addLibraryPath(QDir(QString::fromLocal8Bit(qtDir)).absolutePath()
                                         + QStringLiteral("/plugins/"));

    Logger::setProgram(kProgram, kModule);
    ToolCommandLine commandLine(argc, argv, kProgram, kModule);
    TCLAP::SwitchArg replace("r", "replace", "Kill and replace already running tool process.",
                             commandLine.commandLine(), false);
    commandLine.handleStandardSwitches();
    // A bus name has one owner at a time, so the other instance has to be gone before
    // registerService() runs below.
    if (replace.getValue()) {
        killRunningInstance(kProgram);
        // The old process needs a moment to give up the bus name.
        QThread::sleep(1);
    }

    registerInitBoxTypes();
    installLogging();
    ShutdownHelper::instance().setModuleKey(kModule);
    ShutdownHelper::instance().start();
    createStandardDirectories(QString::fromLatin1(kProgram));

    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    // QGuiApplication takes argc by reference and needs both arguments for its whole life;
    // commandLine is declared earlier and is therefore destroyed later.
    QGuiApplication app(commandLine.argc(), commandLine.argv());
    Logger::logStartBanner();
    if (!DBusUtils::registerService(&app))
        return 1;
    SystemSpecific::keepDisplayOn();

    // Installed before the pages load, because qsTr gives its text from the translators present
    // when a binding is evaluated.
    InitBoxTranslator::install(&app, SystemSpecific::applicationDirPath());

    QQmlApplicationEngine engine;

    // The name is appended without a separator, so the cache folder's path has to end with one.
    const QString flagPath = QString::fromStdString(paths::getCacheDir()) + QStringLiteral(".ovInitBoxInstalled");
    qCDebug(lcInitBoxMain).noquote() << "FLAG PATH:" << flagPath;
    // A missing flag file marks the first start. It is created at once, not when the setup is
    // finished, so the next start already gets false.
    const bool runAfterInstall = !QFile::exists(flagPath);
    if (runAfterInstall) {
        QFile flag(flagPath);
        flag.open(QIODevice::WriteOnly);
    }

    InitBoxConfig *config = InitBoxConfig::instance();
    if (!config->isWritable()) {
        qCWarning(lcInitBoxMain, "Cannot create/open config db with write permissions. Exiting and waiting for "
                                 "elevated tool to do that.");
        ShutdownHelper::instance().exit(1);
    }

    auto *detector = new Shutdowndetector(&app);
    // The session manager is only lent for the duration of the signal, and the flag must be set
    // before the emission returns, so the handler has to run directly and not from the event
    // queue.
    QObject::connect(
            &app, &QGuiApplication::commitDataRequest, detector,
            [detector](QSessionManager &manager) { detector->shutdownRequested(&manager); }, Qt::DirectConnection);
    if (seams.started)
        seams.started(app, *detector);

    QQmlContext *context = engine.rootContext();
    context->setContextProperty(QStringLiteral("runAfterInstall"), runAfterInstall);
    context->setContextProperty(QStringLiteral("config"), config);
    context->setContextProperty(QStringLiteral("macAddress"), getMacAddress());
    context->setContextProperty(QStringLiteral("version"), QString::fromLatin1(ov::systemVersion));
    context->setContextProperty(QStringLiteral("shutdowndetector"), detector);
    // Defined but null, so that a page can test the name without a reference error.
    context->setContextProperty(QStringLiteral("systemCanChangePw"), QVariant::fromValue<QObject *>(nullptr));
    context->setContextProperty(QStringLiteral("heartbeatInterval"), seams.heartbeatIntervalMs);
    context->setContextProperty(QStringLiteral("timerScale"), seams.timerScale);
    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    // load() returns no result; an empty list of root objects is how a failed main.qml shows.
    if (engine.rootObjects().isEmpty())
        return 1;
    qCInfo(lcInitBoxMain, "Starting InitBox");
    return app.exec();
}
