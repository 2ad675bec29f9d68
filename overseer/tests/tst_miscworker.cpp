/*
 * Drives the worker inside the test process, calling doWork once for each tick instead of waiting
 * for a timer. The tests shift the watchdog's clock, set its uptime and local settings, then look
 * at the recorded machine calls, the emitted signals, the log and the files written. Clock,
 * configuration and recorder outlive the single test: init resets the settings, the uptime and the
 * recorded calls but not the clock shift, so a test that depends on the time of day sets it
 * itself.
 */
#include "overseer/miscworker.h"
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "base/paths.h"
#include "platform/usersession_linux.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include "messagelog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// Moves the watchdog's wall clock so that its time of day is the given one
// (today).
void setTimeOfDay(const QTime &time)
{
    // The shift is relative to the clock as already shifted, so calls may follow one another. At
    // 14:00 a wanted time of 02:40 gives -40800000 ms, which is 11 h 20 min back on the same day.
    // The clock runs on from there.
    const QDateTime now = overseerclock::now();
    overseerclock::shiftWallClockForTesting(now.msecsTo(QDateTime(now.date(), time)));
}

} // namespace

class TestMiscWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rebootTimeSpreadsOverTheFrame_data();
    void rebootTimeSpreadsOverTheFrame();
    void rebootsOnlyInsideItsMoment_data();
    void rebootsOnlyInsideItsMoment();
    void delayFileHoldsTheRebootBack();
    void clockJumps_data();
    void clockJumps();
    void checksumListsOnceWhereMissing();
    void checksumListsInAnUnwritableFolder();
    void checksumListsSkipAMissingFolder();
    void secureSpotModeHoldsTheRebootBack();
    void logOnIsSeenOnAnEvenTick();

private:
    // Runs ticks until the next reboot check is due (every 30th tick).
    void runToNextCheck(MiscWorker &worker, int &ticks);
    // A fake player on the private bus answering hasSecureSpotModeEnabled.
    std::unique_ptr<QProcess> startPlayer(const QString &answer);
    // Takes down each request as a word, "reboot" or "logoff", so the machine itself stays up.
    // init empties the list, as the member serves all tests.
    RecordingMachineControl m_machine;
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestMiscWorker::initTestCase()
{
    // Players are asked per display. Without one no player can hold a reboot back, and only the
    // test that brings its own display sets it.
    qunsetenv("DISPLAY");
    OverseerConfig::instance();
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

std::unique_ptr<QProcess> TestMiscWorker::startPlayer(const QString &answer)
{
    auto player = std::make_unique<QProcess>();
    player->start(ov::test::helperPath(QStringLiteral("fake_peer")),
                  {QStringLiteral("player"), QStringLiteral("com.orvanta.tools.ovPlayer"), answer});
    // The helper prints "ready" when it can answer. Waiting for that keeps the worker from asking
    // too early; on a timeout or other output the process is dropped and the caller gets null.
    if (!player->waitForReadyRead(10000) || !player->readAllStandardOutput().startsWith("ready"))
        return nullptr;
    return player;
}

void TestMiscWorker::init()
{
    OverseerConfig *config = OverseerConfig::instance();
    // Drops what an earlier test set locally. Some tests switch REBOOT off, while others, such as
    // the one for the delay file, count on a reboot without setting it.
    config->load();
    config->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("abc"));
    config->setLocalValue(QStringLiteral("REBOOT_FRAME"), QStringLiteral("02:00-03:00"));
    m_machine.calls.clear();
    // 100000 s is more than 27 hours, so by default the box has been up since before the frame
    // opened.
    overseerclock::setUptimeForTesting(100000);
    QFile::remove(QString::fromStdString(paths::getRebootDelayFile()));
    // Ticks are 2 s apart in the box; here they follow each other at once,
    // so no clock jump is seen unless a test makes one.
}

// ticks is the number of doWork calls made so far, and the check falls on calls 1, 31, 61 and so
// on. Starting from 1, the loop makes 30 calls and stops right after the 31st. The caller has to
// count its own calls, or the loop ends beside the check.
void TestMiscWorker::runToNextCheck(MiscWorker &worker, int &ticks)
{
    do {
        worker.doWork();
        ++ticks;
    } while (ticks % 30 != 1);
}

