#include "testsupport/contentserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace ov::test {

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

bool ContentServer::start()
{
    QTcpServer probe;  // an ephemeral port for the server
    if (!probe.listen(QHostAddress::LocalHost))
        return false;
    m_port = probe.serverPort();
    probe.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OV_PEER_DIR"), m_dir.path());
    env.insert(QStringLiteral("OV_PEER_WSDL"), QStringLiteral(OV_HEADEND_WSDL));
    env.insert(QStringLiteral("OV_PEER_MAIL_WSDL"), QStringLiteral(OV_MAIL_WSDL));
    m_php.setProcessEnvironment(env);
    m_php.setStandardOutputFile(QProcess::nullDevice());
    m_php.setStandardErrorFile(QProcess::nullDevice());  // its access log
    setScenario("{\"mode\":\"soap\",\"results\":{}}");
    // One process (no workers), which the kernel ends when the test process ends, however it ends.
    m_php.start(QStringLiteral("setpriv"),
                {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("php"), QStringLiteral("-d"),
                 QStringLiteral("soap.wsdl_cache_enabled=0"), QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                 QStringLiteral(OV_HEADEND_PEER)});
    if (!m_php.waitForStarted())
        return false;
    for (int i = 0; i < 200; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_port);
        if (s.waitForConnected(50))
            return true;
        QTest::qWait(25);
    }
    return false;
}

void ContentServer::stop()
{
    if (m_php.state() == QProcess::NotRunning)
        return;
    m_php.kill();
    m_php.waitForFinished();
}

QString ContentServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString ContentServer::url() const
{
    return QStringLiteral("http://") + hostAndPort();
}

QString ContentServer::endpoint() const
{
    return url() + QStringLiteral("/kw5/WebServices/HE/Headend.asmx");
}

QString ContentServer::mailEndpoint() const
{
    return url() + QStringLiteral("/kw5/WebServices/MailServices/Common.asmx");
}

void ContentServer::setScenario(const QByteArray &json)
{
    QFile f(m_dir.filePath(QStringLiteral("scenario.json")));
    if (f.open(QIODevice::WriteOnly))
        f.write(json);
}

QByteArray ContentServer::requests() const
{
    return readAll(m_dir.filePath(QStringLiteral("requests.log")));
}

QByteArray ContentServer::decoded() const
{
    return readAll(m_dir.filePath(QStringLiteral("decoded.log")));
}

QList<QJsonObject> ContentServer::requestRecords() const
{
    QList<QJsonObject> records;
    for (const QByteArray &line : readAll(m_dir.filePath(QStringLiteral("requests.jsonl"))).split('\n')) {
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

QString ContentServer::requestPath(const QString &operation) const
{
    return m_dir.filePath(QStringLiteral("request-%1.xml").arg(operation));
}

int ContentServer::requestCount() const
{
    return int(readAll(m_dir.filePath(QStringLiteral("requests.jsonl"))).count('\n'));
}

bool ContentServer::waitForRequest(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() <= count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace ov::test
