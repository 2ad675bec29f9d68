/*
 * Speaks HTTP over a plain blocking socket, so that tests decide the bytes sent. rawHttp builds
 * one request, reads until the server closes and takes the answer apart into status, reason,
 * headers and body. rawHttpExchange sends the caller's bytes unchanged and returns the reply
 * unparsed, with a flag for whether the server closed.
 */
#include "testsupport/rawhttp.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace ov::test {

RawHttpAnswer rawHttp(const QHostAddress &address, quint16 port, const QByteArray &method, const QByteArray &path,
                      const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray request =
        method + ' ' + path + " HTTP/1.1\r\nHost: " + address.toString().toLatin1() + "\r\nConnection: close\r\n";
    for (const auto &header : headers)
        request += header.first + ": " + header.second + "\r\n";
    if (!body.isEmpty())
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray data;
    // Bytes can still be buffered after the server has closed, so the state alone does not end the
    // loop. The 10 s limit applies to each wait, not to the whole answer.
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable()) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(10000))
            break;
        data += socket.readAll();
    }
    data += socket.readAll();
    RawHttpAnswer answer;
    const int split = data.indexOf("\r\n\r\n");
    if (split < 0)
        return answer;
    const QList<QByteArray> lines = data.left(split).split('\n');
    // "HTTP/1.1 404 Not Found" gives 404 here and, from the third word on, the reason "Not Found";
    // value() makes a missing word read as 0.
    answer.status = lines.value(0).split(' ').value(1).toInt();
    QByteArray statusLine = lines.value(0);
    if (statusLine.endsWith('\r'))
        statusLine.chop(1);
    answer.reason = statusLine.split(' ').mid(2).join(' ');
    // A header sent twice keeps its last value, since insert replaces the earlier one.
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        answer.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    answer.body = data.mid(split + 4);
    return answer;
}

QByteArray rawHttpExchange(const QHostAddress &address, quint16 port, const QByteArray &requests, bool *closed)
{
    *closed = false;
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(requests);
    QByteArray data;
    QDeadlineTimer deadline(60000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // The lower bound of 1 ms covers a deadline that runs out between the loop's test and this
        // call.
        if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            data += socket.readAll();
    }
    *closed = socket.state() != QAbstractSocket::ConnectedState;
    return data + socket.readAll();
}

} // namespace ov::test
