/*
 * Sends one numbered request as compact JSON and ends it through complete() with an answer or
 * abort() without one; both stop the timer, set the status and emit finished().
 */
#include "websocket/websocketreply.h"

#include <QJsonDocument>
#include <QWebSocket>

WebsocketReply::WebsocketReply(QWebSocket *socket, int number, const QString &type, const QString &command,
                               const QJsonObject &data, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_number(number)
    , m_type(type)
    , m_command(command)
    , m_data(data)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, &WebsocketReply::abort);
}

void WebsocketReply::send()
{
    // The QPointer turns null when the socket is destroyed, so a lost connection finishes the
    // request at once, inside send() itself: connect to finished() before calling it.
    if (!m_socket) {
        abort();
        return;
    }
    const QJsonObject request{{QStringLiteral("Id"), m_number},
                              {QStringLiteral("Type"), m_type},
                              {QStringLiteral("Command"), m_command},
                              {QStringLiteral("Data"), m_data}};
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    m_timer.start();
}

void WebsocketReply::abort()
{
    m_timer.stop();
    m_status = ApiStatus(0);
    emit finished();
}

void WebsocketReply::complete(const ApiStatus &status, const QJsonObject &data)
{
    m_timer.stop();
    m_status = status;
    m_answer = data;
    emit finished();
}
