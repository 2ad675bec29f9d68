#include "misc/proxysettings.h"

#include "testsupport/testmain.h"

#include <QtTest>

class TestProxySettings : public QObject
{
    Q_OBJECT

private slots:
    void parseProxy_data();
    void parseProxy();
};

void TestProxySettings::parseProxy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("critical");
    QTest::newRow("host-and-port") << "proxy:8080" << int(QNetworkProxy::HttpProxy) << "proxy" << 8080 << false;
    QTest::newRow("host-only") << "proxy" << int(QNetworkProxy::HttpProxy) << "proxy" << 0 << false;
    QTest::newRow("bad-port") << "proxy:abc" << int(QNetworkProxy::DefaultProxy) << "" << 0 << true;
    QTest::newRow("three-parts") << "proxy:8080:1" << int(QNetworkProxy::HttpProxy) << "proxy:8080:1" << 0 << false;
    QTest::newRow("empty") << "" << int(QNetworkProxy::DefaultProxy) << "" << 0 << false;
}

void TestProxySettings::parseProxy()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, critical);
    if (critical)
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Invalid proxy specified '%1'").arg(text)));
    const QNetworkProxy proxy = ::parseProxy(text, QStringLiteral("user"), QStringLiteral("secret"));
    QCOMPARE(int(proxy.type()), type);
    QCOMPARE(proxy.hostName(), host);
    QCOMPARE(int(proxy.port()), port);
    if (type == QNetworkProxy::HttpProxy) {
        QCOMPARE(proxy.user(), QStringLiteral("user"));
        QCOMPARE(proxy.password(), QStringLiteral("secret"));
    }
}

OV_TEST_MAIN(TestProxySettings)
#include "tst_proxysettings.moc"
