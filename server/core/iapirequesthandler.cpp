/*
 * Decides when a request needs the daily code and cuts the command out of a REST path.
 * isRestEntryAuthorized() judges by address and origin first and leaves the rest to
 * isAuthorized(), which in turn asks requiresAuthorization().
 */
#include "core/iapirequesthandler.h"

#include "core/serverconfig.h"
#include "http/httprequest.h"

#include <QUrl>

IApiRequestHandler::IApiRequestHandler(QObject *parent)
    : IRequestHandler(parent)
{
}

bool IApiRequestHandler::requiresAuthorization()
{
    ServerConfig *config = ServerConfig::instance();
    return !config->isUninitialized() && config->getBool(QStringLiteral("WEBINTERFACE_PASSWORD"));
}

bool IApiRequestHandler::isLocalOrigin(const QByteArray &origin)
{
    // "null" is what sandboxed frames, file pages and redirected requests
    // send, a web spot's among them: it names no page of the box.
    if (origin.isEmpty())
        return true;
    const QString host = QUrl(QString::fromUtf8(origin)).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

bool IApiRequestHandler::isRestEntryAuthorized(const HttpRequest &request)
{
    if (request.getPeerAddress().isLoopback() && isLocalOrigin(request.getHeader("origin")))
        return true;
    return isAuthorized(request);
}

QString IApiRequestHandler::commandFromPath(const QByteArray &path, const QByteArray &prefix)
{
    // The caller must have matched the prefix already. With "/REST/x" as prefix, "/REST/x/play/"
    // gives "play", and the bare prefix gives an empty command.
    QString command = QString::fromUtf8(path.mid(prefix.size()));
    if (command.startsWith(QLatin1Char('/')))
        command.remove(0, 1);
    if (command.endsWith(QLatin1Char('/')))
        command.chop(1);
    return command;
}
