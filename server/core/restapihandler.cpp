/*
 * Ties a group of REST routes to a path prefix and splits the rest of the path for the subclass. A
 * subclass that starts with beginJsonRoute() must stop when the list is empty, as the answer is
 * already written then.
 */
#include "core/restapihandler.h"

#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"

RestApiHandler::RestApiHandler(const QByteArray &prefix, QObject *parent)
    : IApiRequestHandler(parent)
    , m_prefix(prefix)
{
}

bool RestApiHandler::canHandleRequest(const HttpRequest &request)
{
    return request.getPath().startsWith(m_prefix);
}

bool RestApiHandler::canHandleCommand(const QString &)
{
    return false;
}

ApiStatus RestApiHandler::handleCommand(const QString &, const QString &, const QJsonObject &, QJsonObject &,
                                        const QHostAddress &)
{
    // The code alone is enough: ApiStatus fills in the name and texts for 501.
    return ApiStatus(501);
}

QStringList RestApiHandler::routePieces(const HttpRequest &request) const
{
    // With the prefix "/REST/x", "/REST/x//a/b/" gives "a" and "b".
    return QString::fromUtf8(request.getPath().mid(m_prefix.size())).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QStringList RestApiHandler::beginJsonRoute(const HttpRequest &request, HttpResponse &response) const
{
    serverresponses::setNoCacheHeaders(response);
    response.setHeader("Content-Type", "application/json");
    const QStringList pieces = routePieces(request);
    // The error page replaces the JSON content type set above with HTML.
    if (pieces.isEmpty())
        serverresponses::sendStatus(response, 400, QStringLiteral("Bad request"), QString(), true);
    return pieces;
}