void TestMiscWorker::rebootTimeSpreadsOverTheFrame_data()
{
    QTest::addColumn<QString>("boxId");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("rebootTime");
    // The id fixes the place in the frame: 02:33:47 lies 2027 s into the 3600 s between 02:00 and
    // 03:00. Without an id the start of the frame is taken.
    QTest::newRow("box abc") << QStringLiteral("abc") << QStringLiteral("02:00-03:00") << QStringLiteral("02:33:47");
    QTest::newRow("no box id") << QString() << QStringLiteral("02:00-03:00") << QStringLiteral("02:00:00");
}

void TestMiscWorker::rebootTimeSpreadsOverTheFrame()
{
    QFETCH(QString, boxId);
    QFETCH(QString, frame);
    QFETCH(QString, rebootTime);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), boxId);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("REBOOT_FRAME"), frame);
    // Noon lies outside the frame, so the first tick plans the reboot without carrying it out.
    setTimeOfDay(QTime(12, 0));
    MessageLog log;
    MiscWorker worker;
    worker.doWork();
    QCOMPARE(worker.rebootTime().toString(QStringLiteral("hh:mm:ss")), rebootTime);
    QCOMPARE(log.count(QStringLiteral("Scheduled reboot at ") + rebootTime), 1);
}

// With the id and the frame from init the moment is 02:33:47. An uptime of 3900 s at that time
// means a start at 01:28:47, before the frame, and the reboot goes ahead; 1800 s at 02:40 means
// 02:10, inside the frame, and it does not. An empty expected value stands for no call at all.
void TestMiscWorker::rebootsOnlyInsideItsMoment_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("uptime");
    QTest::addColumn<QString>("reboot");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one second early") << QTime(2, 33, 46) << 100000 << QStringLiteral("true") << QStringLiteral("reboot")
                                      << QString();
    QTest::newRow("its moment") << QTime(2, 33, 47) << 3900 << QStringLiteral("true") << QStringLiteral("reboot")
                                << QStringLiteral("reboot");
    QTest::newRow("up since 02:10") << QTime(2, 40) << 1800 << QStringLiteral("true") << QStringLiteral("reboot")
                                    << QString();
    QTest::newRow("reboot off") << QTime(2, 40) << 100000 << QStringLiteral("false") << QStringLiteral("reboot")
                                << QString();
    QTest::newRow("log-off mode") << QTime(2, 40) << 100000 << QStringLiteral("true") << QStringLiteral("ShutDown")
                                  << QStringLiteral("logoff");
    QTest::newRow("after the frame") << QTime(3, 0, 1) << 100000 << QStringLiteral("true") << QStringLiteral("reboot")
                                     << QString();
}

void TestMiscWorker::rebootsOnlyInsideItsMoment()
{
    QFETCH(QTime, time);
    QFETCH(int, uptime);
    QFETCH(QString, reboot);
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("REBOOT"), reboot);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("CYCLE_MODE"), mode);
    overseerclock::setUptimeForTesting(uptime);
    setTimeOfDay(time);
    MiscWorker worker;
    worker.doWork();
    QCOMPARE(m_machine.calls, expected.isEmpty() ? QStringList{} : QStringList{expected});
}

void TestMiscWorker::delayFileHoldsTheRebootBack()
{
    // Past the moment 02:33:47 and still inside the frame, so the delay file is the one thing that
    // holds the reboot back.
    setTimeOfDay(QTime(2, 40));
    QFile delay(QString::fromStdString(paths::getRebootDelayFile()));
    QDir().mkpath(QFileInfo(delay).absolutePath());
    QVERIFY(delay.open(QIODevice::WriteOnly));
    delay.write(QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toLatin1());
    delay.close();
    MiscWorker worker;
    worker.doWork();
    QCOMPARE(m_machine.calls, QStringList{});
    QFile::remove(delay.fileName());
    // Counts the doWork call above, which was the first check; the next one comes 30 calls later,
    // when the file is gone.
    int ticks = 1;
    runToNextCheck(worker, ticks);
    QCOMPARE(m_machine.calls, QStringList{QStringLiteral("reboot")});
}

void TestMiscWorker::clockJumps_data()
{
    QTest::addColumn<qint64>("jump");
    QTest::addColumn<int>("emitted");
    // The limit of five minutes is exclusive: exactly 300000 ms is not reported, one more is, and
    // the direction makes no difference.
    QTest::newRow("300000 ms ahead") << qint64(300000) << 0;
    QTest::newRow("300001 ms ahead") << qint64(300001) << 1;
    QTest::newRow("300001 ms back") << qint64(-300001) << 1;
    QTest::newRow("an hour back") << qint64(-3600000) << 1;
}

