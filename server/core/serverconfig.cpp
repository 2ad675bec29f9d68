/*
 * Supplies the default values of the web server's settings.
 */
#include "core/serverconfig.h"

#include "settings/webserverports.h"

Q_LOGGING_CATEGORY(lcServerConfig, "serverconfig")

ServerConfig::ServerConfig(QObject *parent)
    : Config(QStringLiteral("Server"), QStringLiteral("ovServer"), parent)
{
}

void ServerConfig::loadDefaults()
{
    qCDebug(lcServerConfig, "Loading default settings in ServerConfig");
    setDefault(QStringLiteral("PUBLIC_PORT"), QString::number(webserverports::kPublicPort));
    setDefault(QStringLiteral("LOCAL_PORT"), QString::number(webserverports::kLocalPort));
    setDefault(QStringLiteral("WEBSOCKET_PORT"), webserverports::kWebsocketPort);
    setDefault(QStringLiteral("LOGLEVEL"), QStringLiteral("NOTICE"));
    // On by default: an initialised box asks for the daily code until this is switched off, see
    // IApiRequestHandler::requiresAuthorization().
    setDefault(QStringLiteral("WEBINTERFACE_PASSWORD"), true);
    // While this is off, LocalServerHandler sends the cross-origin header to loopback peers only.
    setDefault(QStringLiteral("ENABLE_PUBLIC_CORS"), false);
    setDefault(QStringLiteral("FILESERVER_PUBLIC"), false);
    setDefault(QStringLiteral("ENABLE_WEBSOCKET"), true);
    setDefault(QStringLiteral("THREAD_CLEANUP_INTERVAL"), 600000);
}
