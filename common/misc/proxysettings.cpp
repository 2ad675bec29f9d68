/*
 * Turns the configured proxy text into a QNetworkProxy and installs it for the whole application.
 * applyProxySettings picks the group of keys, reads the host and leaves the parsing to parseProxy.
 * An empty setting is installed as well, so it replaces a proxy set earlier.
 */
#include "misc/proxysettings.h"

#include "misc/misccommon.h"
#include "settings/config.h"

#include <QStringList>

QNetworkProxy parseProxy(const QString &hostAndPort, const QString &user, const QString &password)
{
    QString host = hostAndPort;
    quint16 port = 0;
    const QStringList parts = hostAndPort.split(QLatin1Char(':'));
    // Only a single colon separates a port: "proxy" keeps port 0, and "proxy:8080:1" has three
    // parts and stays whole as the host.
    if (parts.size() == 2) {
        host = parts[0];
        bool ok = false;
        port = static_cast<quint16>(parts[1].toUInt(&ok));
        if (!ok) {
            // Only the host part: what follows the colon may be a password
            // ("user:secret@proxy").
            qCCritical(lcMiscCommon).noquote().nospace() << "Invalid proxy specified '" << host << "'";
            host.clear();
            port = 0;
        }
    }
    if (host.isEmpty())
        return QNetworkProxy();
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port, user, password);
}

bool applyProxySettings(Config *config, bool forWebUse)
{
    if (!config)
        return false;
    const bool serverProxy = !forWebUse || config->getBool(QStringLiteral("USE_CMSPROXY_AS_WEBPROXY"));
    const QString prefix = serverProxy ? QStringLiteral("PROXY") : QStringLiteral("WEBPROXY");
    const QString host = config->getString(prefix);
    const QNetworkProxy proxy = host.isEmpty()
                                    ? QNetworkProxy()
                                    : parseProxy(host, config->getString(prefix + QStringLiteral("_USER")),
                                                 config->getString(prefix + QStringLiteral("_PASS")));
    // Qt stores a value of the default type as NoProxy here, so an empty host or a rejected port
    // ends in direct connections, and the result is still true.
    QNetworkProxy::setApplicationProxy(proxy);
    return true;
}
