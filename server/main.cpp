// ovServer: the box's local web server. Builds its request handlers once and
// serves them on the public listener (PUBLIC_PORT, every interface) and the
// local one (LOCAL_PORT, loopback unless FILESERVER_PUBLIC), claims its bus
// name and sends the watchdog a heartbeat every 30 s.
#include "addons/addonmanager.h"
#include "base/busaddress.h"
#include "base/datafolders.h"
#include "base/paths.h"
#include "boxcontrol/addoninfohandler.h"
#include "boxcontrol/boxinfohandler.h"
#include "boxcontrol/servicehandler.h"
#include "boxcontrol/systemhandler.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "core/hardcodedfileshandler.h"
#include "core/localserverhandler.h"
#include "core/serverconfig.h"
#include "files/fileserver.h"
#include "files/localfilehandler.h"
#include "http/httplistener.h"
#include "http/mallocsettings.h"
#include "init/webinithandler.h"
#include "misc/directories.h"
#include "misc/toolcommandline.h"
#include "player/playercontrolhandler.h"
#include "player/playerdetailshelper.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "spots/communicationhandler.h"
#include "spots/composerhandler.h"
#include "udc/udcrequesthelper.h"
#include "web/authorizationhandler.h"
#include "web/webinterfacehandler.h"
#include "websocket/websockethandler.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSettings>
#include <QSharedPointer>
#include <QTimer>


#include <memory>

Q_LOGGING_CATEGORY(lcMain, "main")

namespace {

const QString kProgram = QStringLiteral("ovServer");

// One listener with its dispatcher, its settings in the application's
// default store (Ini format in the data root's ini folder, see main). Null
// when the port cannot be bound (logged).
std::unique_ptr<HttpListener> startListener(const QString &group, const QString &port, const QString &host,
                                            const QList<QSharedPointer<IRequestHandler>> &chain, QCoreApplication *app)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("port"), port);
    settings.setValue(QStringLiteral("host"), host);
    settings.setValue(QStringLiteral("cleanupInterval"),
                      ServerConfig::instance()->getInt(QStringLiteral("THREAD_CLEANUP_INTERVAL")));
    auto *dispatcher = new LocalServerHandler(app);
    for (const auto &handler : chain)
        dispatcher->addHandler(handler);
    // A keep-alive client keeps its worker for as long as it stays, so up to
    // 256 clients each have one and are served without a reconnection per
    // answer. An idle civetweb worker costs about 18 KiB, a busy one under 80
    // (its stack is civetweb's 100 KiB build setting; the rest is its share
    // of the malloc arenas): a few hundred fit the server's memory budget.
    constexpr int kMinWorkers = 256 + 4;
    auto listener = std::make_unique<HttpListener>(&settings, dispatcher, app, kMinWorkers);
    if (!listener->isListening()) {
        qCCritical(lcMain, "Port %s is already in use, quitting ovServer", qUtf8Printable(port));
        return nullptr;
    }
    qCDebug(lcMain) << "Listener started " << listener->isListening();
    return listener;
}

} // namespace