void TestMiscWorker::clockJumps()
{
    QFETCH(qint64, jump);
    QFETCH(int, emitted);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("REBOOT"), QStringLiteral("false"));
    // A running clock would add the few milliseconds between the ticks to the jump and push the
    // row with exactly 300000 ms over the limit.
    overseerclock::freezeWallClockForTesting(true);
    MiscWorker worker;
    QSignalSpy spy(&worker, &MiscWorker::timeChangeDetected);
    worker.doWork();
    overseerclock::shiftWallClockForTesting(jump);
    worker.doWork();
    // A further tick without a jump must not report the same one again.
    worker.doWork();
    // Undone before the comparison, which leaves the function when it fails: a frozen or shifted
    // clock would otherwise carry over into the next row or test.
    overseerclock::freezeWallClockForTesting(false);
    overseerclock::shiftWallClockForTesting(-jump);
    QCOMPARE(spy.count(), emitted);
}

void TestMiscWorker::checksumListsOnceWhereMissing()
{
    OverseerConfig::instance()->setLocalValue(QStringLiteral("REBOOT"), QStringLiteral("false"));
    const QString tools = QString::fromStdString(paths::getCurrentToolsDir());
    const QString framework = QString::fromStdString(paths::getCurrentFrameworkDir());
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(QDir().mkpath(framework));
    QFile program(tools + QStringLiteral("/prog"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("binary");
    program.close();
    QFile::remove(MiscWorker::checksumMarkerPath());
    // main creates the watchdog's cache folder at start-up.
    QVERIFY(QDir().mkpath(QFileInfo(MiscWorker::checksumMarkerPath()).absolutePath()));
    {
        MiscWorker worker;
        worker.doWork();
    }
    QVERIFY(QFile::exists(tools + QStringLiteral("/ov.md5")));
    QVERIFY(QFile::exists(framework + QStringLiteral("/ov.md5")));
    QFile marker(MiscWorker::checksumMarkerPath());
    QVERIFY(marker.open(QIODevice::ReadOnly));
    const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(marker.readAll()), Qt::ISODateWithMs);
    QVERIFY(stamp.isValid());
    marker.close();

    // With the marker, a missing list stays missing.
    QVERIFY(QFile::remove(tools + QStringLiteral("/ov.md5")));
    // A new worker, so that only the marker file, and nothing remembered in the object, can keep
    // the list from being written again.
    MiscWorker again;
    again.doWork();
    QVERIFY(!QFile::exists(tools + QStringLiteral("/ov.md5")));
}

void TestMiscWorker::checksumListsInAnUnwritableFolder()
{
    OverseerConfig::instance()->setLocalValue(QStringLiteral("REBOOT"), QStringLiteral("false"));
    const QString tools = QString::fromStdString(paths::getCurrentToolsDir());
    const QString framework = QString::fromStdString(paths::getCurrentFrameworkDir());
    QVERIFY(QDir().mkpath(framework));
    QFile::remove(framework + QStringLiteral("/ov.md5"));
    // A plain file where the tools folder belongs: no list can be written
    // there, not even by root.
    QDir(tools).removeRecursively();
    QFile::remove(tools);
    QVERIFY(QDir().mkpath(QFileInfo(tools).absolutePath()));
    QFile blocker(tools);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile::remove(MiscWorker::checksumMarkerPath());
    QVERIFY(QDir().mkpath(QFileInfo(MiscWorker::checksumMarkerPath()).absolutePath()));
    MessageLog log;
    {
        MiscWorker worker;
        worker.doWork();
    }
    // Removed ahead of the checks, so that a failing one does not leave a file where the next test
    // needs the tools folder.
    QFile::remove(tools);
    QCOMPARE(log.count(QStringLiteral("Could not test for checksum files...")), 1);
    // A failed attempt must leave no marker, since a marker would stop the next start from trying
    // again.
    QVERIFY(!QFile::exists(MiscWorker::checksumMarkerPath()));
}

void TestMiscWorker::checksumListsSkipAMissingFolder()
{
    OverseerConfig::instance()->setLocalValue(QStringLiteral("REBOOT"), QStringLiteral("false"));
    const QString tools = QString::fromStdString(paths::getCurrentToolsDir());
    const QString framework = QString::fromStdString(paths::getCurrentFrameworkDir());
    QVERIFY(QDir().mkpath(tools));
    // A list left by an earlier test would satisfy the check at the end even if the worker wrote
    // none.
    QFile::remove(tools + QStringLiteral("/ov.md5"));
    // A box run from its build has no frameworks folder.
    QVERIFY(QDir(framework).removeRecursively());
    QFile::remove(MiscWorker::checksumMarkerPath());
    QVERIFY(QDir().mkpath(QFileInfo(MiscWorker::checksumMarkerPath()).absolutePath()));
    MessageLog log;
    {
        MiscWorker worker;
        worker.doWork();
    }
    QCOMPARE(log.count(QStringLiteral("Could not write checksum file")), 0);
    QCOMPARE(log.count(QStringLiteral("Could not test for checksum files...")), 0);
    QVERIFY(QFile::exists(tools + QStringLiteral("/ov.md5")));
    QVERIFY(!QDir(framework).exists());
    // A folder that does not exist is no failure: the marker is still written, unlike after a list
    // that could not be written.
    QVERIFY(QFile::exists(MiscWorker::checksumMarkerPath()));
}

void TestMiscWorker::secureSpotModeHoldsTheRebootBack()
{
    // The players are asked per display: one X display.
    ov::test::XvfbDisplay x;
    if (!x.isRunning())
        QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + x.errorString()));
    qputenv("DISPLAY", x.display().toLocal8Bit());
    std::unique_ptr<QProcess> player = startPlayer(QStringLiteral("true"));
    QVERIFY(player);
    setTimeOfDay(QTime(2, 40));
    MessageLog log;
    MiscWorker worker;
    worker.doWork();
    QCOMPARE(m_machine.calls, QStringList{});
    QCOMPARE(log.texts(QtInfoMsg, QStringLiteral("Won't reboot due to secure spot mode being active")).size(), 1);

    player->kill();
    player->waitForFinished();
    // The second player needs the same bus name, so the first has to be off the bus before it
    // starts.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovPlayer")));
    player = startPlayer(QStringLiteral("false"));
    QVERIFY(player);
    int ticks = 1;
    runToNextCheck(worker, ticks);
    // Unset before the comparisons, so that a failure does not leave later tests with a display
    // that is gone.
    qunsetenv("DISPLAY");
    QCOMPARE(m_machine.calls, QStringList{QStringLiteral("reboot")});
    // Still 1: the second check, with the mode off, added no further message.
    QCOMPARE(log.count(QStringLiteral("Won't reboot")), 1);
    player->kill();
    player->waitForFinished();
}

