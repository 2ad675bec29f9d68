#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// A small HTTP/1.1 server on one loopback address for web tests: each path
// answers with its status, extra header lines and body; every request's
// head is kept. With a certificate and key it speaks TLS. GUI thread.
class LoopbackHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray headers; // "Name: value\r\n" lines
        QByteArray body;
    };

    explicit LoopbackHttpServer(const QHostAddress &address, QObject *parent = nullptr);

    void setTls(const QSslCertificate &certificate, const QSslKey &key);
    void setReply(const QByteArray &path, const Reply &reply);
    // "http(s)://address:port" + path.
    QString url(const QByteArray &path) const;
    // The heads of the requests for the path, in order.
    QList<QByteArray> requestsFor(const QByteArray &path) const;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void answer(QIODevice *socket, QByteArray *buffer);

    QHostAddress m_address;
    QHash<QByteArray, Reply> m_replies;
    QList<QPair<QByteArray, QByteArray>> m_requests;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
