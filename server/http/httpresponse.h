#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

struct mg_connection;

// The answer to one request. The status line and the headers go out with
// the first write(); a single last part gets a Content-Length, other answers
// are sent chunked (HTTP/1.1) or end with the connection (HTTP/1.0), unless
// the handler set Content-Length itself. An answer whose body does not come
// to the Content-Length its head gave (a file that shrank or grew while it
// was sent) ends its connection: the peer then sees it cut, instead of
// reading the next answer's bytes as the rest of this one. Reasons and header
// values lose CR, LF and other control characters, so nothing a handler
// passes on can add a header. The answer to a HEAD request goes out as its
// head alone, with the headers the same GET would get. Used on the request's
// worker thread only.
class HttpResponse
{
public:
    // Default 200 "OK".
    void setStatus(int code, const QByteArray &reason);
    int getStatusCode() const { return m_statusCode; }
    QByteArray getStatusText() const { return m_reason; }

    // Replaces a header of that name (names compare ignoring case).
    void setHeader(const QByteArray &name, const QByteArray &value);
    void setHeader(const QByteArray &name, int value);
    QByteArray getHeader(const QByteArray &name) const;
    const QList<QPair<QByteArray, QByteArray>> &getHeaders() const { return m_headers; }

    // False when the peer is gone.
    bool write(const QByteArray &data, bool lastPart = false);
    // The same from bytes the caller keeps alive for the call (no copy).
    bool writeBytes(const char *data, qint64 size, bool lastPart = false);
    // The whole body as the last part, where kept (bytes, not a copy) lies
    // right before data: when kept is this answer's head, head and body go
    // out as one piece from there. sentHead is given the head sent when it
    // went out with the body of a GET, as one that may be kept so.
    bool writeBehindHead(const char *data, qint64 size, const QByteArray &kept, QByteArray *sentHead);
    void flush() {}
    // The whole body from the file at path, sent by the kernel (sendfile)
    // without passing through this process; the handler set Content-Length
    // to the file's size. The path must stay openable: a link of
    // /proc/self/fd names the file the caller opened and checked, whatever
    // its name leads to meanwhile. False when the peer is gone or the file
    // could not be opened (the head has gone out then: the connection ends);
    // a file whose size is no longer Content-Length ends it too.
    bool writeFileBody(const QByteArray &path);
    bool hasSentLastPart() const { return m_sentLastPart; }
    bool headersSent() const { return m_headersSent; }

    // Lets the connection end after this answer.
    void closeConnection() { m_close = true; }

private:
    friend class HttpListener;
    HttpResponse(mg_connection *connection, const QByteArray &version, const QByteArray &method);

    QByteArray head(bool lastPart, qint64 size);
    bool send(const char *data, qint64 size);
    // The head and the body in one send.
    bool sendJoined(const QByteArray &head, const char *body, qint64 size);
    bool writeAfter(const QByteArray &kept, const char *data, qint64 size, bool lastPart, QByteArray *sentHead);
    // Ends the connection after this answer when its body was not the
    // length the head declared.
    void endWhenBodyDiffers(qint64 bodySize);

    mg_connection *m_connection = nullptr;
    QByteArray m_version;
    int m_statusCode = 200;
    QByteArray m_reason = QByteArrayLiteral("OK");
    QList<QPair<QByteArray, QByteArray>> m_headers;
    bool m_headersSent = false;
    bool m_sentLastPart = false;
    bool m_chunked = false;
    bool m_close = false;
    const bool m_headOnly;
    // Content-Length as the head sent it (-1 without one), and the body
    // bytes written since.
    qint64 m_declaredLength = -1;
    qint64 m_bodyWritten = 0;
};
