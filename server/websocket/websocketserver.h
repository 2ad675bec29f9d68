#pragma once

#include "core/apistatus.h"
#include "websocket/peer.h"

#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>

class QSettings;
class QWebSocket;
class QWebSocketServer;

Q_DECLARE_LOGGING_CATEGORY(lcWebsocketServer)

// The WebSocket side of the web server's API: greets each new connection
// with the server information, answers Ping and GetServerInfo, replies to
// every other request with what handleCommand returns, and pushes events to
// the connected clients. One JSON object per text frame in both directions.
// Frames and messages above 1 MiB close that connection; an opening
// handshake must finish within 10 s. Everything runs on the thread the
// object lives on.
class WebsocketServer : public QObject
{
    Q_OBJECT

public:
    // Reads name, host, port, module, interface, implementation and version
    // from settings (kept, not owned) and listens; a failure to listen is
    // silent (the object then never accepts a connection).
    explicit WebsocketServer(QSettings *settings, QObject *parent = nullptr);
    ~WebsocketServer() override;

    bool isListening() const;
    quint16 serverPort() const;
    QJsonObject serverInfo();

    // The opening request's "token" header of a connected peer (empty when
    // unknown).
    QByteArray tokenOf(const Peer &peer) const;

    virtual ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data,
                                    QJsonObject &result, const Peer &peer) = 0;
    virtual QJsonObject serverData();
    virtual void clientConnected(const Peer &peer);
    virtual void clientDisconnected(const Peer &peer);

public slots:
    void broadcastEvent(const QString &type, const QString &eventName, const QJsonObject &data);

protected slots:
    void sendEvent(const QString &type, const QString &eventName, const QJsonObject &data, const Peer &peer);

protected:
    // Whether an event may go to peer; every peer by default.
    virtual bool mayReceiveEvent(const QString &type, const Peer &peer);

private slots:
    void onNewConnection();
    void processTextMessage(const QString &message);
    void processBinaryMessage(const QByteArray &message);
    void socketDisconnected();

private:
    struct Connection
    {
        QWebSocket *socket = nullptr;
        QByteArray token;
    };

    static Peer peerOf(const QWebSocket *socket);

    QSettings *m_settings;
    QWebSocketServer *m_server;
    QHash<Peer, Connection> m_connections;
};
