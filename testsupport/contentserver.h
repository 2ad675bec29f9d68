#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ov::test {

// A stand-in for the content-management server on 127.0.0.1: the Headend
// and mail SOAP services on PHP's own SOAP stack (an independent implementation of the
// protocol), scripted by a scenario file that is re-read on every request:
//   {"mode": "soap", "results": {"CheckStatus": {"CheckStatusResult": true}}}
//   {"mode": "soap", "fault": ["Receiver", "boom"]}
//   {"mode": "raw", "status": 500, "body": "..."}
//   {"mode": "stall"}                       (answers nothing for two seconds)
//   {"mode": "soap", "body": "<OpResponse ...>"}
// The server is one process, ended by the kernel with the test process: a
// stalled answer holds up the next request.
class ContentServer
{
public:
    ContentServer() = default;
    ~ContentServer() { stop(); }
    ContentServer(const ContentServer &) = delete;
    ContentServer &operator=(const ContentServer &) = delete;

    bool start();
    void stop();

    // "127.0.0.1:<port>": the value of the setting SERVER that reaches it.
    QString hostAndPort() const;
    QString url() const;
    QString endpoint() const;
    // The mail service, answered from soap/mailservice.wsdl with the same scenario.
    QString mailEndpoint() const;

    void setScenario(const QByteArray &json);
    // Content-Type and body of every request so far, blank-line separated.
    QByteArray requests() const;
    // What PHP decoded of each call: "<Operation> <JSON arguments>" lines.
    QByteArray decoded() const;
    // One record per request: path, contentType, timeMs, body.
    QList<QJsonObject> requestRecords() const;
    // The last request of that operation, kept apart per operation so that a late request of an
    // earlier case never stands in for the one a case looks at.
    QString requestPath(const QString &operation) const;
    // Waits until the server has seen more than `count` requests.
    bool waitForRequest(int count, int timeoutMs = 10000) const;
    int requestCount() const;

private:
    QTemporaryDir m_dir;
    QProcess m_php;
    quint16 m_port = 0;
};

} // namespace ov::test
