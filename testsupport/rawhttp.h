#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>

namespace ov::test {

// One answer of rawHttp(): status 0 when nothing (or no head) came back.
struct RawHttpAnswer
{
    int status = 0;
    QByteArray reason; // the status line's reason phrase
    QMap<QByteArray, QByteArray> headers; // names lower-case
    QByteArray body; // as sent (not de-chunked)
};

// One request over a raw socket with "Connection: close", so that the path
// reaches the server exactly as written (a client library would clean up
// its dot segments). Blocks until the server closes (at most about 10 s of
// silence).
RawHttpAnswer rawHttp(const QHostAddress &address, quint16 port, const QByteArray &method, const QByteArray &path,
                      const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QByteArray &body = QByteArray());

// Raw request bytes (several requests in a row, say) sent on one
// connection, and everything that comes back until the server ends it;
// closed is false when it did not within a minute.
QByteArray rawHttpExchange(const QHostAddress &address, quint16 port, const QByteArray &requests, bool *closed);

} // namespace ov::test
