/*
 * Holds the client end of the WebSocket API on one socket. A command gets a running number and
 * stays in the pending list until its reply object finishes; incoming text frames are sorted by
 * category into greeting, event or reply. Sending does not wait for the answer: the caller gets
 * the reply object at once, and it is completed later from the event loop.
 */
#include "websocket/websocketclient.h"

#include "runtime/jsonnesting.h"
#include "websocket/websocketreply.h"

#include <QJsonDocument>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcWebsocketClient, "websocketclient")

WebsocketClient::WebsocketClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::Version13, this))
{
    connect(m_socket, &QWebSocket::stateChanged, this, &WebsocketClient::stateChanged);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &WebsocketClient::processTextMessage);
}

WebsocketClient::~WebsocketClient() = default;

void WebsocketClient::open(const QUrl &url)
{
    if (url.isValid())
        m_url = url;
    m_socket->open(m_url);
}

void WebsocketClient::close()
{
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

WebsocketReply *WebsocketClient::sendComand(const QString &type, const QString &command, const QJsonObject &data)
{
    auto *reply = new WebsocketReply(m_socket, m_counter++, type, command, data, m_replyTimeoutMs, this);
    m_pending.append(reply);
    // An aborted request no longer waits for its reply.
    connect(reply, &WebsocketReply::finished, this, [this, reply] { m_pending.removeOne(reply); });
    // Sent last, when the request is already listed and its finished signal connected, so even an
    // end reported during sending takes it off the list.
    reply->send();
    return reply;
}

void WebsocketClient::processTextMessage(const QString &message)
{
    const QJsonDocument document = JsonNesting::parse(message.toUtf8());
    const QJsonObject object = document.object();
    const QString category = object.value(QLatin1String("Category")).toString();
    if (!document.isObject() || category.isEmpty())
        return;
    if (category.compare(QLatin1String("Hello"), Qt::CaseInsensitive) == 0) {
        const QJsonObject info = object.value(QLatin1String("ServerInfo")).toObject();
        // A key missing from a later greeting leaves the earlier value in place.
        const auto take = [&info](const char *key, QString &field) {
            if (info.contains(QLatin1String(key)))
                field = info.value(QLatin1String(key)).toString();
        };
        take("Name", m_name);
        take("ListensOn", m_listensOn);
        take("Module", m_module);
        take("Interface", m_interface);
        take("Implementation", m_implementation);
        take("Version", m_version);
        if (info.contains(QLatin1String("Data")))
            m_data = info.value(QLatin1String("Data")).toObject();
        emit receivedHello();
    } else if (category.compare(QLatin1String("Event"), Qt::CaseInsensitive) == 0) {
        if (object.contains(QLatin1String("Type")) && object.contains(QLatin1String("Event")))
            emit receivedEvent(object.value(QLatin1String("Type")).toString(),
                               object.value(QLatin1String("Event")).toString(),
                               object.value(QLatin1String("Data")).toObject());
    } else if (category.compare(QLatin1String("Reply"), Qt::CaseInsensitive) == 0) {
        // A missing number reads as 0, which is also the number of the first request.
        const int id = object.value(QLatin1String("ReplyToId")).toInt(0);
        const QString type = object.value(QLatin1String("ReplyToType")).toString();
        const QString command = object.value(QLatin1String("ReplyToCommand")).toString();
        // The comparison is case-sensitive, so it relies on the server echoing type and command
        // exactly as sent.
        for (WebsocketReply *reply : qAsConst(m_pending)) {
            if (reply->number() != id || reply->type() != type || reply->command() != command)
                continue;
            // Changing the list invalidates the loop's iterators, so the loop must be left without
            // another step, as the return below does. Removing the request before completing it
            // means that slots called by complete() no longer find it pending.
            m_pending.removeOne(reply);
            const QJsonObject status = object.value(QLatin1String("Status")).toObject();
            reply->complete(ApiStatus(status.value(QLatin1String("Code")).toInt(-1),
                                      status.value(QLatin1String("Id")).toString(),
                                      status.value(QLatin1String("Msg")).toString()),
                            object.value(QLatin1String("Data")).toObject());
            return;
        }
        qCWarning(lcWebsocketClient, "Reply does not match to any request");
    }
}
