/*
 * Runs a node front as a child process and talks to it mostly through files in one temporary
 * folder. start() makes the certificates, writes a first scenario, launches the front and takes
 * its pid and ports from one JSON line; the addresses are built from those ports, so they are of
 * use only after it succeeded. The setters replace JSON files, and the record readers parse the
 * logs afresh at each call. Only held answers are counted and released over HTTP, on the plain
 * port.
 */
#include "testsupport/contentserver.h"

#include "testsupport/rawhttp.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <sys/types.h>

namespace ov::test {

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Written beside and renamed into place: the front reads these files at every request, and a
// file cut short for the moment of a rewrite would answer that request by an empty scenario.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    // A failed open or short write ends the chain before commit(), so the previous file stays in
    // place and the partial one is discarded.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

bool openssl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program could not be started; the merged channels
    // let the warning show whatever openssl printed.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))), process.readAll().constData());
        return false;
    }
    return true;
}

// A fresh P-256 key and a certificate request or, with -x509, a certificate.
QStringList newKey(const QString &key)
{
    // The list is left open at the end so that callers can append the output, the subject and the
    // extensions. -nodes leaves the key unencrypted, since nobody could enter a passphrase when
    // the server loads it.
    return {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
            QStringLiteral("-days"), QStringLiteral("2")};
}

// Clients that connect by address compare it with the IP entries of a certificate, not with its
// DNS names, so both kinds are listed.
const QString serverNames = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");

} // namespace

bool ContentServer::makeCertificates(Certificate certificate)
{
    const QString ca = m_dir.filePath(QStringLiteral("ca.pem"));
    const QString caKey = m_dir.filePath(QStringLiteral("ca.key"));
    const QString cert = m_dir.filePath(QStringLiteral("server.pem"));
    const QString key = m_dir.filePath(QStringLiteral("server.key"));
    // The CA is made for SelfSigned too, so caFile() exists either way; in that case it did not
    // issue the server certificate, and trusting it does not make that certificate acceptable.
    if (!openssl(newKey(caKey) << QStringLiteral("-x509") << QStringLiteral("-out") << ca << QStringLiteral("-subj")
                               << QStringLiteral("/CN=Content stand-in test CA") << QStringLiteral("-addext")
                               << QStringLiteral("basicConstraints=critical,CA:TRUE") << QStringLiteral("-addext")
                               << QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")))
        return false;
    if (certificate == Certificate::SelfSigned)
        return openssl(newKey(key) << QStringLiteral("-x509") << QStringLiteral("-out") << cert << QStringLiteral("-subj")
                                   << QStringLiteral("/CN=127.0.0.1") << QStringLiteral("-addext") << serverNames);
    const QString request = m_dir.filePath(QStringLiteral("server.csr"));
    const QString extensions = m_dir.filePath(QStringLiteral("server.ext"));
    // The names go into a file of their own because x509 -req does not by default take extensions
    // over from the request. The order is fixed: the last command reads both this file and the
    // request made just before it.
    return writeFile(extensions, serverNames.toLatin1() + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
           && openssl(newKey(key) << QStringLiteral("-out") << request << QStringLiteral("-subj") << QStringLiteral("/CN=127.0.0.1"))
           && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"), ca,
                       QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-out"), cert, QStringLiteral("-extfile"), extensions});
}

bool ContentServer::start(Certificate certificate)
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("files")) || !makeCertificates(certificate))
        return false;
    // Written before the launch, so that the front finds a scenario even for a request that comes
    // before the test sets one.
    setScenario("{\"mode\":\"soap\",\"results\":{}}");
    // Standard error goes to a file to keep standard output free for the ready line, and to have
    // something to show when the start fails.
    m_node.setStandardErrorFile(m_dir.filePath(QStringLiteral("front.log")));
    // No death signal: the front notices the end of this process by its
    // standard input closing, and then ends PHP and its workers as well.
    m_node.start(QStringLiteral("node"),
                 {QStringLiteral(OV_CONTENT_FRONT), m_dir.path(), QStringLiteral(OV_HEADEND_PEER),
                  QStringLiteral(OV_HEADEND_WSDL), QStringLiteral(OV_MAIL_WSDL), QStringLiteral(OV_FILE_STANDIN),
                  m_dir.filePath(QStringLiteral("server.pem")), m_dir.filePath(QStringLiteral("server.key"))});
    if (!m_node.waitForStarted())
        return false;
    QDeadlineTimer deadline(20000);
    // waitForReadyRead() can return with half a line, hence the loop until a whole one is there.
    // All rounds share the one deadline of 20 s, and a front that exits early ends the wait at
    // once because the call then returns false.
    while (!m_node.canReadLine()) {
        if (deadline.hasExpired() || !m_node.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            qWarning("content stand-in did not start: %s", readAll(m_dir.filePath(QStringLiteral("front.log"))).constData());
            return false;
        }
    }
    const QJsonObject ready = QJsonDocument::fromJson(m_node.readLine()).object();
    m_pid = ready.value(QStringLiteral("pid")).toVariant().toLongLong();
    m_port = quint16(ready.value(QStringLiteral("port")).toInt());
    m_tlsPort = quint16(ready.value(QStringLiteral("tlsPort")).toInt());
    // A line that is not JSON parses to an empty object, which leaves all three values at zero and
    // so counts as a failed start.
    return m_pid > 0 && m_port != 0 && m_tlsPort != 0;
}

