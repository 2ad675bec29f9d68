/*
 * Relays a spot message from an HTTP request to the players over the bus, one after another until
 * one fails. The command is taken from the path; SpotMessage in any case is relayed, anything else
 * is answered with 501. The status sent back tells the client how the relay ended.
 */
#include "spots/communicationhandler.h"

#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "player/playerbus.h"

Q_LOGGING_CATEGORY(lcCommunicationHandler, "server.communicationhandler")

CommunicationHandler::CommunicationHandler(const QByteArray &prefix, QObject *parent)
    : RestApiHandler(prefix, parent)
{
}

void CommunicationHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    // Set before the branches so that error answers carry the headers too.
    serverresponses::setNoCacheHeaders(response);
    const QString command = commandFromPath(request.getPath(), prefix());
    if (command.compare(QLatin1String("SpotMessage"), Qt::CaseInsensitive) == 0)
        relaySpotMessage(request, response);
    else
        serverresponses::sendStatus(response, 501, QStringLiteral("Not implemented"), QString(), true);
}

void CommunicationHandler::relaySpotMessage(HttpRequest &request, HttpResponse &response)
{
    const QString key = QString::fromUtf8(request.getParameter("key"));
    if (key.isEmpty()) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Bad request"), QString(), true);
        return;
    }
    QByteArray value = request.getParameter("value");
    // An empty value parameter counts as missing, and the body is used instead.
    if (value.isEmpty())
        value = request.getBody();
    if (value.isEmpty()) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Bad request"), QString(), true);
        return;
    }
    qCDebug(lcCommunicationHandler) << "Spot message" << key << value;
    // Player by player: the first that fails ends the relay, so the client
    // learns which error stopped it.
    const int players = playerbus::screenCount();
    // Nothing is taken back on failure: if player 2 of 3 fails, player 1 already has the message
    // and player 3 is not asked. With no screens the loop is skipped and the answer is 200.
    for (int screen = 1; screen <= players; ++screen) {
        const QDBusMessage reply = playerbus::call(screen, playerbus::controlInterface,
                                                   QStringLiteral("SendLocalSpotMessage"), {key, value});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            serverresponses::sendStatus(response, 500, reply.errorName(), reply.errorMessage(), true);
            return;
        }
    }
    serverresponses::sendStatus(response, 200, QStringLiteral("OK"), QString(), true);
}
