/*
 * Checks how a proxy text is parsed and which group of settings is applied. Each function ending
 * in _data lists rows, and its partner runs once for each row. The parsing test works on plain
 * values, while applyFromSettings fills a Config and reads back Qt's application-wide proxy. That
 * proxy outlives a row, so every row first sets it to a known value.
 */
#include "misc/proxysettings.h"

#include "settings/config.h"

#include "testsupport/testmain.h"

#include <QtTest>

class TestProxySettings : public QObject
{
    Q_OBJECT

private slots:
    void parseProxy_data();
    void parseProxy();
    void applyFromSettings_data();
    void applyFromSettings();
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
    // "abc" is no number, so the host is cleared as well and the default proxy value comes back
    // instead of one with port 0.
    QTest::newRow("bad-port") << "proxy:abc" << int(QNetworkProxy::DefaultProxy) << "" << 0 << true;
    // The log names only the part before the colon, never a password.
    QTest::newRow("credentials") << "user:secret@proxy" << int(QNetworkProxy::DefaultProxy) << "" << 0 << true;
    // Two colons are not taken as a host and port: the whole text becomes the host, the port stays
    // 0 and nothing is logged.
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
    // The announced text must match the whole message and must appear. For "user:secret@proxy" the
    // section before the first colon is "user", so a log line that also held the rest would not
    // match.
    if (critical)
        QTest::ignoreMessage(
            QtCriticalMsg,
            qPrintable(QStringLiteral("Invalid proxy specified '%1'").arg(text.section(QLatin1Char(':'), 0, 0))));
    // The leading :: picks the function under test; inside this class the plain name means the
    // test slot.
    const QNetworkProxy proxy = ::parseProxy(text, QStringLiteral("user"), QStringLiteral("secret"));
    QCOMPARE(int(proxy.type()), type);
    QCOMPARE(proxy.hostName(), host);
    QCOMPARE(int(proxy.port()), port);
    // The credentials are expected only in an HTTP proxy; the default value is returned without
    // them.
    if (type == QNetworkProxy::HttpProxy) {
        QCOMPARE(proxy.user(), QStringLiteral("user"));
        QCOMPARE(proxy.password(), QStringLiteral("secret"));
    }
}

void TestProxySettings::applyFromSettings_data()
{
    QTest::addColumn<bool>("forWebUse");
    QTest::addColumn<bool>("cmsProxyForWeb");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("webProxy");
    QTest::addColumn<QString>("expectedHost");
    QTest::addColumn<int>("expectedPort");
    QTest::addColumn<QString>("expectedUser");
    // The two groups differ in host, port and user, so a value taken from the wrong group shows up
    // in the comparison.
    QTest::newRow("server-connection") << false << false << "cms:3128" << "web:8080" << "cms" << 3128 << "cmsuser";
    QTest::newRow("web-own-proxy") << true << false << "cms:3128" << "web:8080" << "web" << 8080 << "webuser";
    // With the switch on, web use reads the PROXY keys, and the filled WEBPROXY keys are ignored.
    QTest::newRow("web-uses-cms-proxy") << true << true << "cms:3128" << "web:8080" << "cms" << 3128 << "cmsuser";
    // An empty PROXY means no proxy at all: the filled WEBPROXY is not used in its place.
    QTest::newRow("empty-resets") << false << false << "" << "web:8080" << "" << 0 << "";
}

void TestProxySettings::applyFromSettings()
{
    QFETCH(bool, forWebUse);
    QFETCH(bool, cmsProxyForWeb);
    QFETCH(QString, proxy);
    QFETCH(QString, webProxy);
    QFETCH(QString, expectedHost);
    QFETCH(int, expectedPort);
    QFETCH(QString, expectedUser);
    // Without settings the call reports failure; the other calls succeed even when the result is
    // no proxy.
    QVERIFY(!applyProxySettings(nullptr, forWebUse));
    // A leftover that the call has to replace. Without it, the row with an empty host would pass
    // even if nothing were installed.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("stale"), 1));

    Config config(QStringLiteral("Downlink"), QStringLiteral("ovTest"));
    config.reloadConfig();
    config.setLocalValue(QStringLiteral("USE_CMSPROXY_AS_WEBPROXY"),
                         cmsProxyForWeb ? QStringLiteral("true") : QStringLiteral("false"));
    config.setLocalValue(QStringLiteral("PROXY"), proxy);
    config.setLocalValue(QStringLiteral("PROXY_USER"), QStringLiteral("cmsuser"));
    config.setLocalValue(QStringLiteral("PROXY_PASS"), QStringLiteral("cmspass"));
    config.setLocalValue(QStringLiteral("WEBPROXY"), webProxy);
    config.setLocalValue(QStringLiteral("WEBPROXY_USER"), QStringLiteral("webuser"));
    config.setLocalValue(QStringLiteral("WEBPROXY_PASS"), QStringLiteral("webpass"));
    QVERIFY(applyProxySettings(&config, forWebUse));

    const QNetworkProxy applied = QNetworkProxy::applicationProxy();
    QCOMPARE(applied.hostName(), expectedHost);
    QCOMPARE(int(applied.port()), expectedPort);
    QCOMPARE(applied.user(), expectedUser);
    // Qt turns a default value into NoProxy when it is set as the application proxy, so this
    // differs from the DefaultProxy that parseProxy returns.
    QCOMPARE(int(applied.type()), int(expectedHost.isEmpty() ? QNetworkProxy::NoProxy : QNetworkProxy::HttpProxy));
}

OV_TEST_MAIN(TestProxySettings)
#include "tst_proxysettings.moc"
