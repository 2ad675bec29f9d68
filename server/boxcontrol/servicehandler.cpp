/*
 * Accepts one command, to restart a named program, and passes it on with requestToolRestart once
 * route, authorization and body have been checked in that order. Each check answers with its own
 * status and ends the request, so nothing is restarted after a refusal.
 */
#include "boxcontrol/servicehandler.h"

#include "base/commandline.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "misc/toolqueries.h"
#include "runtime/jsonnesting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

ServiceHandler::ServiceHandler(const QByteArray &prefix, QObject *parent)
    : RestApiHandler(prefix, parent)
{
}

bool ServiceHandler::isToolName(const QString &name)
{
    // Covers the numbered players from 2 up: ovPlayer2 and ovPlayer10 match, while ovPlayer1,
    // ovPlayer02 and ovPlayer2x do not, as the pattern has to fit the whole name.
    static const QRegularExpression furtherPlayer(
        QRegularExpression::anchoredPattern(QStringLiteral("ovPlayer([2-9]|[1-9][0-9]+)")));
    return !CommandLine::programTitle(name.toStdString()).empty() || furtherPlayer.match(name).hasMatch();
}

void ServiceHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    const QStringList pieces = beginJsonRoute(request, response);
    if (pieces.isEmpty())
        return;
    if (pieces.first().compare(QLatin1String("restartService"), Qt::CaseInsensitive) != 0) {
        serverresponses::sendStatus(response, 501, QStringLiteral("Not implemented"), QString(), true);
        return;
    }
    restartService(request, response);
}

void ServiceHandler::restartService(HttpRequest &request, HttpResponse &response)
{
    // Comes before the body is read, so a caller without rights gets 401 whatever was sent.
    if (!isAuthorized(request)) {
        serverresponses::sendStatus(response, 401, QStringLiteral("Access denied"), QString(), true);
        return;
    }
    const QByteArray text = request.getBody();
    const QJsonDocument body = JsonNesting::parse(text);
    // Looking up the key is harmless for a body that is no object: the value is then undefined and
    // the next check refuses it.
    const QJsonValue service = body.object().value(QLatin1String("service"));
    if (!body.isObject() || !service.isString() || !isToolName(service.toString())) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Bad request"), QString(), true);
        return;
    }
    if (!requestToolRestart(service.toString())) {
        serverresponses::sendStatus(response, 500, QStringLiteral("Failed to restart service"), QString(), true);
        return;
    }
    serverresponses::sendStatus(response, 200, QStringLiteral("OK"), QString(), true);
}
