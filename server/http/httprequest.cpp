/*
 * Looks up a request's headers and parameters by name and decodes the path and parameter text they
 * come with. Query or form text runs through parseParameters() into addParameters(), which stores
 * each pair twice: in a map for lookup by name and in a list for the order across names. Header
 * names are lowered on storing and on lookup, so both sides must change together.
 */
#include "http/httprequest.h"

#include <algorithm>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// QMultiMap::values() gives the newest value first; requests list theirs
// in the order they came.
QList<QByteArray> inOrder(const QMultiMap<QByteArray, QByteArray> &map, const QByteArray &key)
{
    QList<QByteArray> values = map.values(key);
    std::reverse(values.begin(), values.end());
    return values;
}

} // namespace

QByteArray HttpRequest::getHeader(const QByteArray &name) const
{
    // An absent header gives a null array here, not an out-of-range access.
    return getHeaders(name).value(0);
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray &name) const
{
    return inOrder(m_headers, name.toLower());
}

QByteArray HttpRequest::getParameter(const QByteArray &name) const
{
    return getParameters(name).value(0);
}

QList<QByteArray> HttpRequest::getParameters(const QByteArray &name) const
{
    return inOrder(m_parameters, name);
}

bool HttpRequest::decodePath(const QByteArray &raw, QByteArray *decoded)
{
    // Collected apart, so *decoded stays untouched when the path is refused.
    QByteArray out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\0')
            return false;
        if (c != '%') {
            out.append(c);
            continue;
        }
        // A '%' too near the end fails like a bad digit; "%2e" gives 2 * 16 + 14 = 46, a dot.
        const int high = i + 1 < raw.size() ? hexValue(raw.at(i + 1)) : -1;
        const int low = i + 2 < raw.size() ? hexValue(raw.at(i + 2)) : -1;
        if (high < 0 || low < 0)
            return false;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0')
            return false;
        out.append(byte);
        // Decoded bytes are not looked at again: "%2541" becomes "%41".
        i += 2;
    }
    *decoded = out;
    return true;
}

QList<QPair<QByteArray, QByteArray>> HttpRequest::parseParameters(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> result;
    for (QByteArray part : text.split('&')) {
        if (part.isEmpty())
            continue;
        // Before the escapes are decoded, so that "%2B" still yields a plus.
        part.replace('+', ' ');
        // Only the first '=' splits: "a=b=c" is "a" with "b=c".
        const int equals = part.indexOf('=');
        const QByteArray name = equals < 0 ? part : part.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : part.mid(equals + 1);
        result.append({QByteArray::fromPercentEncoding(name), QByteArray::fromPercentEncoding(value)});
    }
    return result;
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    m_headers.insert(name.toLower(), value);
}

void HttpRequest::addParameters(const QByteArray &text)
{
    for (const auto &parameter : parseParameters(text)) {
        m_parameters.insert(parameter.first, parameter.second);
        m_parameterList.append(parameter);
    }
}
