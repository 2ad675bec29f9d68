#pragma once

#include "core/apistatus.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWebSocket;

// One request of a WebsocketClient and, once it finished, its answer: the
// status (200 until answered; 0 "NO_REPLY" when no answer came in time or
// there was no connection) and the answer's data.
class WebsocketReply : public QObject
{
    Q_OBJECT

public:
    WebsocketReply(QWebSocket *socket, int number, const QString &type, const QString &command, const QJsonObject &data,
                   int timeoutMs, QObject *parent);

    int number() const { return m_number; }
    QString type() const { return m_type; }
    QString command() const { return m_command; }
    ApiStatus status() const { return m_status; }
    QJsonObject data() const { return m_answer; }

    // The answer arrived (called by the client).
    void complete(const ApiStatus &status, const QJsonObject &data);

public slots:
    void send();
    void abort();

signals:
    void finished();

private:
    QPointer<QWebSocket> m_socket;
    int m_number;
    QString m_type;
    QString m_command;
    QJsonObject m_data;
    ApiStatus m_status{200};
    QJsonObject m_answer;
    QTimer m_timer;
};
