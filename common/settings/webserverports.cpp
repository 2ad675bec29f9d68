/*
 * Reads the web server's ports from the settings, with the constants as fallback.
 */
#include "settings/webserverports.h"

#include "settings/config.h"

namespace webserverports {

namespace {

int configuredPort(Config *config, const QString &key, int fallback)
{
    const int port = config->getInt(QStringLiteral("Server"), key);
    // Zero, negative numbers and anything over 65535 count as unset, so 70000 gives the fallback.
    return port > 0 && port <= 65535 ? port : fallback;
}

} // namespace

int publicPort(Config *config)
{
    return configuredPort(config, QStringLiteral("PUBLIC_PORT"), kPublicPort);
}

int localPort(Config *config)
{
    return configuredPort(config, QStringLiteral("LOCAL_PORT"), kLocalPort);
}

} // namespace webserverports