void TestMiscWorker::logOnIsSeenOnAnEvenTick()
{
    // Only root asks logind; any other user runs inside a session already.
    if (::geteuid() != 0)
        QSKIP("the log-on is looked up in logind's state only as root");
    OverseerConfig::instance()->setLocalValue(QStringLiteral("REBOOT"), QStringLiteral("false"));
    QTemporaryDir logind;
    QVERIFY(QDir().mkpath(logind.filePath(QStringLiteral("seats"))));
    usersession::setStateDirectoryForTesting(logind.path().toStdString());
    MiscWorker worker;
    QSignalSpy loggedOn(&worker, &MiscWorker::loginDetected);
    // Makes the worker look for a log-on on even ticks and report the first one through
    // loginDetected.
    worker.waitForLogin();
    worker.doWork(); // tick 0: nobody logged on
    QFile seat(logind.filePath(QStringLiteral("seats/seat0")));
    QVERIFY(seat.open(QIODevice::WriteOnly));
    seat.write("ACTIVE=c1\nACTIVE_UID=0\n");
    seat.close();
    worker.doWork(); // tick 1: odd, not looked at
    QCOMPARE(loggedOn.count(), 0);
    worker.doWork(); // tick 2
    QCOMPARE(loggedOn.count(), 1);
    // Ticks 3 to 7 contain the even ticks 4 and 6. The user is still logged on then, but the
    // signal must not come a second time.
    for (int tick = 3; tick < 8; ++tick)
        worker.doWork();
    // Back to the usual directory before the last check, which would skip this line if it failed.
    usersession::setStateDirectoryForTesting("/run/systemd");
    QCOMPARE(loggedOn.count(), 1);
}

OV_TEST_MAIN(TestMiscWorker)
#include "tst_miscworker.moc"