int main(int argc, char **argv)
{
    mallocsettings::applyForWorkers(argv);
    busaddress::ensureSessionBusAddress();
    // The log's name is also the bus name's.
    Logger::setProgram(kProgram.toStdString(), "Server");
    ToolCommandLine commandLine(argc, argv, kProgram.toStdString(), "Server");
    commandLine.handleStandardSwitches();
    createStandardDirectories(kProgram);

    ServerConfig *config = ServerConfig::instance();
    if (config->isUninitialized() && !config->isWritable()) {
        qCWarning(lcMain,
                  "Cannot create/open config db with write permissions. Exiting and waiting for "
                  "elevated tool to do that.");
        ShutdownHelper::instance().exit(1);
    }
    installLogging(config->getLogRules());

    ShutdownHelper::instance().setModuleKey("Server");
    ShutdownHelper::instance().start();
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta Local Server"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvanta.com"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(paths::getDataDir()) + QStringLiteral("/ini"));
    // QSettings makes its organisation's folder for its own user alone.
    datafolders::create(paths::getIniDir() + QCoreApplication::organizationName().toStdString());
    Logger::logStartBanner();

    if (!DBusUtils::registerService(&app))
        return 1;

    const bool publicCors = config->getBool(QStringLiteral("ENABLE_PUBLIC_CORS"));
    const auto policyFiles = QSharedPointer<IRequestHandler>(new HardcodedFilesHandler(publicCors));
    // Built on the main thread: the first player's spot signals arrive here.
    const auto playerDetails = QSharedPointer<IApiRequestHandler>(new PlayerDetailsHelper);
    const auto playerControl = QSharedPointer<IApiRequestHandler>(
        new PlayerControlHandler(QByteArrayLiteral("/REST/PlayerControl"), QStringLiteral("PlayerControl")));
    // The file server's clean-up timer lives on the main thread.
    const auto fileServer = QSharedPointer<FileServer>::create();
    auto *localFiles = new LocalFileHandler;
    localFiles->setFileServer(fileServer);
    const auto localFileHandler = QSharedPointer<IRequestHandler>(localFiles);
    auto *publicFiles = new LocalFileHandler;
    publicFiles->setFileServer(fileServer);
    publicFiles->setRestricted(true);
    const auto publicFileHandler = QSharedPointer<IRequestHandler>(publicFiles);

    // The public chain in dispatch order; the first handler that accepts a
    // request answers it.
    QList<QSharedPointer<IRequestHandler>> publicChain{
        policyFiles,
        playerDetails,
        playerControl,
        QSharedPointer<IRequestHandler>(new CommunicationHandler),
        QSharedPointer<IRequestHandler>(new UdcRequestHelper),
        QSharedPointer<IRequestHandler>(new WebInterfaceHandler),
        QSharedPointer<IRequestHandler>(new AddonInfoHandler),
        QSharedPointer<IRequestHandler>(new BoxInfoHandler(QByteArrayLiteral("/REST/box/general"))),
        QSharedPointer<IRequestHandler>(new AuthorizationHandler(QByteArrayLiteral("/REST/auth/"))),
        QSharedPointer<IRequestHandler>(new ServiceHandler),
        // Built on the main thread: its reboot timer runs there.
        QSharedPointer<IRequestHandler>(new SystemHandler),
    };
    // "/init" exists only until the box has an id; initialising reboots.
    if (config->isUninitialized())
        publicChain.append(QSharedPointer<IRequestHandler>(new WebInitHandler));
    publicChain.append(publicFileHandler);
    auto publicListener = startListener(QStringLiteral("public"), config->getString(QStringLiteral("PUBLIC_PORT")),
                                        QStringLiteral("0.0.0.0"), publicChain, &app);
    if (!publicListener)
        return 1;
    const QString localHost = config->getBool(QStringLiteral("FILESERVER_PUBLIC")) ? QStringLiteral("0.0.0.0")
                                                                                   : QStringLiteral("127.0.0.1");
    auto localListener = startListener(QStringLiteral("local"), config->getString(QStringLiteral("LOCAL_PORT")),
                                       localHost,
                                       {QSharedPointer<IRequestHandler>(new ComposerHandler), policyFiles,
                                        localFileHandler},
                                       &app);
    if (!localListener)
        return 1;

    // The WebSocket API serves the same player handlers as the public chain;
    // a port it cannot take leaves it silent, the rest runs on.
    QSettings websocketSettings;
    websocketSettings.beginGroup(QStringLiteral("websocket"));
    websocketSettings.setValue(QStringLiteral("name"), QStringLiteral("ovServer Websockets"));
    websocketSettings.setValue(QStringLiteral("host"), QHostAddress(QHostAddress::AnyIPv4).toString());
    websocketSettings.setValue(QStringLiteral("port"), config->getInt(QStringLiteral("WEBSOCKET_PORT")));
    websocketSettings.setValue(QStringLiteral("module"), QStringLiteral("OrvantaServer"));
    websocketSettings.setValue(QStringLiteral("interface"), QStringLiteral("OrvantaWebAPI"));
    websocketSettings.setValue(QStringLiteral("implementation"), QStringLiteral("ovServer"));
    websocketSettings.setValue(QStringLiteral("version"), QStringLiteral("11.3.2"));
    std::unique_ptr<WebsocketHandler> websocket;
    if (config->getBool(QStringLiteral("ENABLE_WEBSOCKET"))) {
        websocket = std::make_unique<WebsocketHandler>(&websocketSettings);
        websocket->addHandler(playerDetails);
        websocket->addHandler(playerControl);
    }

    OverseerClient::heartbeat(OverseerClient::interface(), kProgram);
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [] { OverseerClient::heartbeat(OverseerClient::interface(), kProgram); });
    heartbeat.start(30000);

    AddonManager::instance()->startExecAddons();
    const int result = app.exec();
    heartbeat.stop();
    websocket.reset();
    // Both listeners at once, within the shutdown's time: one after the
    // other each would wait out civetweb's polls.
    HttpListener::stopAll({localListener.get(), publicListener.get()});
    localListener.reset();
    publicListener.reset();
    return result;
}
