// The service URL from the settings and the server version, read once, against the
// content-server stand-in.
#include "testsupport/testmain.h"

#include "downlink/communicationutil.h"
#include "downlink/downlinkconfig.h"
#include "netclient/headendclient.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"

namespace {

QByteArray versionAnswer(const char *version)
{
    return QByteArray("{\"mode\":\"soap\",\"results\":{\"GetServerVersion\":{\"GetServerVersionResult\":\"") + version
           + "\"}}}";
}

ServerVersion version(int major, int minor, int build, int revision)
{
    ServerVersion v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.revision = revision;
    return v;
}

} // namespace

class TestCommunicationUtil : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    Config *m_config = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_config = DownlinkConfig::instance();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    void init() { CommunicationUtil::resetServerVersionForTesting(); }

    void serviceUrl_data()
    {
        QTest::addColumn<QString>("https");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http") << QStringLiteral("false") << QStringLiteral("cms.example")
                              << QStringLiteral("http://cms.example/kw5/WebServices/HE/Headend.asmx");
        QTest::newRow("https-with-port") << QStringLiteral("true") << QStringLiteral("cms.example:8443")
                                         << QStringLiteral("https://cms.example:8443/kw5/WebServices/HE/Headend.asmx");
    }

    void serviceUrl()
    {
        QFETCH(QString, https);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        m_config->setLocalValue(HTTPS, https);
        m_config->setLocalValue(SERVER, server);
        QCOMPARE(CommunicationUtil::getServiceUrl(), expected);
    }

    void versionText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("one-part") << QByteArray("12") << QList<int>{12, -1, -1, -1};
        QTest::newRow("four-parts") << QByteArray("11.3.2.0") << QList<int>{11, 3, 2, 0};
        QTest::newRow("five-parts") << QByteArray("11.3.2.0.9") << QList<int>{11, 3, 2, 0};
        QTest::newRow("not-a-number") << QByteArray("11.x.5") << QList<int>{11, -1, 5, -1};
    }

    void versionText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<int>, expected);
        m_server.setScenario(versionAnswer(text.constData()));
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        const ServerVersion v = CommunicationUtil::getServerVersion(&client);
        QCOMPARE((QList<int>{v.major, v.minor, v.build, v.revision}), expected);
    }

    void versionIsAskedUntilKnown()
    {
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        m_server.setScenario(versionAnswer(""));
        int asked = m_server.requestCount();
        QCOMPARE(CommunicationUtil::getServerVersion(&client).major, -1);
        QCOMPARE(m_server.requestCount(), asked + 1);
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        QCOMPARE(CommunicationUtil::getServerVersion(&client).major, -1);
        QCOMPARE(m_server.requestCount(), asked + 2);

        m_server.setScenario(versionAnswer("11.3"));
        QCOMPARE(CommunicationUtil::getServerVersion(&client).minor, 3);
        asked = m_server.requestCount();
        m_server.setScenario(versionAnswer("12.0"));
        QCOMPARE(CommunicationUtil::getServerVersion(&client).major, 11);
        QCOMPARE(CommunicationUtil::getServerVersion(&client).minor, 3);
        QCOMPARE(m_server.requestCount(), asked);
    }

    void versionAtLeast_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<bool>("atLeast11_3");
        QTest::newRow("equal-four-parts") << QByteArray("11.3.0.0") << true;
        QTest::newRow("higher-minor") << QByteArray("11.4") << true;
        QTest::newRow("lower-minor") << QByteArray("11.2.9") << false;
        QTest::newRow("higher-major") << QByteArray("12") << true;
        QTest::newRow("major-only-equal") << QByteArray("11") << false;
        QTest::newRow("no-answer") << QByteArray() << false;
    }

    void versionAtLeast()
    {
        QFETCH(QByteArray, server);
        QFETCH(bool, atLeast11_3);
        m_server.setScenario(server.isNull() ? QByteArray("{\"mode\":\"raw\",\"status\":500}")
                                             : versionAnswer(server.constData()));
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        QCOMPARE(CommunicationUtil::serverVersionAtLeast(&client, version(11, 3, -1, -1)), atLeast11_3);
    }

    void versionAtLeastComparesAllFourParts()
    {
        m_server.setScenario(versionAnswer("10.2.0.9"));
        HeadendClient client(m_server.endpoint(), QStringLiteral("OWN"), QString(), 0, QString(), QString(), false);
        QVERIFY(CommunicationUtil::serverVersionAtLeast(&client, version(10, 2, 0, 9)));
        QVERIFY(!CommunicationUtil::serverVersionAtLeast(&client, version(10, 2, 0, 10)));
        QVERIFY(CommunicationUtil::serverVersionAtLeast(&client, version(10, 1, 7, 99)));
    }
};

OV_TEST_MAIN(TestCommunicationUtil)
#include "tst_communicationutil.moc"
