#pragma once

#include <QLoggingCategory>
#include <QString>

class HeadendClient;

Q_DECLARE_LOGGING_CATEGORY(lcHecHelper)

namespace HECHelper {

// A server client from explicit values rather than the stored settings, for
// initialising a box that has none yet. proxy is "host:port" or a host
// alone; a port that is no number means no proxy. The caller owns the
// client; building it also sets the process-wide network proxy.
HeadendClient *buildHEC(const QString &server, bool https, const QString &boxId, const QString &proxy,
                        const QString &proxyUser, const QString &proxyPasswd, bool ignoreSslErrors);

} // namespace HECHelper
