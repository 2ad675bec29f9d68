// Spot play times from a real stats.db to the content-server stand-in: the
// parts follow each other a (scaled) second apart while more wait, and stop
// with the last one.
#include "testsupport/testmain.h"

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "downlink/spotplaytimesworker.h"
#include "localdb/statswriter.h"
#include "settings/settingkeys.h"
#include "standincalls.h"

#include <memory>

class TestSpotPlaytimesWorker : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    std::unique_ptr<DLNetClient> m_client;

    // Sizes of the recorded parts, leaving out the first from calls. The list is read anew on each
    // call, so it can be polled in a waiting comparison.
    QList<int> partSizes(int from) const
    {
        QList<int> sizes;
        const QList<QJsonValue> calls = decodedCalls(m_server, QStringLiteral("SendSpotPlayTimes"));
        for (int i = from; i < calls.size(); ++i)
            sizes << asArray(calls.at(i).toObject().value(QStringLiteral("request")).toObject()
                                     .value(QStringLiteral("SpotPlayTimes")).toObject().value(QStringLiteral("SpotPlayTime")))
                             .size();
        return sizes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_client = clientForStandIn(m_server);
        DownlinkConfig::instance()->setLocalValue(SPOT_PLAYTIMES, true);
        // Shortens the pause between parts from one second to 100 ms.
        FixedIntervals::setScaleForTesting(0.1);
    }

    void partsWhileMoreWait()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(stats->transaction());
        // 650 play times make two full parts and a rest: 300, 300 and 50. The one transaction is
        // committed before the run, so the worker finds them all.
        for (int i = 0; i < 650; ++i)
            stats->writeSpotPlaytime(1, i, QDateTime::currentDateTime(), QStringLiteral("clip.mp4"), true);
        QVERIFY(stats->commit());
        m_server.setScenario(results("\"SendSpotPlayTimes\":{\"SendSpotPlayTimesResult\":{\"HasError\":false}}"));
        // Both counts are taken before the run, so that only its own calls and arrival times are
        // compared.
        const int before = partSizes(0).size();
        const int timesBefore = arrivalTimes(m_server, QStringLiteral("SendSpotPlayTimes")).size();
        SpotPlaytimesWorker worker(nullptr, 10800);
        worker.setClient(m_client.get());
        worker.run();
        // The first part alone is due to run(); the others follow from the event loop, which this
        // wait keeps running.
        QTRY_COMPARE_WITH_TIMEOUT(partSizes(before).size(), 3, 10000);
        QCOMPARE(partSizes(before), (QList<int>{300, 300, 50}));
        const QList<qint64> times = arrivalTimes(m_server, QStringLiteral("SendSpotPlayTimes")).mid(timesBefore);
        // Compares neighbours only, so it starts at 1. The limit of 80 ms lies below the nominal
        // 100 to allow for timers that are slightly off.
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i) - times.at(i - 1) >= 80, qPrintable(QString::number(times.at(i) - times.at(i - 1))));
        // Everything went: the next run has nothing to send.
        worker.run();
        QCOMPARE(partSizes(before).size(), 3);
    }
};

OV_TEST_MAIN(TestSpotPlaytimesWorker)
#include "tst_spotplaytimesworker.moc"
