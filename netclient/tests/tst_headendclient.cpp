// The Headend client against the content-server stand-in on 127.0.0.1.
#include "testsupport/testmain.h"

#include "base/version.h"
#include "netclient/catrust.h"
#include "netclient/filedownloader.h"
#include "netclient/headendclient.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "testsupport/stdoutcapture.h"

#include <QElapsedTimer>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <limits>

#include <memory>

namespace {

const QByteArray statusTrue = "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}";
const QByteArray fault = "{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}";

QByteArray initAnswer(const char *result)
{
    return QByteArray("{\"mode\":\"soap\",\"results\":{\"InitBoxWithResult\":{\"InitBoxWithResultResult\":{\"Result\":\"")
           + result + "\"}}}}";
}

// A loopback port that nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestHeadendClient : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    ov::test::ContentServer m_selfSigned;
    Config *m_config = nullptr;

    std::unique_ptr<HeadendClient> clientFromSettings(const QString &endpoint)
    {
        return std::make_unique<HeadendClient>(endpoint, m_config);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_selfSigned.start(ov::test::ContentServer::Certificate::SelfSigned));
        // The system store does not know the stand-in's CA; this process trusts it besides.
        QVERIFY(CaTrust::addCaFileForTesting(m_server.caFile()));
        Config::setProgram(QStringLiteral("Downlink"), QStringLiteral("ovDownlink"));
        m_config = Config::instance();
        m_config->setLocalValue(BOXID, QStringLiteral("BOX-0001"));
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    void init()
    {
        m_config->setLocalValue(PROXY, QString());
        m_config->setLocalValue(PROXY_USER, QString());
        m_config->setLocalValue(PROXY_PASS, QString());
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
    }

