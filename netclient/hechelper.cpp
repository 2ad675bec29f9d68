/*
 * Turns explicit server, proxy and box values into a client: the shared pattern gives the address,
 * the settings' parser the proxy host and port.
 */
#include "netclient/hechelper.h"

#include "misc/proxysettings.h"
#include "netclient/headendclient.h"

#include <QNetworkProxy>

Q_LOGGING_CATEGORY(lcHecHelper, "net.hechelper")

HeadendClient *HECHelper::buildHEC(const QString &server, bool https, const QString &boxId, const QString &proxy,
                                   const QString &proxyUser, const QString &proxyPasswd, bool ignoreSslErrors)
{
    // Two-argument arg() fills both places in one pass, so a "%1" inside server stays as it is.
    const QString endpoint = QString::fromLatin1(headendServiceUrlPattern)
                                 .arg(https ? QStringLiteral("https") : QStringLiteral("http"), server);
    qCDebug(lcHecHelper).noquote() << "SERVER URL:" << endpoint;
    // The settings' own proxy rule, so a ticket and the stored PROXY mean
    // the same thing.
    const QNetworkProxy parsed = parseProxy(proxy, proxyUser, proxyPasswd);
    return new HeadendClient(endpoint, boxId, parsed.hostName(), parsed.port(), proxyUser, proxyPasswd,
                             ignoreSslErrors);
}
