// The play-time worker against the content-server stand-in on a private bus:
// a failed play-time fetch beside a good holiday list fetches both again
// after the (scaled) minute, also while the monitor reports offline, until
// both succeed.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "downlink/playtimesworker.h"
#include "netclient/onlinestatemonitor.h"
#include "settings/settingkeys.h"
#include "standincalls.h"
#include "testsupport/privatebus.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

namespace {

const QByteArray goodAnswers = "\"GetPlayTimes\":{\"GetPlayTimesResult\":{\"PlayTime\":[]}},"
                               "\"GetHolidaylist\":{\"Holidays\":{\"Holiday\":[{\"validFrom\":\"24.12.2024 00:00:00\"}]}}";

} // namespace

class TestPlaytimesWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    std::unique_ptr<DLNetClient> m_client;

    int calls(const char *operation) const { return decodedCalls(m_server, QString::fromLatin1(operation)).size(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        QVERIFY(m_server.start());
        m_client = clientForStandIn(m_server);
        // The minute's retry in 600 ms.
        FixedIntervals::setScaleForTesting(0.01);
    }

    void failedFetchRetriedWhileOffline()
    {
        m_server.setScenario("{\"mode\":\"soap\",\"results\":{" + goodAnswers
                             + "},\"operations\":{\"GetPlayTimes\":{\"fault\":[\"Receiver\",\"busy\"]}}}");
        PlaytimesWorker worker(nullptr, 36000);
        worker.setClient(m_client.get());
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);
        QElapsedTimer clock;
        clock.start();
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(calls("GetHolidaylist"), 1, 10000);
        const qint64 first = clock.elapsed();
        // Screen 1 failed: the list of screen 2 is not asked for.
        QCOMPARE(calls("GetPlayTimes"), 1);
        QVERIFY(QFile::exists(QString::fromStdString(paths::getHolidaysFile())));

        // Offline now: the retry still comes.
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(false);
        QTRY_COMPARE_WITH_TIMEOUT(calls("GetHolidaylist"), 2, 10000);
        QVERIFY2(clock.elapsed() - first >= 500, qPrintable(QString::number(clock.elapsed() - first)));
        QCOMPARE(calls("GetPlayTimes"), 2);

        // Both succeed at the next retry: both screens' lists are written.
        m_server.setScenario(results(goodAnswers));
        QTRY_COMPARE_WITH_TIMEOUT(calls("GetHolidaylist"), 3, 10000);
        QCOMPARE(calls("GetPlayTimes"), 4);
        QVERIFY(QFile::exists(QString::fromStdString(paths::getPlaytimesFile(1))));
        QVERIFY(QFile::exists(QString::fromStdString(paths::getPlaytimesFile(2))));
        worker.stop();
    }
};

OV_TEST_MAIN(TestPlaytimesWorker)
#include "tst_playtimesworker.moc"
