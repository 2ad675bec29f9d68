/*
 * Decides which handler serves a command and which connections may use the protected ones. The
 * work is split in two: clientConnected makes the one counted check of the token and remembers the
 * peer, while isAuthorized, used by commands and events alike, compares again for remembered peers
 * without touching the limiter. Both take the day from today(), so the test seam moves them
 * together.
 */
#include "websocket/websockethandler.h"

#include "core/accesscodelimiter.h"
#include "runtime/dailyaccesscode.h"

#include <QDate>

namespace {

std::function<QDate()> &todaySeam()
{
    static std::function<QDate()> seam;
    return seam;
}

QDate today()
{
    return todaySeam() ? todaySeam()() : QDate::currentDate();
}

} // namespace

void WebsocketHandler::setTodayForTesting(std::function<QDate()> today)
{
    todaySeam() = std::move(today);
}

WebsocketHandler::WebsocketHandler(QSettings *settings, QObject *parent)
    : WebsocketServer(settings, parent)
{
}

void WebsocketHandler::addHandler(const QSharedPointer<IApiRequestHandler> &handler)
{
    if (!handler)
        return;
    connect(handler.data(), &IApiRequestHandler::apiEvent, this, &WebsocketHandler::broadcastEvent);
    m_handlers.append(handler);
}

void WebsocketHandler::clientConnected(const Peer &peer)
{
    // A peer is an address and a port, and ports are reused. Clearing first, before the early
    // returns, keeps a new connection from inheriting an older one's acceptance.
    m_codeAccepted.remove(peer);
    const QByteArray token = tokenOf(peer);
    if (token.isEmpty())
        return;
    AccessCodeLimiter &limiter = AccessCodeLimiter::instance();
    // Without the limiter's leave even a right token is not compared, and the connection stays
    // unaccepted until the client reconnects.
    if (!limiter.mayCheck(peer.address))
        return;
    if (accessCodeMatches(QString::fromUtf8(token), dailyAccessCode(today())))
        m_codeAccepted.insert(peer);
    else
        limiter.recordFailure(peer.address);
}

void WebsocketHandler::clientDisconnected(const Peer &peer)
{
    m_codeAccepted.remove(peer);
}

bool WebsocketHandler::isAuthorized(IApiRequestHandler &handler, const Peer &peer) const
{
    if (!handler.requiresAuthorization())
        return true;
    // The connection's token cannot change, so a later refusal is no guess and is not counted.
    return m_codeAccepted.contains(peer)
        && accessCodeMatches(QString::fromUtf8(tokenOf(peer)), dailyAccessCode(today()));
}

ApiStatus WebsocketHandler::handleCommand(const QString &type, const QString &command, const QJsonObject &data,
                                          QJsonObject &result, const Peer &peer)
{
    for (const auto &handler : qAsConst(m_handlers)) {
        if (!handler->canHandleCommand(type))
            continue;
        // A refusal ends the search: later handlers of the same type are not asked.
        if (!isAuthorized(*handler, peer))
            return ApiStatus(401);
        return handler->handleCommand(type, command, data, result, peer.address);
    }
    return ApiStatus(501);
}

bool WebsocketHandler::mayReceiveEvent(const QString &type, const Peer &peer)
{
    for (const auto &handler : qAsConst(m_handlers)) {
        if (handler->canHandleCommand(type))
            return isAuthorized(*handler, peer);
    }
    return true;
}
