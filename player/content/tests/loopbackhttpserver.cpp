/*
 * Serves prepared replies to the web requests of a test. Each connection is set up in
 * incomingConnection(), gets a buffer of its own and is answered in answer() whenever data
 * arrives; it stays open for more requests. Replies are looked up by path, without the query.
 */
#include "loopbackhttpserver.h"

#include <QSslSocket>
#include <QTcpSocket>

LoopbackHttpServer::LoopbackHttpServer(const QHostAddress &address, QObject *parent)
    : QTcpServer(parent), m_address(address)
{
    // Port 0 lets the system choose a free port; url() reads the chosen one.
    listen(address, 0);
}

void LoopbackHttpServer::setTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

void LoopbackHttpServer::setReply(const QByteArray &path, const Reply &reply)
{
    m_replies.insert(path, reply);
}

QString LoopbackHttpServer::url(const QByteArray &path) const
{
    return QStringLiteral("%1://%2:%3%4")
        .arg(m_key.isNull() ? QStringLiteral("http") : QStringLiteral("https"), m_address.toString())
        .arg(serverPort())
        .arg(QString::fromLatin1(path));
}

QList<QByteArray> LoopbackHttpServer::requestsFor(const QByteArray &path) const
{
    QList<QByteArray> heads;
    for (const auto &request : m_requests) {
        if (request.first == path)
            heads << request.second;
    }
    return heads;
}

void LoopbackHttpServer::incomingConnection(qintptr handle)
{
    QTcpSocket *socket = nullptr;
    // The key alone decides on TLS, here and in url(), so setTls() has to come before the first
    // connection and before url() is asked.
    if (m_key.isNull()) {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
    } else {
        auto *tls = new QSslSocket(this);
        tls->setSocketDescriptor(handle);
        tls->setLocalCertificate(m_certificate);
        tls->setPrivateKey(m_key);
        tls->startServerEncryption();
        socket = tls;
    }
    auto *buffer = new QByteArray;
    connect(socket, &QIODevice::readyRead, this, [this, socket, buffer] { answer(socket, buffer); });
    connect(socket, &QAbstractSocket::disconnected, this, [socket, buffer] {
        delete buffer;
        socket->deleteLater();
    });
}

void LoopbackHttpServer::answer(QIODevice *socket, QByteArray *buffer)
{
    buffer->append(socket->readAll());
    int end;
    // A read may bring half a head or several heads. An unfinished one stays in the buffer for the
    // next read, and complete ones are answered in turn.
    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = buffer->left(end);
        buffer->remove(0, end + 4);
        // "GET /a?x=1 HTTP/1.1" gives "/a", so the reply set for "/a" serves it with any query.
        const QByteArray path = head.split(' ').value(1).split('?').value(0);
        m_requests.append({path, head});
        const bool known = m_replies.contains(path);
        const Reply reply = known ? m_replies.value(path) : Reply{404, QByteArray(), QByteArray("not here")};
        QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        if (!reply.headers.contains("Content-Type"))
            response += "Content-Type: text/html; charset=utf-8\r\n";
        // The connection is not closed after a reply, so the client needs the length to find the
        // end of the body.
        response += reply.headers + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
        socket->write(response);
    }
}
