#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ov::test {

// A stand-in for the content-management server on 127.0.0.1: a front in node
// (testsupport/contentserver/standin.js) on a plain and a TLS port, which
//   - passes the Headend and mail SOAP services to PHP's own SOAP stack (an
//     independent implementation of the protocol), scripted by a scenario
//     file that is re-read on every request:
//       {"mode": "soap", "results": {"CheckStatus": {"CheckStatusResult": true}}}
//       {"mode": "soap", "fault": ["Receiver", "boom"]}
//       {"mode": "raw", "status": 500, "body": "..."}
//       {"mode": "stall"}                       (answers nothing for two seconds)
//       {"mode": "soap", "body": "<OpResponse ...>"}
//       {"mode": "hang"}                        (answers after a minute)
//       "delayMs": 300                          (any mode: waits first)
//       "holdOperations": ["GetUpdates"]        (the answers of these operations wait in the
//                                               front until releaseHeldSoapAnswers says)
//       "trickleMs": 3000                       (the front sends a SOAP answer in 20 pieces
//                                               over that long)
//       "operations": {"CheckStatus": {"mode": "raw", "status": 500}}
//       "when": {"SendSpotCounts": [{"contains": "2019-12-09", "result": {...}}]}
//                                               (this result for a request holding the text)
//       "actionList": [{"Action": 7, "Token": 1}] (GetActionListV2 answers the entries that
//                                               CommitActionListItem has not confirmed yet
//                                               for the asking box id)
//                                               (one operation's own answer)
//   - answers the REST interface from setRestAnswers, keeps the key posted to
//     "/api/box/publicKey" and records whether each X-CvSignature verifies;
//   - serves filesDir() through the downloads' file stand-in
//     (testsupport/contentserver/file_standin.py): "/files/NAME" with ranges,
//     "/norange/", "/always416/", "/stall/", "/slow/", "/redirect/",
//     "/error/", "/huge";
//   - is an HTTP proxy to itself (absolute URIs and CONNECT), with Basic
//     proxy authentication once setProxyCredentials named a user.
// The TLS port shows a certificate for 127.0.0.1 and localhost issued by a
// test CA made for this server (caFile()), or a self-signed one.
// The front ends itself and PHP when the test process ends, however it ends.
class ContentServer
{
public:
    enum class Certificate { FromTestCa, SelfSigned };

    ContentServer() = default;
    ~ContentServer() { stop(); }
    ContentServer(const ContentServer &) = delete;
    ContentServer &operator=(const ContentServer &) = delete;

    bool start(Certificate certificate = Certificate::FromTestCa);
    void stop();

    // "127.0.0.1:<port>": the value of the setting SERVER that reaches it.
    QString hostAndPort() const;
    QString tlsHostAndPort() const;
    QString url() const;
    QString tlsUrl() const;
    QString endpoint() const;
    QString tlsEndpoint() const;
    // The mail service, answered from soap/mailservice.wsdl with the same scenario.
    QString mailEndpoint() const;
    // The PEM file of the CA that issued the TLS certificate.
    QString caFile() const;
    // What "/files/<name>" and the other file behaviours serve.
    QString filesDir() const;
    qint64 pid() const { return m_pid; }

    void setScenario(const QByteArray &json);
    // A 200 answer of the bytes of bodyFile (read on every request) as the given Content-Type.
    void setRawReplyFile(const QString &bodyFile, const QString &contentType);
    // Content-Type and body of every request so far, blank-line separated.
    QByteArray requests() const;
    // What PHP decoded of each call: "<Operation> <JSON arguments>" lines.
    QByteArray decoded() const;
    // The request object (the first argument) of every decoded call of
    // `operation`, oldest first.
    QList<QJsonObject> decodedCalls(const QString &operation) const;
    // The same from the text of a decoded log (the stand-in's decoded.log).
    static QList<QJsonObject> decodedCallsIn(const QByteArray &decoded, const QString &operation);
    // A repeated element as a list: PHP gives a single one as the object
    // itself, none as nothing.
    static QJsonArray asList(const QJsonValue &value);
    // One record per request: path, contentType, timeMs, cookie (the Cookie header), body.
    QList<QJsonObject> requestRecords() const;
    // One record per SOAP request as the front takes it in, before a PHP worker does: path,
    // scenarioFile (the copy of the scenario it will be answered by).
    QList<QJsonObject> arrivalRecords() const;
    // Two JSON lines per request the front took in: event "in" (method, path, timeMs) and event
    // "out" once its answer ended or its connection closed (also tookMs, status, finished).
    QByteArray frontLog() const;
    // The last request of that operation, kept apart per operation so that a late request of an
    // earlier case never stands in for the one a case looks at.
    QString requestPath(const QString &operation) const;
    // Waits until the server has seen more than `count` requests.
    bool waitForRequest(int count, int timeoutMs = 10000) const;
    int requestCount() const;

    // An empty user asks for no proxy authentication.
    void setProxyCredentials(const QString &user, const QString &password);
    // One record per proxied request: kind ("absolute" or "connect"), target,
    // proxyAuthorization (as sent), accepted.
    QList<QJsonObject> proxyRecords() const;

    // REST answers by "<METHOD> <route>", "<route>" or "*", the route after
    // "/kw5/WebServices/HE/api" ("/box/publicKey"):
    //   {"GET /box/numberofscreens": {"status": 200, "body": "3"}, "*": {"stall": true}}
    //   ("delayMs": 1500 in an answer sends it that much later, "hold": true when
    //   releaseHeldRestAnswers() says)
    // or {"upstream": "http://127.0.0.1:<port>"}: another REST peer (Prism) answers "/api/...".
    void setRestAnswers(const QJsonObject &answers);
    // Sends the held answers of the requests so far; how many they were, -1
    // when the stand-in did not answer.
    int releaseHeldRestAnswers();
    // The SOAP answers of an operation that "holdOperations" holds: how many wait, and sends
    // them (how many they were); -1 when the stand-in did not answer.
    int heldSoapAnswers(const QString &operation) const;
    int releaseHeldSoapAnswers(const QString &operation);
    // One record per REST request: method, path, headers (lower-case names),
    // body, signatureValid (true, false, or null without key or signature),
    // keyRegistered (for a key posted to "/api/box/publicKey").
    QList<QJsonObject> restRecords() const;
    // One record per SOAP request that carries a time stamp and a signature:
    // operation, timestamp, signatureValid (against the key registered over
    // REST; null before one is).
    QList<QJsonObject> soapSignatureRecords() const;
    // One record per request on the TLS port: path, protocol ("TLSv1.2").
    QList<QJsonObject> tlsRecords() const;

private:
    bool makeCertificates(Certificate certificate);
    QList<QJsonObject> records(const QString &name) const;

    QTemporaryDir m_dir;
    QProcess m_node;
    qint64 m_pid = 0;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};

} // namespace ov::test
