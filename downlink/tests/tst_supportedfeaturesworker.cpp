// The feature announcement against the content-server stand-in: the names
// and their order, once per process, the clean-up by its setting, a refusal
// repeated on the (scaled) 30 s tick, and servers too old for it.
#include "testsupport/testmain.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "downlink/supportedfeaturesworker.h"
#include "netclient/onlinestatemonitor.h"
#include "settings/settingkeys.h"
#include "standincalls.h"

#include <QElapsedTimer>

#include <memory>

namespace {

QByteArray scenario(const QByteArray &version, bool accepted)
{
    return results("\"GetServerVersion\":{\"GetServerVersionResult\":\"" + version
                   + "\"},\"CommitSupportedFeatures\":{\"CommitSupportedFeaturesResult\":{\"HasError\":false,\"Value\":"
                   + (accepted ? "true" : "false") + "}}");
}

QStringList announced(const QJsonValue &call)
{
    QStringList names;
    for (const QJsonValue &name : asArray(call.toObject().value(QStringLiteral("features")).toObject().value(
                 QStringLiteral("string"))))
        names << name.toString();
    return names;
}

} // namespace

class TestSupportedFeaturesWorker : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    std::unique_ptr<DLNetClient> m_client;

    int commits() const { return decodedCalls(m_server, QStringLiteral("CommitSupportedFeatures")).size(); }

    std::unique_ptr<SupportedFeaturesWorker> newWorker()
    {
        CommunicationUtil::resetServerVersionForTesting();
        auto worker = std::make_unique<SupportedFeaturesWorker>();
        worker->setClient(m_client.get());
        return worker;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_client = clientForStandIn(m_server);
        FixedIntervals::setScaleForTesting(0.01);
    }

    void namesInOrderOncePerProcess_data()
    {
        QTest::addColumn<bool>("cleanup");
        QTest::addColumn<QStringList>("names");
        const QStringList head{QStringLiteral("Udc"), QStringLiteral("ConfigurationSettings"),
                               QStringLiteral("Screenshot"), QStringLiteral("Reboot")};
        const QStringList tail{QStringLiteral("ForceSendStatus"), QStringLiteral("ChangeBoxId"),
                               QStringLiteral("DownloadThumbnail"), QStringLiteral("ScreenConfigs")};
        QTest::newRow("cleanup-off") << false << head + tail;
        QTest::newRow("cleanup-on") << true << head + QStringList{QStringLiteral("Cleanup")} + tail;
    }

    void namesInOrderOncePerProcess()
    {
        QFETCH(bool, cleanup);
        QFETCH(QStringList, names);
        m_server.setScenario(scenario("11.0", true));
        DownlinkConfig::instance()->setLocalValue(CLEANUP_ENABLED, cleanup);
        auto worker = newWorker();
        const int before = commits();
        worker->run();
        QCOMPARE(commits(), before + 1);
        QCOMPARE(announced(decodedCalls(m_server, QStringLiteral("CommitSupportedFeatures")).last()), names);
        QCOMPARE(worker->getEnabledFeatureStrings(), names);
        // The list is fixed at the first run; once accepted it never goes again.
        DownlinkConfig::instance()->setLocalValue(CLEANUP_ENABLED, !cleanup);
        worker->run();
        QCOMPARE(commits(), before + 1);
        QCOMPARE(worker->getEnabledFeatureStrings(), names);
    }

    // A refusal is repeated on the next tick (30 s, scaled to 300 ms) with the
    // same list, until the server takes it.
    void refusalRepeatedOnTheNextTick()
    {
        m_server.setScenario(scenario("11.3", false));
        DownlinkConfig::instance()->setLocalValue(CLEANUP_ENABLED, false);
        auto worker = newWorker();
        const int before = commits();
        QElapsedTimer clock;
        clock.start();
        worker->start();
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);
        QTRY_VERIFY_WITH_TIMEOUT(commits() >= before + 1, 10000);
        const qint64 first = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(commits() >= before + 2, 10000);
        // Both moments are seen through polling, each up to a poll late: half
        // a tick still tells a repeat on the next tick from one at once.
        QVERIFY2(clock.elapsed() - first >= 150, qPrintable(QString::number(clock.elapsed() - first)));
        const QList<QJsonValue> calls = decodedCalls(m_server, QStringLiteral("CommitSupportedFeatures"));
        QCOMPARE(announced(calls.at(before)), announced(calls.at(before + 1)));

        m_server.setScenario(scenario("11.3", true));
        QTRY_VERIFY_WITH_TIMEOUT(commits() >= before + 3, 10000);
        worker->stop();
        const int accepted = commits();
        // Accepted: the next run asks nothing.
        worker->run();
        QCOMPARE(commits(), accepted);
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(false);
    }

    void serverTooOld()
    {
        m_server.setScenario(scenario("10.9", true));
        auto worker = newWorker();
        const int before = commits();
        QTest::ignoreMessage(QtWarningMsg, "SupportedFeaturesWorker: Server version requirement not met");
        worker->run();
        // Not asked again in this process, not even once the version would pass.
        m_server.setScenario(scenario("11.0", true));
        CommunicationUtil::resetServerVersionForTesting();
        worker->run();
        QCOMPARE(commits(), before);
    }

    // A server that did not say its version is asked again at the next run.
    void unknownVersionTriedAgain()
    {
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"later\"]}");
        auto worker = newWorker();
        const int before = commits();
        worker->run();
        QCOMPARE(commits(), before);
        m_server.setScenario(scenario("11.0", true));
        worker->run();
        QCOMPARE(commits(), before + 1);
    }
};

OV_TEST_MAIN(TestSupportedFeaturesWorker)
#include "tst_supportedfeaturesworker.moc"
