#pragma once

#include <QAbstractSocket>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QUrl>

class QWebSocket;
class WebsocketReply;

Q_DECLARE_LOGGING_CATEGORY(lcWebsocketClient)

// The other side of the WebSocket API: sends commands, matches the replies
// to them by number, type and command, and reports the server's greeting
// and events.
class WebsocketClient : public QObject
{
    Q_OBJECT

public:
    explicit WebsocketClient(QObject *parent = nullptr);
    ~WebsocketClient() override;

    // From the last greeting.
    QString serverName() const { return m_name; }
    QString listensOn() const { return m_listensOn; }
    QString module() const { return m_module; }
    QString interfaceName() const { return m_interface; }
    QString implementation() const { return m_implementation; }
    QString version() const { return m_version; }
    QJsonObject serverData() const { return m_data; }

    // How long a request waits for its reply (60000 ms unless changed).
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }

public slots:
    // A valid url replaces the stored one; without one the stored one is
    // opened again.
    void open(const QUrl &url = QUrl());
    void close();
    WebsocketReply *sendComand(const QString &type, const QString &command, const QJsonObject &data = {});

signals:
    void stateChanged(QAbstractSocket::SocketState state);
    void receivedHello();
    void receivedEvent(const QString &type, const QString &eventName, const QJsonObject &data);

private slots:
    void processTextMessage(const QString &message);

private:
    QWebSocket *m_socket;
    QUrl m_url;
    QString m_name;
    QString m_listensOn;
    QString m_module;
    QString m_interface;
    QString m_implementation;
    QString m_version;
    QJsonObject m_data;
    QList<WebsocketReply *> m_pending;
    int m_counter = 0;
    int m_replyTimeoutMs = 60000;
};
