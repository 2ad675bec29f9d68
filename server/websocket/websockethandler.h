#pragma once

#include "core/iapirequesthandler.h"
#include "websocket/websocketserver.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QSharedPointer>

#include <functional>

// The WebSocket server of the API handlers: a command goes to the first
// registered handler that serves its type, and the handlers' events go to
// the clients. A handler that asks for authorization is served only on
// connections whose opening request carried today's access code as its
// "token" header: the token is compared with the code of the current day at
// each such command and event, so that a connection opened with yesterday's
// code is refused like a REST call with it. Only a token sent and wrong when
// the connection opens counts as a failed check: neither a client without
// one, nor the events held back from it, nor the commands of a connection
// whose code has expired can get its address blocked for the authorised
// clients that share it.
class WebsocketHandler : public WebsocketServer
{
    Q_OBJECT

public:
    explicit WebsocketHandler(QSettings *settings, QObject *parent = nullptr);

    // Null is ignored.
    void addHandler(const QSharedPointer<IApiRequestHandler> &handler);

    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const Peer &peer) override;

    // Test seam: the day whose code is accepted; empty restores the system's date.
    static void setTodayForTesting(std::function<QDate()> today);

protected:
    bool mayReceiveEvent(const QString &type, const Peer &peer) override;
    void clientConnected(const Peer &peer) override;
    void clientDisconnected(const Peer &peer) override;

private:
    bool isAuthorized(IApiRequestHandler &handler, const Peer &peer) const;

    QList<QSharedPointer<IApiRequestHandler>> m_handlers;
    // The connections whose opening request carried the code of its day.
    QSet<Peer> m_codeAccepted;
};
