// The online-state monitor probing the content-server stand-in. The process has one monitor, so
// the cases run in order: before the settings, the first success, then failures and recovery.
#include "testsupport/testmain.h"

#include "netclient/catrust.h"
#include "netclient/onlinestatemonitor.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>

class TestOnlineStateMonitor : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    Config *m_config = nullptr;
    OnlineStateMonitor *m_monitor = nullptr;

    const QByteArray statusTrue = "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}";

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setScenario(statusTrue);
        QVERIFY(CaTrust::addCaFileForTesting(m_server.caFile()));
        Config::setProgram(QStringLiteral("Downlink"), QStringLiteral("ovDownlink"));
        m_config = Config::instance();
        m_config->setLocalValue(SERVER, m_server.hostAndPort());
        m_config->setLocalValue(HTTPS, QStringLiteral("false"));
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        m_monitor = OnlineStateMonitor::instance();
        // The recheck rhythm is kept out of the way; the probe time-out is short for the hang case.
        m_monitor->setTimesForTesting(600000, 1500, 1000);
    }

    void noProbeBeforeTheSettings()
    {
        QSignalSpy checked(m_monitor, &OnlineStateMonitor::stateChecked);
        m_monitor->recheckNetworks();
        QVERIFY(!checked.wait(1600));
        QCOMPARE(m_server.requestCount(), 0);
        QVERIFY(!m_monitor->isOnline());
        QCOMPARE(m_monitor->offlineMs(), 0);
    }

    // The box starts offline, so its first failure is no change of state; it still says why.
    void firstFailureNamesTheReason()
    {
        m_server.setScenario("{\"mode\":\"raw\",\"status\":500,\"body\":\"\"}");
        QSignalSpy changed(m_monitor, &OnlineStateMonitor::shouldDownloadChanged);
        QSignalSpy checked(m_monitor, &OnlineStateMonitor::stateChecked);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral(
                                            "network state is offline - Reason: InternalServerError$")));
        m_monitor->setConfig(m_config);
        QVERIFY(checked.wait(5000));
        QCOMPARE(checked.at(0).at(0).toBool(), false);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!m_monitor->isOnline());
        m_server.setScenario(statusTrue);
    }

    void burstsMakeOneProbeAfterTheLast()
    {
        QSignalSpy changed(m_monitor, &OnlineStateMonitor::shouldDownloadChanged);
        QSignalSpy checked(m_monitor, &OnlineStateMonitor::stateChecked);
        const int before = m_server.requestCount();
        QElapsedTimer clock;
        clock.start();
        m_monitor->setConfig(m_config);
        QTest::qWait(200);
        m_monitor->recheckNetworks();
        QTest::qWait(200);
        const qint64 last = clock.elapsed();
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(5000));
        QTest::qWait(300);
        QCOMPARE(checked.size(), 1);
        const QList<QJsonObject> records = m_server.requestRecords();
        QCOMPARE(records.size(), before + 1);
        QVERIFY(clock.elapsed() >= last + 1000);
        QCOMPARE(records.last().value(QStringLiteral("contentType")).toString(),
                 QStringLiteral("application/soap+xml; charset=utf-8"));
        QVERIFY(records.last().value(QStringLiteral("body")).toString().contains(QLatin1String("CheckStatus")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QVERIFY(m_monitor->isOnline());
        QCOMPARE(m_monitor->offlineMs(), 0);
        // The server took the probe for a real status check.
        QVERIFY(m_server.decoded().startsWith("CheckStatus"));

        // Online again: checked, but no change.
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(5000));
        QCOMPARE(changed.size(), 1);
    }

    void errorStatusIsOfflineAndTheClockRuns()
    {
        QSignalSpy changed(m_monitor, &OnlineStateMonitor::shouldDownloadChanged);
        QSignalSpy checked(m_monitor, &OnlineStateMonitor::stateChecked);
        m_server.setScenario("{\"mode\":\"raw\",\"status\":500,\"body\":\"\"}");
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(5000));
        QCOMPARE(checked.at(0).at(0).toBool(), false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!m_monitor->isOnline());
        const qint64 first = m_monitor->offlineMs();
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(5000));
        QCOMPARE(changed.size(), 1);  // still offline: no change
        QVERIFY(m_monitor->offlineMs() >= first + 800);  // counted from the first failure (coarse timers fire early)
    }

    void hangIsAbortedAsOffline()
    {
        // Back online first, so that the hang is a change.
        m_server.setScenario(statusTrue);
        QSignalSpy checked(m_monitor, &OnlineStateMonitor::stateChecked);
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(5000));
        QVERIFY(m_monitor->isOnline());
        QCOMPARE(m_monitor->offlineMs(), 0);

        m_server.setScenario("{\"mode\":\"stall\"}");
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral(
                                            "Network state changed to offline - Reason: OperationCanceledError$")));
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked.last().at(0).toBool(), false);
        QVERIFY(!m_monitor->isOnline());
        QVERIFY(m_monitor->offlineMs() >= 0);
    }

    // A recheck while a probe is still waiting replaces it; the replaced probe's abort answers inside
    // the new probe and must neither block the monitor nor count as its answer.
    void recheckWhileAProbeIsPending()
    {
        m_monitor->setTimesForTesting(600000, 60000, 1000);
        m_server.setScenario("{\"mode\":\"hang\"}");
        QSignalSpy checked(m_monitor, &OnlineStateMonitor::stateChecked);
        const int before = m_server.requestCount();
        m_monitor->recheckNetworks();
        QVERIFY(m_server.waitForRequest(before, 10000));
        m_server.setScenario(statusTrue);
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked.size(), 1);
        QCOMPARE(checked.at(0).at(0).toBool(), true);
        QVERIFY(m_monitor->isOnline());
        QCOMPARE(m_monitor->offlineMs(), 0);
        m_monitor->setTimesForTesting(600000, 1500, 1000);
        m_server.setScenario("{\"mode\":\"raw\",\"status\":500,\"body\":\"\"}");
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(10000));
        QVERIFY(!m_monitor->isOnline());
    }

    void recheckFromAnotherThread()
    {
        m_server.setScenario(statusTrue);
        QSignalSpy changed(m_monitor, &OnlineStateMonitor::shouldDownloadChanged);
        QThread *other = QThread::create([this] { m_monitor->recheckNetworks(); });
        other->start();
        other->wait();
        delete other;
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.at(0).at(0).toBool(), true);
    }

    // Last: the box now talks to the server over TLS.
    void tlsProbesUseVersion1_2()
    {
        m_server.setScenario(statusTrue);
        m_config->setLocalValue(HTTPS, QStringLiteral("true"));
        m_config->setLocalValue(SERVER, m_server.tlsHostAndPort());
        QSignalSpy checked(m_monitor, &OnlineStateMonitor::stateChecked);
        m_monitor->recheckNetworks();
        QVERIFY(checked.wait(5000));
        QCOMPARE(checked.last().at(0).toBool(), true);
        // The stand-in writes its record of the handshake on its own time.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.tlsRecords().size(), 1, 10000);
        const QList<QJsonObject> tls = m_server.tlsRecords();
        QCOMPARE(tls.at(0).value(QStringLiteral("protocol")).toString(), QStringLiteral("TLSv1.2"));
        QVERIFY(tls.at(0).value(QStringLiteral("path")).toString().endsWith(QLatin1String("/Headend.asmx")));
    }
};

OV_TEST_MAIN(TestOnlineStateMonitor)
#include "tst_onlinestatemonitor.moc"
