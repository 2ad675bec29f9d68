#include "overseer/networkworker.h"
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "base/paths.h"
#include "runtime/logger.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/testmain.h"

#include "messagelog.h"
#include "watchdogrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 tickMs = 30000;

// The agent's stamp of its last server contact, written as it writes it.
void writeStamp(const QString &line)
{
    const QString path = QString::fromStdString(paths::getLastServerConnectionFile());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(line.toUtf8() + '\n');
}

QString stampMinutesAgo(int minutes)
{
    return overseerclock::now().addSecs(-60 * minutes).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
}

} // namespace

// Time runs on the watchdog's monotonic clock, moved by the test; the wall
// clock stands still meanwhile, so a stamp keeps its age. The network
// restart reaches the machine recorder.
class TestNetworkWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void restartAfterTenOfflineMinutes_data();
    void restartAfterTenOfflineMinutes();
    void offlineMessageAtEachTickOfAnOldStamp();
    void restartResultIsReported_data();
    void restartResultIsReported();
    void watchdogRestartsFromItsOwnThread();

private:
    // Ticks every 30 s of monotonic time for the given span; the restarts
    // recorded meanwhile.
    int tickFor(NetworkWorker &worker, qint64 spanMs);
    RecordingMachineControl m_machine;
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestNetworkWorker::initTestCase()
{
    OverseerConfig::instance();
    overseerclock::freezeWallClockForTesting(true);
    // One bus for the process: its own connection is made once.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

void TestNetworkWorker::init()
{
    OverseerConfig *config = OverseerConfig::instance();
    config->load();
    config->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("abc"));
    QFile::remove(QString::fromStdString(paths::getLastServerConnectionFile()));
    m_machine.calls.clear();
    m_machine.accept = true;
    // The offline message is written only from the level INFO on.
    Logger::setLevel(3);
}

int TestNetworkWorker::tickFor(NetworkWorker &worker, qint64 spanMs)
{
    const int before = m_machine.calls.count(QStringLiteral("network"));
    for (qint64 elapsed = 0; elapsed < spanMs; elapsed += tickMs) {
        overseerclock::advanceMonotonicForTesting(qMin(tickMs, spanMs - elapsed));
        worker.doWork();
    }
    return m_machine.calls.count(QStringLiteral("network")) - before;
}

void TestNetworkWorker::restartAfterTenOfflineMinutes_data()
{
    QTest::addColumn<QString>("stamp"); // "" none
    QTest::addColumn<bool>("offlinePlayer");
    QTest::addColumn<QString>("boxId");
    QTest::addColumn<bool>("restarts");
    QTest::newRow("no stamp") << QString() << false << QStringLiteral("abc") << true;
    QTest::newRow("stamp 11 minutes old") << stampMinutesAgo(11) << false << QStringLiteral("abc") << true;
    QTest::newRow("stamp 9 minutes old") << stampMinutesAgo(9) << false << QStringLiteral("abc") << false;
    QTest::newRow("stamp in the future") << stampMinutesAgo(-60) << false << QStringLiteral("abc") << false;
    QTest::newRow("unparsable stamp") << QStringLiteral("yesterday") << false << QStringLiteral("abc") << false;
    QTest::newRow("offline player") << QString() << true << QStringLiteral("abc") << false;
    QTest::newRow("no box id") << QString() << false << QString() << false;
}

void TestNetworkWorker::restartAfterTenOfflineMinutes()
{
    QFETCH(QString, stamp);
    QFETCH(bool, offlinePlayer);
    QFETCH(QString, boxId);
    QFETCH(bool, restarts);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("OFFLINE_PLAYER"), offlinePlayer);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), boxId);
    if (!stamp.isEmpty())
        writeStamp(stamp);
    MessageLog log;
    NetworkWorker worker;
    QCOMPARE(log.count(QStringLiteral("Offline player setting enabled. Won't check network health.")),
             offlinePlayer ? 1 : 0);
    worker.doWork();
    // The monotonic clock runs on while the test runs (well below a second
    // here), so the limits are checked a second either side.
    QCOMPARE(tickFor(worker, 599000), 0);
    QCOMPARE(tickFor(worker, 2000), restarts ? 1 : 0);
    // Then again every ten minutes while offline, not sooner.
    QCOMPARE(tickFor(worker, 599000), 0);
    QCOMPARE(tickFor(worker, 2000), restarts ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("Restarting the OS network management stack due to exceeding the max "
                                      "allowed offline timespan.")),
             restarts ? 2 : 0);
}

void TestNetworkWorker::offlineMessageAtEachTickOfAnOldStamp()
{
    writeStamp(stampMinutesAgo(11));
    MessageLog log;
    NetworkWorker worker;
    for (int tick = 0; tick < 5; ++tick)
        worker.doWork();
    QCOMPARE(log.count(QStringLiteral("Player offline for more than 10 minutes")), 5);
    // At the watchdog's default level (NOTICE) it is left out.
    Logger::setLevel(2);
    worker.doWork();
    Logger::setLevel(3);
    QCOMPARE(log.count(QStringLiteral("Player offline for more than 10 minutes")), 5);

    // A fresh contact restarts the count.
    writeStamp(stampMinutesAgo(0));
    overseerclock::advanceMonotonicForTesting(500000);
    worker.doWork();
    QCOMPARE(tickFor(worker, 590000), 0);
    QCOMPARE(log.count(QStringLiteral("Player offline for more than 10 minutes")), 5);
}

void TestNetworkWorker::restartResultIsReported_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::newRow("restarted") << true << QStringLiteral("Restarting the network manager was successful");
    QTest::newRow("failed") << false << QStringLiteral("Failed to restart network management");
}

void TestNetworkWorker::restartResultIsReported()
{
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    m_machine.accept = accepted;
    MessageLog log;
    NetworkWorker worker;
    QCOMPARE(tickFor(worker, 601000), 1);
    QCOMPARE(log.texts(accepted ? QtInfoMsg : QtWarningMsg, message).size(), 1);
    QCOMPARE(log.count(accepted ? QStringLiteral("Failed to restart") : QStringLiteral("was successful")), 0);
}

// Through the real watchdog: its network worker runs on its own thread,
// ticked from the main thread; the runner's monotonic clock is moved
// through its input.
void TestNetworkWorker::watchdogRestartsFromItsOwnThread()
{
    QVERIFY(storeSetting(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("abc")));
    // Its start-up lines tell when the worker exists.
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("LOGRULES"), QStringLiteral("main.debug=true")));
    QTemporaryDir logind;
    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), logind.path());
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nosrvc,nomisc,nowatson,nosyslog"));
    env.insert(QStringLiteral("OV_TESTRUN_NETWORK_MS"), QStringLiteral("50"));
    env.remove(QStringLiteral("DISPLAY"));
    WatchdogRun watchdog(env);
    QVERIFY(watchdog.start());
    QVERIFY(watchdog.waitForLog(QStringLiteral("starting network worker")));
    watchdog.send("monotonic 601000");
    QTRY_COMPARE_WITH_TIMEOUT(watchdog.machineLines(), QStringList{QStringLiteral("network")}, 10000);
    QCOMPARE(watchdog.stop(), 0);
    QCOMPARE(watchdog.machineLines(), QStringList{QStringLiteral("network")});
}

OV_TEST_MAIN(TestNetworkWorker)
#include "tst_networkworker.moc"
