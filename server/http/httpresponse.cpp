#include "http/httpresponse.h"

#include <civetweb.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace {

// What a peer's text may not carry into the head: CR, LF and the other
// control characters.
QByteArray headSafe(const QByteArray &text)
{
    const auto unsafe = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    // Nearly every text is safe as it stands: it is shared, not copied.
    if (std::none_of(text.cbegin(), text.cend(), unsafe))
        return text;
    QByteArray safe;
    safe.reserve(text.size());
    for (const char c : text) {
        if (!unsafe(c))
            safe.append(c);
    }
    return safe;
}

} // namespace

HttpResponse::HttpResponse(mg_connection *connection, const QByteArray &version, const QByteArray &method)
    : m_connection(connection)
    , m_version(version == "1.0" ? QByteArrayLiteral("1.0") : QByteArrayLiteral("1.1"))
    , m_headOnly(method == "HEAD")
{
}

void HttpResponse::setStatus(int code, const QByteArray &reason)
{
    m_statusCode = code;
    m_reason = headSafe(reason);
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    QByteArray cleanName = headSafe(name);
    if (cleanName.contains(':'))
        cleanName.replace(':', QByteArray());
    for (auto &header : m_headers) {
        if (header.first.compare(cleanName, Qt::CaseInsensitive) == 0) {
            header.second = headSafe(value);
            return;
        }
    }
    m_headers.append({cleanName, headSafe(value)});
}

void HttpResponse::setHeader(const QByteArray &name, int value)
{
    setHeader(name, QByteArray::number(value));
}

QByteArray HttpResponse::getHeader(const QByteArray &name) const
{
    for (const auto &header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

bool HttpResponse::send(const char *data, qint64 size)
{
    return size <= 0 || mg_write(m_connection, data, size_t(size)) == size;
}

bool HttpResponse::sendJoined(const QByteArray &head, const char *body, qint64 size)
{
    // The body lands at the same place within a cache line as it lies in
    // its source: some processors copy many times slower between different
    // places (a 100 KiB copy measured 3 us aligned, up to 60 us not).
    constexpr quintptr kLine = 64;
    QByteArray joined(int(head.size() + size + qint64(kLine)), Qt::Uninitialized);
    const quintptr bodyAt = quintptr(joined.constData()) + quintptr(head.size());
    char *start = joined.data() + ((quintptr(body) - bodyAt) & (kLine - 1));
    std::memcpy(start, head.constData(), size_t(head.size()));
    if (size > 0)
        std::memcpy(start + head.size(), body, size_t(size));
    return send(start, head.size() + size);
}

QByteArray HttpResponse::head(bool lastPart, qint64 size)
{
    m_headersSent = true;
    if (getHeader(QByteArrayLiteral("Content-Length")).isNull()) {
        if (lastPart)
            setHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(size));
        else if (m_version == "1.1")
            m_chunked = true;
        else
            m_close = true;
    }
    if (m_chunked)
        setHeader(QByteArrayLiteral("Transfer-Encoding"), QByteArrayLiteral("chunked"));
    if (m_close) {
        setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
        mg_disable_keep_alive(m_connection);
    }
    bool numeric = false;
    const qint64 declared = getHeader(QByteArrayLiteral("Content-Length")).toLongLong(&numeric);
    m_declaredLength = numeric && !m_chunked ? declared : -1;
    const QByteArray status = QByteArray::number(m_statusCode);
    int length = 5 + m_version.size() + 1 + status.size() + 1 + m_reason.size() + 2 + 2;
    for (const auto &header : qAsConst(m_headers))
        length += header.first.size() + 2 + header.second.size() + 2;
    QByteArray head;
    head.reserve(length);
    head.append("HTTP/").append(m_version).append(' ').append(status).append(' ').append(m_reason).append("\r\n");
    for (const auto &header : qAsConst(m_headers))
        head.append(header.first).append(": ").append(header.second).append("\r\n");
    head.append("\r\n");
    return head;
}

bool HttpResponse::write(const QByteArray &data, bool lastPart)
{
    return writeBytes(data.constData(), data.size(), lastPart);
}

bool HttpResponse::writeFileBody(const QByteArray &path)
{
    if (m_sentLastPart || m_headersSent)
        return false;
    const QByteArray first = head(true, 0);
    m_sentLastPart = true;
    if (send(first.constData(), first.size())
        && (m_headOnly || mg_send_file_body(m_connection, path.constData()) >= 0)) {
        // civetweb sends the file's size at its own look, which need not be
        // the one the head declared.
        struct stat status;
        endWhenBodyDiffers(::stat(path.constData(), &status) == 0 ? qint64(status.st_size) : -1);
        return true;
    }
    mg_disable_keep_alive(m_connection);
    return false;
}

void HttpResponse::endWhenBodyDiffers(qint64 bodySize)
{
    if (m_declaredLength >= 0 && bodySize != m_declaredLength)
        mg_disable_keep_alive(m_connection);
}

bool HttpResponse::writeBytes(const char *data, qint64 size, bool lastPart)
{
    return writeAfter(QByteArray(), data, size, lastPart, nullptr);
}

bool HttpResponse::writeBehindHead(const char *data, qint64 size, const QByteArray &kept, QByteArray *sentHead)
{
    return writeAfter(kept, data, size, true, sentHead);
}

bool HttpResponse::writeAfter(const QByteArray &kept, const char *data, qint64 size, bool lastPart,
                              QByteArray *sentHead)
{
    // A small part goes out with the head in one send, and so does a whole
    // body up to the larger size: a send of its own costs the kernel a
    // segment of its own through the stack and wakes the peer once more,
    // which costs more than copying the body behind the head (a cached
    // 100 KiB file: about a tenth of a request's time). The first piece of
    // a streamed answer is not copied: a hundred answers streaming at once
    // would each hold a joined copy of theirs.
    constexpr qint64 kJoinedPart = 16384;
    constexpr qint64 kJoinedBody = 131072;
    if (m_sentLastPart)
        return false;
    m_bodyWritten += qMax<qint64>(size, 0);
    const bool withHead = !m_headersSent;
    QByteArray first = withHead ? head(lastPart, size) : QByteArray();
    if (lastPart)
        endWhenBodyDiffers(m_bodyWritten);
    if (withHead && !m_chunked && !m_headOnly) {
        if (sentHead)
            *sentHead = first;
        if (!kept.isEmpty() && kept.constData() + kept.size() == data && kept == first) {
            m_sentLastPart = lastPart;
            return send(kept.constData(), kept.size() + size);
        }
    }
    if (withHead) {
        if (!m_chunked && !m_headOnly && (size <= kJoinedPart || (lastPart && size <= kJoinedBody))) {
            m_sentLastPart = lastPart;
            return sendJoined(first, data, qMax<qint64>(size, 0));
        }
        if (!send(first.constData(), first.size()))
            return false;
    }
    m_sentLastPart = lastPart;
    if (m_headOnly)
        return true;
    if (!m_chunked)
        return send(data, size);
    // An empty chunk would end the answer early.
    if (size > 0 && mg_send_chunk(m_connection, data, static_cast<unsigned int>(size)) < 0)
        return false;
    return !lastPart || mg_send_chunk(m_connection, "", 0) >= 0;
}