void ContentServer::stop()
{
    if (m_node.state() == QProcess::NotRunning)
        return;
    // The signal goes to the pid the front announced. Without the check, a pid of 0 after a failed
    // start would make kill() signal the test's own process group; such a front gets no signal
    // here and, unless it ends by itself, is killed after the 10 s below.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGTERM);
    if (!m_node.waitForFinished(10000)) {
        m_node.kill();
        m_node.waitForFinished();
    }
}

QString ContentServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString ContentServer::tlsHostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_tlsPort);
}

QString ContentServer::url() const
{
    return QStringLiteral("http://") + hostAndPort();
}

QString ContentServer::tlsUrl() const
{
    return QStringLiteral("https://") + tlsHostAndPort();
}

QString ContentServer::endpoint() const
{
    return url() + QStringLiteral("/kw5/WebServices/HE/Headend.asmx");
}

QString ContentServer::tlsEndpoint() const
{
    return tlsUrl() + QStringLiteral("/kw5/WebServices/HE/Headend.asmx");
}

QString ContentServer::mailEndpoint() const
{
    return url() + QStringLiteral("/kw5/WebServices/MailServices/Common.asmx");
}

QString ContentServer::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString ContentServer::filesDir() const
{
    return m_dir.filePath(QStringLiteral("files"));
}

void ContentServer::setRawReplyFile(const QString &bodyFile, const QString &contentType)
{
    // This replaces the whole scenario, so whatever setScenario() had written before no longer
    // applies.
    setScenario(QJsonDocument(QJsonObject{{QStringLiteral("mode"), QStringLiteral("raw")},
                                          {QStringLiteral("status"), 200},
                                          {QStringLiteral("headers"),
                                           QJsonArray{QStringLiteral("Content-Type: ") + contentType}},
                                          {QStringLiteral("bodyFile"), bodyFile}})
                    .toJson());
}

void ContentServer::setScenario(const QByteArray &json)
{
    writeFile(m_dir.filePath(QStringLiteral("scenario.json")), json);
}

void ContentServer::setProxyCredentials(const QString &user, const QString &password)
{
    const QString path = m_dir.filePath(QStringLiteral("proxy.json"));
    // Authentication is switched off by the absence of the file, not by an empty user in it.
    if (user.isEmpty()) {
        QFile::remove(path);
        return;
    }
    writeFile(path, QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}})
                        .toJson(QJsonDocument::Compact));
}

void ContentServer::setRestAnswers(const QJsonObject &answers)
{
    writeFile(m_dir.filePath(QStringLiteral("rest.json")), QJsonDocument(answers).toJson(QJsonDocument::Compact));
}

QByteArray ContentServer::requests() const
{
    return readAll(m_dir.filePath(QStringLiteral("requests.log")));
}

QByteArray ContentServer::decoded() const
{
    return readAll(m_dir.filePath(QStringLiteral("decoded.log")));
}

QList<QJsonObject> ContentServer::decodedCalls(const QString &operation) const
{
    return decodedCallsIn(decoded(), operation);
}

