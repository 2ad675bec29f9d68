/*
 * Accepts WebSocket clients and keeps one entry per peer with its socket and token. A text message
 * is parsed, its identifying members are copied into the reply, and the request is answered here
 * or passed to handleCommand, whose result and status complete the reply. Events travel the other
 * way, from broadcastEvent through sendEvent, where mayReceiveEvent can hold them back per peer.
 * The message slots find their client through sender(), so they work only when a socket's signal
 * calls them.
 */
#include "websocket/websocketserver.h"

#include "runtime/jsonnesting.h"
#include "websocket/websockettimestamp.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSettings>
#include <QWebSocket>
#include <QWebSocketServer>

#include <utility>

Q_LOGGING_CATEGORY(lcWebsocketServer, "websocketserver")

namespace {

constexpr qint64 kMaxFrameSize = 1024 * 1024;
constexpr int kHandshakeTimeoutMs = 10000;

// The value of a key found ignoring case (the first match in key order).
QJsonValue member(const QJsonObject &object, QLatin1String key)
{
    // With both "ID" and "Id" present "ID" wins, because capitals sort before small letters.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}

void setStatus(QJsonObject &reply, const ApiStatus &status)
{
    reply.insert(QStringLiteral("Status"),
                 QJsonObject{{QStringLiteral("Code"), status.code()},
                             {QStringLiteral("Msg"), status.message()},
                             {QStringLiteral("Id"), status.name()}});
    // Code 200 gives true; 401, 415 and 501 give false.
    reply.insert(QStringLiteral("Success"), status.code() < 300);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

WebsocketServer::WebsocketServer(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_server(new QWebSocketServer(settings->value(QStringLiteral("name"), QStringLiteral("ov Websockets")).toString(),
                                    QWebSocketServer::NonSecureMode, this))
{
    m_server->setHandshakeTimeout(kHandshakeTimeoutMs);
    const QHostAddress host(m_settings->value(QStringLiteral("host"), QStringLiteral("0.0.0.0")).toString());
    const quint16 port = quint16(m_settings->value(QStringLiteral("port"), 8000).toInt());
    // Port 0 lets the system choose a free port, which is why the log line and serverInfo ask the
    // server for its port instead of repeating the setting.
    if (m_server->listen(host, port)) {
        qCDebug(lcWebsocketServer) << "WS listening on host" << host << "and on port" << m_server->serverPort();
        connect(m_server, &QWebSocketServer::newConnection, this, &WebsocketServer::onNewConnection);
    } else {
        // The rest of the server runs on; its WebSocket clients would
        // otherwise find the port silent with no word of why.
        qCWarning(lcWebsocketServer, "WebSocket port %u on %s cannot listen, WebSocket clients are not served: %s",
                  unsigned(port), qUtf8Printable(host.toString()), qUtf8Printable(m_server->errorString()));
    }
}

WebsocketServer::~WebsocketServer()
{
    m_server->close();
    // The sockets must not call back into a half-destroyed server.
    const QHash<Peer, Connection> connections = std::exchange(m_connections, {});
    // The map is already empty here, so nothing that runs during these deletions can look up a
    // socket that is going away.
    for (const Connection &connection : connections) {
        connection.socket->disconnect(this);
        delete connection.socket;
    }
}

bool WebsocketServer::isListening() const
{
    return m_server->isListening();
}

quint16 WebsocketServer::serverPort() const
{
    return m_server->serverPort();
}

QJsonObject WebsocketServer::serverInfo()
{
    const auto setting = [this](const char *key) { return m_settings->value(QLatin1String(key)).toString(); };
    const QString host = m_settings->value(QStringLiteral("host"), QStringLiteral("0.0.0.0")).toString();
    return {{QStringLiteral("Name"), m_server->serverName()},
            {QStringLiteral("ListensOn"), QStringLiteral("%1:%2").arg(QHostAddress(host).toString()).arg(serverPort())},
            {QStringLiteral("Module"), setting("module")},
            {QStringLiteral("Interface"), setting("interface")},
            {QStringLiteral("Implementation"), setting("implementation")},
            {QStringLiteral("Version"), setting("version")},
            {QStringLiteral("Data"), serverData()}};
}

QByteArray WebsocketServer::tokenOf(const Peer &peer) const
{
    // value() gives a default entry for an unknown peer and, unlike operator[], adds nothing to
    // the map.
    return m_connections.value(peer).token;
}

QJsonObject WebsocketServer::serverData()
{
    return {};
}

void WebsocketServer::clientConnected(const Peer &) { }

void WebsocketServer::clientDisconnected(const Peer &) { }

bool WebsocketServer::mayReceiveEvent(const QString &, const Peer &)
{
    return true;
}

Peer WebsocketServer::peerOf(const QWebSocket *socket)
{
    return Peer{socket->peerAddress(), socket->peerPort()};
}

void WebsocketServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied until it
    // returns null.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        qCDebug(lcWebsocketServer) << "Client connected:" << socket->peerAddress() << socket->peerName()
                                   << socket->origin();
        // A client that sends more than this gets its connection closed
        // rather than the server's memory filled.
        socket->setMaxAllowedIncomingFrameSize(kMaxFrameSize);
        socket->setMaxAllowedIncomingMessageSize(kMaxFrameSize);
        connect(socket, &QWebSocket::textMessageReceived, this, &WebsocketServer::processTextMessage);
        connect(socket, &QWebSocket::binaryMessageReceived, this, &WebsocketServer::processBinaryMessage);
        connect(socket, &QWebSocket::disconnected, this, &WebsocketServer::socketDisconnected);
        // Sent before the connection enters m_connections, so no event can overtake the greeting.
        socket->sendTextMessage(compact({{QStringLiteral("Category"), QStringLiteral("Hello")},
                                         {QStringLiteral("Type"), QStringLiteral("Hello")},
                                         {QStringLiteral("ServerInfo"), serverInfo()}}));
        const Peer peer = peerOf(socket);
        Connection &connection = m_connections[peer];
        // The same address and port can come back before the old socket's end was handled. The old
        // socket is then retired and its entry reused; its late disconnected signal matches no
        // entry, since socketDisconnected compares sockets, and leaves the new connection alone.
        if (connection.socket && connection.socket != socket)
            connection.socket->deleteLater();
        connection.socket = socket;
        connection.token = socket->request().rawHeader("token");
        // Comes last because an override may read the token through tokenOf, which needs the entry
        // filled.
        clientConnected(peer);
    }
}

void WebsocketServer::processTextMessage(const QString &message)
{
    // Taken before parsing, so that MsgTsReceived does not include the time the request takes.
    const QString received = websocketTimestamp();
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!socket) {
        qCWarning(lcWebsocketServer, "Cannot determine sender of message");
        return;
    }
    if (message.isEmpty())
        return;
    QJsonObject reply{{QStringLiteral("Category"), QStringLiteral("Reply")}};
    const QJsonDocument document = JsonNesting::parse(message.toUtf8());
    // An array or a bare value is refused too. No request members are known yet, so this reply
    // carries nothing to match it by.
    if (!document.isObject()) {
        setStatus(reply, ApiStatus(415));
        socket->sendTextMessage(compact(reply));
        return;
    }
    const QJsonObject request = document.object();
    const QJsonValue id = member(request, QLatin1String("Id"));
    // Only positive whole numbers are echoed: 7 is, while 0, -1, 7.5 and the string "7" leave
    // ReplyToId out.
    if (id.isDouble() && id.toInt() > 0)
        reply.insert(QStringLiteral("ReplyToId"), id.toInt());
    const QJsonValue type = member(request, QLatin1String("Type"));
    if (type.isString())
        reply.insert(QStringLiteral("ReplyToType"), type);
    const QJsonValue command = member(request, QLatin1String("Command"));
    if (command.isString())
        reply.insert(QStringLiteral("ReplyToCommand"), command);
    const QJsonValue ping = member(request, QLatin1String("MsgTsPing"));
    if (ping.isString())
        reply.insert(QStringLiteral("MsgTsPing"), ping);
    const QJsonValue userData = member(request, QLatin1String("UserData"));
    if (!userData.isUndefined() && !userData.isNull())
        reply.insert(QStringLiteral("UserData"), userData);
    // Only the JSON value true counts, not 1 or "true".
    bool stamps = member(request, QLatin1String("MsgTsShow")) == QJsonValue(true);

    // Tested after the members above were copied, so that the client can still tell which request
    // was refused.
    if (type.isUndefined() || type.isNull()) {
        setStatus(reply, ApiStatus(420));
        socket->sendTextMessage(compact(reply));
        return;
    }
    const QString typeText = type.toString();
    ApiStatus status(200);
    if (typeText.compare(QLatin1String("Hello"), Qt::CaseInsensitive) == 0) {
        // A client's Hello gets no answer at all, not even a status.
        return;
    } else if (typeText.compare(QLatin1String("Ping"), Qt::CaseInsensitive) == 0) {
        reply.insert(QStringLiteral("Type"), QStringLiteral("Pong"));
        // A Pong carries the time stamps whether or not MsgTsShow was sent.
        stamps = true;
    } else if (typeText.compare(QLatin1String("GetServerInfo"), Qt::CaseInsensitive) == 0) {
        reply.insert(QStringLiteral("Data"), serverInfo());
    } else {
        const QJsonValue data = request.value(QLatin1String("Data"));
        QJsonObject result;
        // Data that is missing or not an object reaches the handler as an empty object, and a
        // command that is not a string as empty text.
        status = handleCommand(typeText, command.toString(), data.isObject() ? data.toObject() : QJsonObject(), result,
                               peerOf(socket));
        // Added whatever the status, so a refused command that left result untouched is answered
        // with an empty Data object.
        reply.insert(QStringLiteral("Data"), result);
    }
    setStatus(reply, status);
    if (stamps) {
        reply.insert(QStringLiteral("MsgTsReceived"), received);
        // Taken after the handling, so the distance from MsgTsReceived is the time spent on the
        // request.
        reply.insert(QStringLiteral("MsgTsProcessed"), websocketTimestamp());
    }
    socket->sendTextMessage(compact(reply));
}

void WebsocketServer::processBinaryMessage(const QByteArray &message)
{
    // Binary messages are echoed unchanged and never reach the handlers.
    if (auto *socket = qobject_cast<QWebSocket *>(sender()))
        socket->sendBinaryMessage(message);
}

void WebsocketServer::socketDisconnected()
{
    qCDebug(lcWebsocketServer) << "Client disconnected";
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!socket)
        return;
    // Looked up by the socket: a closed socket may no longer know its peer.
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->socket == socket) {
            const Peer peer = it.key();
            // Called while the entry still exists, so an override can still use tokenOf for this
            // peer.
            clientDisconnected(peer);
            m_connections.erase(it);
            // The loop must end here, because erase has made the iterator invalid.
            break;
        }
    }
    // The socket is still emitting the signal that led here, so it may only be deleted once
    // control is back in the event loop.
    socket->deleteLater();
}

void WebsocketServer::broadcastEvent(const QString &type, const QString &eventName, const QJsonObject &data)
{
    // Works on a copy of the keys, so a connection that goes away during the sending cannot upset
    // the loop; sendEvent looks each peer up again and skips those that are gone.
    const QList<Peer> peers = m_connections.keys();
    for (const Peer &peer : peers)
        sendEvent(type, eventName, data, peer);
}

void WebsocketServer::sendEvent(const QString &type, const QString &eventName, const QJsonObject &data,
                                const Peer &peer)
{
    const auto it = m_connections.constFind(peer);
    if (it == m_connections.constEnd() || !it->socket || !mayReceiveEvent(type, peer))
        return;
    it->socket->sendTextMessage(compact({{QStringLiteral("Category"), QStringLiteral("Event")},
                                         {QStringLiteral("Type"), type},
                                         {QStringLiteral("Event"), eventName},
                                         {QStringLiteral("Data"), data}}));
}