    void proxySetting_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("proxied");
        QTest::newRow("host-and-port") << QStringLiteral("front") << true;
        QTest::newRow("bare-host") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("two-colons") << QStringLiteral("a:1:2") << false;
    }

    // The server is named by a closed port: only a proxy that forwards to
    // the stand-in gets an answer.
    void proxySetting()
    {
        QFETCH(QString, proxy);
        QFETCH(bool, proxied);
        if (proxy == QLatin1String("front"))
            proxy = m_server.hostAndPort();
        m_config->setLocalValue(PROXY, proxy);
        m_server.setScenario(statusTrue);
        const QString endpoint = QStringLiteral("http://127.0.0.1:%1/kw5/WebServices/HE/Headend.asmx").arg(closedPort());
        auto client = clientFromSettings(endpoint);
        const QNetworkProxy app = QNetworkProxy::applicationProxy();
        if (proxied) {
            QCOMPARE(app.type(), QNetworkProxy::HttpProxy);
            QCOMPARE(QStringLiteral("%1:%2").arg(app.hostName()).arg(app.port()), m_server.hostAndPort());
        } else {
            QVERIFY(app.type() != QNetworkProxy::HttpProxy);
        }
        QCOMPARE(client->checkStatus(), proxied);
    }

    // SOAP_TIMEOUT (seconds) bounds silence, not the call: a reply trickling in for three seconds
    // is taken under a time-out of one, a peer that says nothing ends the call.
    void soapTimeoutCountsSilence()
    {
        m_config->setLocalValue(SOAP_TIMEOUT, 1);
        m_server.setScenario("{\"mode\":\"soap\",\"trickleMs\":3000,"
                             "\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        auto client = clientFromSettings(m_server.endpoint());
        QElapsedTimer clock;
        clock.start();
        const bool trickled = client->checkStatus();
        const qint64 took = clock.elapsed();
        m_server.setScenario("{\"mode\":\"hang\"}");
        clock.restart();
        const bool hung = client->checkStatus();
        const qint64 waited = clock.elapsed();
        m_config->setLocalValue(SOAP_TIMEOUT, 60);
        QVERIFY(trickled);
        QVERIFY(took >= 2000);
        QVERIFY(!hung);
        QVERIFY(waited < 30000);

        // Seconds beyond what a timer holds in milliseconds still leave a time-out.
        m_config->setLocalValue(SOAP_TIMEOUT, 3000000);
        struct Probe : HeadendClient
        {
            using HeadendClient::HeadendClient;
            int timeout() const { return proxy()->timeout(); }
        };
        const int longest = Probe(m_server.endpoint(), m_config).timeout();
        m_config->setLocalValue(SOAP_TIMEOUT, 60);
        QCOMPARE(longest, std::numeric_limits<int>::max());
    }

    void checkStatusOverTls_data()
    {
        QTest::addColumn<bool>("selfSigned");
        QTest::addColumn<bool>("ignoreSslErrors");
        QTest::addColumn<bool>("expected");
        QTest::newRow("self-signed") << true << false << false;
        QTest::newRow("self-signed, errors ignored") << true << true << true;
        QTest::newRow("trusted CA") << false << false << true;
    }
    void checkStatusOverTls()
    {
        QFETCH(bool, selfSigned);
        QFETCH(bool, ignoreSslErrors);
        QFETCH(bool, expected);
        ov::test::ContentServer &server = selfSigned ? m_selfSigned : m_server;
        server.setScenario(statusTrue);
        const int before = server.tlsRecords().size();
        HeadendClient client(server.tlsEndpoint(), QStringLiteral("BOX-0001"), QString(), 0, QString(), QString(),
                             ignoreSslErrors);
        StdoutCapture out;
        QCOMPARE(client.checkStatus(), expected);
        // A refused certificate ends the connection before any request.
        QCOMPARE(server.tlsRecords().size() > before, expected);
    }

    // The downloader trusts what the SOAP side trusts.
    void downloaderFollowsTheSameTrust_data()
    {
        QTest::addColumn<bool>("selfSigned");
        QTest::addColumn<FileState>("expected");
        QTest::newRow("trusted CA") << false << FileState::Finished;
        QTest::newRow("self-signed") << true << FileState::Error;
    }
    void downloaderFollowsTheSameTrust()
    {
        QFETCH(bool, selfSigned);
        QFETCH(FileState, expected);
        ov::test::ContentServer &server = selfSigned ? m_selfSigned : m_server;
        const QString source = server.filesDir() + QStringLiteral("/clip.bin");
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'c'));
        f.close();
        QTemporaryDir targets;
        const QString target = targets.filePath(QStringLiteral("clip.bin"));
        m_config->setLocalValue(DOWNLOAD_LIMIT, 0);  // no limit
        m_config->readDownloadLimits();
        FileDownloader downloader(QString(), 0, QString(), QString(), m_config);
        QCOMPARE(downloader.download(server.tlsUrl() + QStringLiteral("/files/clip.bin"), target,
                                     FileDownloader::crc32OfFile(source)),
                 expected);
        QCOMPARE(QFile::exists(target), expected == FileState::Finished);
    }

    void proxyAuthenticationAfterA407_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("expected");
        QTest::newRow("right") << QStringLiteral("s3cret:x") << true;
        QTest::newRow("wrong") << QStringLiteral("guess") << false;
    }
    void proxyAuthenticationAfterA407()
    {
        QFETCH(QString, password);
        QFETCH(bool, expected);
        m_server.setProxyCredentials(QStringLiteral("box"), QStringLiteral("s3cret:x"));
        m_config->setLocalValue(PROXY, m_server.hostAndPort());
        m_config->setLocalValue(PROXY_USER, QStringLiteral("box"));
        m_config->setLocalValue(PROXY_PASS, password);
        m_server.setScenario(statusTrue);
        const int before = m_server.proxyRecords().size();
        const QString endpoint = QStringLiteral("http://127.0.0.1:%1/kw5/WebServices/HE/Headend.asmx").arg(closedPort());
        StdoutCapture out;
        bool ok = false;
        {
            auto client = clientFromSettings(endpoint);
            ok = client->checkStatus();
        }
        m_server.setProxyCredentials(QString(), QString());
        QCOMPARE(ok, expected);
        const QList<QJsonObject> records = m_server.proxyRecords().mid(before);
        QVERIFY(!records.isEmpty());
        QCOMPARE(records.first().value(QStringLiteral("accepted")).toBool(), false);  // asked without credentials first
        const QString sent = QStringLiteral("Basic ") + QString::fromLatin1(QStringLiteral("box:%1").arg(password).toUtf8().toBase64());
        QCOMPARE(records.last().value(QStringLiteral("proxyAuthorization")).toString(), sent);
        QCOMPARE(records.last().value(QStringLiteral("accepted")).toBool(), expected);
        QVERIFY2(!out.text().contains(password.toUtf8()), out.text().constData());
    }

    void invalidProxyPortIsLoggedAndNotUsed()
    {
        m_config->setLocalValue(PROXY, QStringLiteral("h:x"));
        QTest::ignoreMessage(QtCriticalMsg, "Invalid proxy specified 'h'");
        auto client = clientFromSettings(m_server.endpoint());
        QVERIFY(QNetworkProxy::applicationProxy().type() != QNetworkProxy::HttpProxy);
    }

    void proxyCredentialsAreKeptEvenWhenEmpty()
    {
        m_config->setLocalValue(PROXY, QStringLiteral("proxy.example:3128"));
        m_config->setLocalValue(PROXY_USER, QStringLiteral("u"));
        m_config->setLocalValue(PROXY_PASS, QStringLiteral("p w"));
        {
            auto client = clientFromSettings(m_server.endpoint());
            const QNetworkProxy app = QNetworkProxy::applicationProxy();
            QCOMPARE(app.user(), QStringLiteral("u"));
            QCOMPARE(app.password(), QStringLiteral("p w"));
        }
        m_config->setLocalValue(PROXY_USER, QString());
        m_config->setLocalValue(PROXY_PASS, QString());
        auto client = clientFromSettings(m_server.endpoint());
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("proxy.example"));
    }

    void checkStatus_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QByteArray>("criticalLine");
        QTest::addColumn<QByteArray>("errorLine");
        QTest::newRow("ok") << statusTrue << true << QByteArray() << QByteArray();
        QTest::newRow("not-in-service") << QByteArray("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}")
                                        << false << QByteArray("Server status: FAIL") << QByteArray();
        QTest::newRow("fault") << fault << false << QByteArray() << QByteArray("Cannot check server status: ");
        QTest::newRow("http-500") << QByteArray("{\"mode\":\"raw\",\"status\":500,\"body\":\"\"}") << false << QByteArray()
                                  << QByteArray("Cannot check server status: ");
    }

    void checkStatus()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(bool, expected);
        QFETCH(QByteArray, criticalLine);
        QFETCH(QByteArray, errorLine);
        m_server.setScenario(scenario);
        HeadendClient client(m_server.endpoint(), QStringLiteral("BOX-0001"), QString(), 0, QString(), QString(), false);
        if (!criticalLine.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, criticalLine.constData());
        StdoutCapture out;
        QCOMPARE(client.checkStatus(), expected);
        const QByteArray log = out.text();
        if (errorLine.isEmpty())
            QVERIFY2(!log.contains("Cannot check server status"), log.constData());
        else
            QVERIFY2(log.contains(errorLine), log.constData());
        if (scenario == fault)
            QVERIFY2(log.contains("Cannot check server status: boom"), log.constData());
    }

    void initBoxWithResult_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QByteArray>("warning");
        QTest::newRow("ok") << initAnswer("Ok") << 1 << QByteArray();
        QTest::newRow("wrong-status") << initAnswer("WrongStatusNR") << 3 << QByteArray("Initializing box: FAIL");
        QTest::newRow("fault") << fault << 0 << QByteArray("Initializing box: FAIL");
    }

    void initBoxWithResult()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, expected);
        QFETCH(QByteArray, warning);
        m_server.setScenario(scenario);
        const QByteArray savedTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Vienna");
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        if (!warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, warning.constData());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("initBoxWithResult.*(WrongStatusNR|Undefined)")));
        } else {
            QTest::ignoreMessage(QtInfoMsg, "Initializing box: OK");
        }
        const int before = m_server.requestCount();
        const TNS__InitBoxResult result = client.initBoxWithResult(QStringLiteral("NEW-BOX"));
        qputenv("TZ", savedTz);
        QCOMPARE(int(result.type()), expected);
        QVERIFY(m_server.requestCount() > before);
        const QByteArray sent = m_server.requestRecords().last().value(QStringLiteral("body")).toString().toUtf8();
        QVERIFY2(sent.contains(">NEW-BOX<"), sent.constData());
        QVERIFY2(sent.contains(">Europe/Vienna<"), sent.constData());
        QVERIFY2(sent.contains(">N/A<"), sent.constData());
        QVERIFY2(sent.contains(QByteArray(">") + ov::editionGuid + "<"), sent.constData());
    }

    void qmlInitBoxAnswersBySignal()
    {
        m_server.setScenario(initAnswer("WrongStatusNR"));
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        client.recreateProxy();  // the old proxy's connections must not double the answer
        QSignalSpy result(&client, &HeadendClient::qmlInitResult);
        QSignalSpy error(&client, &HeadendClient::qmlInitError);
        client.qmlInitBox(QStringLiteral("NEW-BOX"));
        QCOMPARE(result.size(), 0);  // returned before the answer
        QVERIFY(result.wait(10000));
        QTest::qWait(100);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.at(0).at(0).value<InitResult::Value>(), InitResult::WrongStatusNR);
        QCOMPARE(error.size(), 0);

        m_server.setScenario(fault);
        client.qmlInitBox(QStringLiteral("NEW-BOX"));
        QVERIFY(error.wait(10000));
        QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("boom"));
        QCOMPARE(result.size(), 1);
    }

    // Only an answer that names a result is the server's result; every other end of an attempt says what
    // went wrong: no answer at all, the server's fault, or an answer without a result to read.
    void qmlInitBoxNamesWhatWentWrong_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("error");
        const int none = -1;
        QTest::newRow("server's own Undefined")
            << initAnswer("Undefined") << int(InitResult::Undefined) << none << QString();
        QTest::newRow("answer without result")
            << QByteArray("{\"mode\":\"soap\"}") << none << int(InitFailure::NoResult) << QString();
        QTest::newRow("result of no known name") << QByteArray(
            "{\"mode\":\"soap\",\"operations\":{\"InitBoxWithResult\":{\"body\":"
            "\"<InitBoxWithResultResponse xmlns='http://www.orvanta.com/kw5/Headend/'><InitBoxWithResultResult>"
            "<Result>Maybe</Result></InitBoxWithResultResult></InitBoxWithResultResponse>\"}}}")
                                                 << none << int(InitFailure::NoResult) << QString();
        QTest::newRow("empty 200") << QByteArray("{\"mode\":\"raw\",\"status\":200,\"body\":\"\"}") << none
                                   << int(InitFailure::NoResult)
                                   << QStringLiteral("The reply carries no SOAP body element");
        QTest::newRow("error page") << QByteArray("{\"mode\":\"raw\",\"status\":500,\"body\":\"<html>down</html>\"}")
                                    << none << int(InitFailure::NoResult) << QStringLiteral("XML error");
        QTest::newRow("500 without body") << QByteArray("{\"mode\":\"raw\",\"status\":500,\"body\":\"\"}") << none
                                          << int(InitFailure::NoResult) << QStringLiteral("Error transferring");
        QTest::newRow("soap fault") << fault << none << int(InitFailure::Fault) << QStringLiteral("boom");
        QTest::newRow("soap fault, qualified code")
            << QByteArray("{\"mode\":\"raw\",\"status\":500,\"headers\":[\"Content-Type: application/soap+xml\"],"
                          "\"body\":\"<env:Envelope xmlns:env='http://www.w3.org/2003/05/soap-envelope'><env:Body>"
                          "<env:Fault><env:Code><env:Value>env:Sender</env:Value></env:Code><env:Reason>"
                          "<env:Text xml:lang='en'>Unknown box: OWN</env:Text></env:Reason></env:Fault></env:Body>"
                          "</env:Envelope>\"}")
            << none << int(InitFailure::Fault) << QStringLiteral("Unknown box: OWN");
        QTest::newRow("nobody listens") << QByteArray() << none << int(InitFailure::Unreachable)
                                        << QStringLiteral("Connection refused");
        QTest::newRow("silent server") << QByteArray("{\"mode\":\"hang\"}") << none << int(InitFailure::Unreachable)
                                       << QString();
    }

    void qmlInitBoxNamesWhatWentWrong()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, result);
        QFETCH(int, failure);
        QFETCH(QString, error);
        struct Probe : HeadendClient
        {
            using HeadendClient::HeadendClient;
            void setTimeout(int msecs) { proxy()->setTimeout(msecs); }
        };
        const QString endpoint = scenario.isEmpty()
            ? QString::fromLatin1(headendServiceUrlPattern)
                  .arg(QStringLiteral("http"), QStringLiteral("127.0.0.1:%1").arg(closedPort()))
            : m_server.endpoint();
        m_server.setScenario(scenario);
        Probe client(endpoint, QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        client.setTimeout(1000);
        QSignalSpy results(&client, &HeadendClient::qmlInitResult);
        QSignalSpy errors(&client, &HeadendClient::qmlInitError);
        if (failure == int(InitFailure::NoResult) && error.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "Initializing box: the answer holds no result");
        client.qmlInitBox(QStringLiteral("NEW-BOX"));
        QTRY_VERIFY_WITH_TIMEOUT(results.size() + errors.size() > 0, 30000);
        if (result >= 0) {
            QCOMPARE(results.size(), 1);
            QCOMPARE(int(results.at(0).at(0).value<InitResult::Value>()), result);
            QCOMPARE(errors.size(), 0);
            return;
        }
        QCOMPARE(results.size(), 0);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(int(errors.at(0).at(1).value<InitFailure::Value>()), failure);
        const QString said = errors.at(0).at(0).toString();
        QVERIFY2(said.startsWith(error) && !said.startsWith(QLatin1String("Fault ")), qPrintable(said));
        if (error.isEmpty() && failure == int(InitFailure::NoResult))
            QVERIFY2(said.isEmpty(), qPrintable(said));
    }

    void playerDetails_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("name");
        QTest::newRow("one-record") << QByteArray(
            "{\"mode\":\"soap\",\"results\":{\"GetPlayerDetails\":{\"GetPlayerDetailsResult\":{\"HasError\":false,\"Value\":"
            "{\"BoxValuePairOfPlayerDetails\":[{\"IsValid\":true,\"BoxId\":\"OWN\",\"Value\":{\"BoxType\":\"\",\"Name\":\"Lobby\","
            "\"OfflineAllowed\":true,\"TemperatureUnit\":\"Celsius\",\"EditionGuid\":\"01234567-89ab-cdef-0123-456789abcdef\"}}]}}}}}")
                                    << QStringLiteral("Lobby");
        QTest::newRow("empty-list") << QByteArray(
            "{\"mode\":\"soap\",\"results\":{\"GetPlayerDetails\":{\"GetPlayerDetailsResult\":{\"HasError\":false,\"Value\":{}}}}}")
                                    << QString();
        QTest::newRow("fault") << fault << QString();
    }

    void playerDetails()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, name);
        m_server.setScenario(scenario);
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        const TNS__PlayerDetails details = client.getPlayerDetails();
        QCOMPARE(details.name(), name);
        QCOMPARE(details.offlineAllowed(), !name.isEmpty());
        const QByteArray sent = m_server.requestRecords().last().value(QStringLiteral("body")).toString().toUtf8();
        // Exactly one id, the own one.
        QCOMPARE(sent.count("string>"), 2);
        QVERIFY2(sent.contains(">OWN<"), sent.constData());
    }

    void serverVersionAsItComes()
    {
        m_server.setScenario("{\"mode\":\"soap\",\"results\":{\"GetServerVersion\":{\"GetServerVersionResult\":\"11.3.2.0\"}}}");
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        QCOMPARE(client.getServerVersion(), QStringLiteral("11.3.2.0"));
        m_server.setScenario(fault);
        QCOMPARE(client.getServerVersion(), QString());
    }
};

OV_TEST_MAIN(TestHeadendClient)
#include "tst_headendclient.moc"