QList<QJsonObject> ContentServer::decodedCallsIn(const QByteArray &decoded, const QString &operation)
{
    QList<QJsonObject> calls;
    // The space belongs to the prefix: without it, asking for GetActionList would also collect the
    // lines of GetActionListV2.
    const QByteArray prefix = operation.toLatin1() + ' ';
    for (const QByteArray &line : decoded.split('\n')) {
        // The rest of the line is the JSON array of arguments: CheckStatus [{"a":1}] gives
        // {"a":1}. A line that does not parse, such as one still being written, adds an empty
        // object rather than being left out.
        if (line.startsWith(prefix))
            calls.append(QJsonDocument::fromJson(line.mid(prefix.size())).array().at(0).toObject());
    }
    return calls;
}

QJsonArray ContentServer::asList(const QJsonValue &value)
{
    if (value.isArray())
        return value.toArray();
    // A lone object becomes a list of one, and an absent or null element an empty list, so callers
    // can loop without telling the cases apart.
    return value.isUndefined() || value.isNull() ? QJsonArray() : QJsonArray{value};
}

QList<QJsonObject> ContentServer::records(const QString &name) const
{
    QList<QJsonObject> out;
    for (const QByteArray &line : readAll(m_dir.filePath(name)).split('\n')) {
        // The newline after the last record leaves an empty piece behind, which must not turn into
        // an empty record.
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    }
    return out;
}

QList<QJsonObject> ContentServer::requestRecords() const
{
    return records(QStringLiteral("requests.jsonl"));
}

QList<QJsonObject> ContentServer::arrivalRecords() const
{
    return records(QStringLiteral("arrivals.jsonl"));
}

QByteArray ContentServer::frontLog() const
{
    return readAll(m_dir.filePath(QStringLiteral("front.jsonl")));
}

QList<QJsonObject> ContentServer::proxyRecords() const
{
    return records(QStringLiteral("proxy.jsonl"));
}

int ContentServer::releaseHeldRestAnswers()
{
    const RawHttpAnswer answer = rawHttp(QHostAddress::LocalHost, m_port, "POST", "/standin/release");
    bool isNumber = false;
    const int released = answer.body.toInt(&isNumber);
    // Status and number are both checked so that -1 stays distinct from 0, which means that the
    // front answered but held nothing.
    return answer.status == 200 && isNumber ? released : -1;
}

int ContentServer::heldSoapAnswers(const QString &operation) const
{
    // The operation is percent-encoded because it becomes part of the query string.
    const RawHttpAnswer answer =
        rawHttp(QHostAddress::LocalHost, m_port, "GET", "/standin/held?soap=" + QUrl::toPercentEncoding(operation));
    bool isNumber = false;
    const int held = answer.body.toInt(&isNumber);
    return answer.status == 200 && isNumber ? held : -1;
}

int ContentServer::releaseHeldSoapAnswers(const QString &operation)
{
    const RawHttpAnswer answer =
        rawHttp(QHostAddress::LocalHost, m_port, "POST", "/standin/release?soap=" + QUrl::toPercentEncoding(operation));
    bool isNumber = false;
    const int released = answer.body.toInt(&isNumber);
    return answer.status == 200 && isNumber ? released : -1;
}

QList<QJsonObject> ContentServer::restRecords() const
{
    return records(QStringLiteral("rest.jsonl"));
}

QList<QJsonObject> ContentServer::soapSignatureRecords() const
{
    return records(QStringLiteral("soapsig.jsonl"));
}

QList<QJsonObject> ContentServer::tlsRecords() const
{
    return records(QStringLiteral("tls.jsonl"));
}

QString ContentServer::requestPath(const QString &operation) const
{
    return m_dir.filePath(QStringLiteral("request-%1.xml").arg(operation));
}

int ContentServer::requestCount() const
{
    // Counting newlines rather than pieces leaves out a record whose end is not written yet; a
    // missing file counts as 0.
    return int(readAll(m_dir.filePath(QStringLiteral("requests.jsonl"))).count('\n'));
}

bool ContentServer::waitForRequest(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // count is what had been seen before the action, so take requestCount() first: with 3 seen,
    // waitForRequest(3) returns at the fourth. The count comes before the deadline check, so even
    // a timeout of 0 looks once.
    while (requestCount() <= count) {
        if (deadline.hasExpired())
            return false;
        // qWait() keeps the event loop running, which a client living in the test process may need
        // to send the very request waited for.
        QTest::qWait(20);
    }
    return true;
}

} // namespace ov::test
