#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMultiMap>

// One request as the handlers see it. Header names are lower-case; the path
// is percent-decoded without the query ("%2e%2e" stays "..", "+" stays "+");
// the parameters are the query's, then those of a form-urlencoded body, in
// request order ("+" is a blank there). The body is always the raw bytes.
class HttpRequest
{
public:
    HttpRequest() = default;

    QByteArray getMethod() const { return m_method; }
    QByteArray getPath() const { return m_path; }
    // The target as it came, path and query undecoded.
    QByteArray getRawPath() const { return m_rawPath; }
    QByteArray getVersion() const { return m_version; }
    QHostAddress getPeerAddress() const { return m_peerAddress; }

    // The first value of the header; name in any case.
    QByteArray getHeader(const QByteArray &name) const;
    QList<QByteArray> getHeaders(const QByteArray &name) const;
    const QMultiMap<QByteArray, QByteArray> &getHeaderMap() const { return m_headers; }

    // The first value of the parameter.
    QByteArray getParameter(const QByteArray &name) const;
    QList<QByteArray> getParameters(const QByteArray &name) const;
    // Each name with its values in request order.
    const QMultiMap<QByteArray, QByteArray> &getParameterMap() const { return m_parameters; }
    // Names and values in request order.
    const QList<QPair<QByteArray, QByteArray>> &parameterList() const { return m_parameterList; }

    QByteArray getBody() const { return m_body; }

    // Percent-decodes a path: false for a bad escape or a NUL, encoded or not.
    static bool decodePath(const QByteArray &raw, QByteArray *decoded);
    // Splits "a=1&b=2" into names and values, "+" a blank, escapes decoded
    // (a bad escape is kept as it stands).
    static QList<QPair<QByteArray, QByteArray>> parseParameters(const QByteArray &text);

private:
    friend class HttpListener;

    void setHeader(const QByteArray &name, const QByteArray &value);
    void addParameters(const QByteArray &text);

    QByteArray m_method;
    QByteArray m_path;
    QByteArray m_rawPath;
    QByteArray m_version;
    QHostAddress m_peerAddress;
    QMultiMap<QByteArray, QByteArray> m_headers;
    QMultiMap<QByteArray, QByteArray> m_parameters;
    QList<QPair<QByteArray, QByteArray>> m_parameterList;
    QByteArray m_body;
};
