#pragma once

#include <QNetworkProxy>
#include <QString>

class Config;

// An HTTP proxy from "host:port" with its credentials; Qt's default proxy
// value when no host is given. An unreadable port is logged and clears the
// host.
QNetworkProxy parseProxy(const QString &hostAndPort, const QString &user, const QString &password);

// Sets Qt's application-wide proxy from the settings: PROXY* for the server
// connection (and for web use with USE_CMSPROXY_AS_WEBPROXY), WEBPROXY*
// otherwise. False only without a settings object.
bool applyProxySettings(Config *config, bool forWebUse);
