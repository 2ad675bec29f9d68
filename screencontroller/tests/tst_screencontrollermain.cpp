/*
 * Runs the controller as a separate process and judges it from outside: by its exit code, its log
 * lines, the bus name it owns, the calls at the fake watchdog and the bytes that reach a serial
 * peer. A test stores settings and files first and then starts a run with environment() plus
 * variables of its own. The bus, the X server and the watchdog are shared by the tests, while
 * init() puts settings, files and the tools' log back to a known state. Calls queue up at the
 * watchdog, so a test that counts them has to drain the old ones first.
 */
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "displaytools.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontrollerrun.h"
#include "testsupport/boxroot.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/privatebus.h"
#include "testsupport/processreservation.h"
#include "testsupport/serialpeer.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The program through screencontroller_testrun on a private bus, with the fake
// watchdog and Xvfb.
class TestScreenControllerMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void shortVersionNeedsNoBus();
    void uninitialisedBoxEnds_data();
    void uninitialisedBoxEnds();
    void heartbeats_data();
    void heartbeats();
    void headlessRefused_data();
    void headlessRefused();
    void waitsForADisplay_data();
    void waitsForADisplay();
    void secondInstanceExits1();
    void undefinedScreensOff_data();
    void undefinedScreensOff();
    void serialScreenIdentifiedBeforeTheName();
    void serialPortClosedAtAnOrderlyStop();
    void shellCommandsRunAtStartUp_data();
    void shellCommandsRunAtStartUp();

private:
    QProcessEnvironment environment() const;
    static void store(const QString &module, const QString &key, const QString &value);
    // Screen 1 on that serial port, with a power-on command only; the port's
    // read time-out in milliseconds.
    static void serialScreen(const QString &port, int readBytes);
    int heartbeatsUntilMarker();

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
};

void TestScreenControllerMain::initTestCase()
{
    // Has to come first: the settings and the files that the tests write live under the paths set
    // up here.
    QVERIFY(ov::test::boxRoot().makeInstallRoot());
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // One wide screen, which some tests split into two monitors of 960 pixels each.
    m_x = std::make_unique<ov::test::XvfbDisplay>(
        QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    m_overseer = std::make_unique<ov::test::FakeOverseer>();
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
    QVERIFY(displaytools::install());
}

void TestScreenControllerMain::init()
{
    // A short-lived writer with a connection of its own, closed again below, so the test holds no
    // database connection while the program runs.
    ScreenControllerConfig writer;
    QSqlQuery(writer.database()).exec(QStringLiteral("DELETE FROM settings"));
    // Settings could also come from this file, so clearing the table alone would not be enough to
    // forget the values of an earlier test.
    QFile::remove(writer.fallbackPath());
    writer.removeConnection();
    // The program ends at once without a configured box id, so each test starts with one.
    // uninitialisedBoxEnds() overwrites it.
    store(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("box-1"));
    // Play times left by undefinedScreensOff() would keep screens off in the tests that follow.
    for (int screen : {1, 2})
        QFile::remove(QString::fromStdString(paths::getPlaytimesFile(screen)));
    QFile::remove(QString::fromStdString(paths::getScreenConfigFile(1)));
    // A test that failed half-way may have left black screens running. They and their log entries
    // would be mistaken for those of the next run.
    displaytools::killAll();
    displaytools::clearLog();
}

QProcessEnvironment TestScreenControllerMain::environment() const
{
    QProcessEnvironment env = m_x->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.insert(QStringLiteral("OV_TESTRUN_IDENTIFY_MS"), QStringLiteral("10"));
    // The same moment as testNoon below, from which offToday() works out its dates. Change both
    // together.
    env.insert(QStringLiteral("OV_TESTRUN_NOW"), QStringLiteral("2026-12-26T12:00:00"));
    return env;
}

void TestScreenControllerMain::store(const QString &module, const QString &key, const QString &value)
{
    ScreenControllerConfig writer;
    // Goes to the settings database that the program opens for itself, so a value has to be stored
    // before the run is started.
    QVERIFY(writer.updateDbSetting(key, value, module));
    writer.removeConnection();
}

// The heartbeats the fake watchdog got before a marker the test sends now.
int TestScreenControllerMain::heartbeatsUntilMarker()
{
    // Calls are handed out in the order they came, so those taken before the marker were sent
    // before it. With two of the controller's beats queued, the loop counts 2, meets the marker
    // and returns. It takes the beats off the queue, which is why it also serves to drain it.
    OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("marker"));
    int count = 0;
    for (;;) {
        // An empty answer means that nothing more came within the wait. It ends the loop too, or a
        // lost marker would keep the test here for ever.
        const QString call = m_overseer->waitForCall(QStringLiteral("heartbeat "));
        if (call.isEmpty() || call.startsWith(QLatin1String("heartbeat marker ")))
            return count;
        // Heartbeats under other names are taken off the queue without being counted.
        if (call.startsWith(QLatin1String("heartbeat ovScreenController ")))
            ++count;
    }
}

void TestScreenControllerMain::shortVersionNeedsNoBus()
{
    QProcessEnvironment env = environment();
    // Nothing can answer at this address, so asking for the version would fail if it needed the
    // bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const ov::test::ProcessResult result =
        ov::test::runProgram(QStringLiteral(OV_SCREENCONTROLLER_PROGRAM), {QStringLiteral("-c")}, env);
    QCOMPARE(result.exitCode, 0);
    // The whole output, as the installer compares it: no newline, and
    // nothing of DDC/CI's library, which has no DRM devices to report here.
    QCOMPARE(result.standardOutput, QByteArray("11.3.2"));
}

void TestScreenControllerMain::uninitialisedBoxEnds_data()
{
    QTest::addColumn<QString>("boxId");
    QTest::newRow("init") << "init";
    QTest::newRow("empty") << "";
}

void TestScreenControllerMain::uninitialisedBoxEnds()
{
    QFETCH(QString, boxId);
    store(QStringLiteral("common"), QStringLiteral("BOXID"), boxId);
    ScreenControllerRun run(environment());
    QVERIFY(run.start(false));
    // An unconfigured box is an expected state and no failure, hence exit code 0, unlike the
    // refusal in headlessRefused().
    QCOMPARE(run.waitForExit(), 0);
    QVERIFY(run.waitForLog(QStringLiteral("info main: The boxid is not yet configured. Terminating.")));
}

void TestScreenControllerMain::heartbeats_data()
{
    QTest::addColumn<int>("monitors");
    QTest::addColumn<QString>("secondType");
    QTest::addColumn<int>("beats");

    QTest::newRow("one display") << 1 << "Undefined" << 2;
    QTest::newRow("two displays") << 2 << "Undefined" << 3;
    // The beats fit one for the program and one for each usable screen: 1+1, 1+2, and here 1+1
    // again. The second screen is set to serial control, but no device or command file is set up
    // for it, so it adds none.
    QTest::newRow("two displays, the second unusable") << 2 << "Rs232" << 2;
}

void TestScreenControllerMain::heartbeats()
{
    QFETCH(int, monitors);
    QFETCH(QString, secondType);
    QFETCH(int, beats);

    store(QStringLiteral("ScreenController"), QStringLiteral("SCREEN_CONTROL_TYPE_2"), secondType);
    // Declared outside the block and before the run, so that the split into two monitors lasts
    // until the run has been destroyed.
    std::unique_ptr<ov::test::MonitorLayout> layout;
    if (monitors == 2) {
        layout = std::make_unique<ov::test::MonitorLayout>(
            m_x->display(),
            QList<ov::test::MonitorLayout::Monitor>{{QStringLiteral("A"), QRect(0, 0, 960, 1080)},
                                                    {QStringLiteral("B"), QRect(960, 0, 960, 1080)}});
        QVERIFY(layout->isOk());
    }
    // The count is dropped on purpose. The call clears out heartbeats from earlier runs, which
    // would otherwise be taken for beats of this one.
    heartbeatsUntilMarker();

    ScreenControllerRun run(environment());
    QVERIFY(run.start());
    // The name must belong to the process just started and not to one left over on the shared bus.
    QCOMPARE(DBusUtils::servicePid(ScreenControllerRun::busName()), run.pid());
    // The first tick runs at once; the next one is 30 s away.
    QVERIFY(run.waitForLog(QStringLiteral("screencontrollerworker: %1 screens connected").arg(monitors)));
    for (int i = 0; i < beats; ++i)
        QVERIFY(!m_overseer->waitForCall(QStringLiteral("heartbeat ovScreenController ")).isEmpty());
    QCOMPARE(run.stop(), 0);
    QVERIFY(run.waitForLog(QStringLiteral("info main: ScreenController finished.")));
    // Together with the loop above this makes the number of beats exact: the loop took the
    // expected ones, and nothing may be left over. It is asked after the stop, when no more can be
    // sent.
    QCOMPARE(heartbeatsUntilMarker(), 0);
}

void TestScreenControllerMain::headlessRefused_data()
{
    QTest::addColumn<int>("uptime");
    QTest::addColumn<QString>("level");
    // Soon after boot X may still be coming up, so the same message is just a warning at 30 s of
    // uptime. At 120 s it is critical.
    QTest::newRow("shortly after boot") << 30 << "warning";
    QTest::newRow("later") << 120 << "critical";
}

void TestScreenControllerMain::headlessRefused()
{
    QFETCH(int, uptime);
    QFETCH(QString, level);
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("DISPLAY"));
    // With Qt's offscreen platform the program can get going without an X server, so it is its own
    // check that refuses and not Qt that aborts.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("OV_EXIT_ON_HEADLESS"), QString());
    env.insert(QStringLiteral("OV_TESTRUN_UPTIME"), QString::number(uptime));
    env.insert(QStringLiteral("OV_TESTRUN_HEADLESS_MS"), QStringLiteral("10"));
    ScreenControllerRun run(env);
    // The tests pass false where the run is not expected to take the bus name, as waiting for that
    // name would be in vain.
    QVERIFY(run.start(false));
    QCOMPARE(run.waitForExit(), 1);
    QVERIFY(run.waitForLog(level
                           + QStringLiteral(" main: Could not start - please check if a monitor is connected "
                                            "and X is up and configured correctly.")));
    QVERIFY(!DBusUtils::isServiceRegistered(ScreenControllerRun::busName()));
}

// A root service between a log-out and the next log-on, or on a box without a
// display: no X server answers, and Qt's platform would abort the program. It
// waits for one instead, off the bus, and a stop request ends it in order.
void TestScreenControllerMain::waitsForADisplay_data()
{
    QTest::addColumn<bool>("displayNamed");
    QTest::newRow("no display named") << false;
    QTest::newRow("the named display's server is down") << true;
}

void TestScreenControllerMain::waitsForADisplay()
{
    QFETCH(bool, displayNamed);
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("DISPLAY"));
    // A platform named here could let Qt start without X, and the wait under test would not
    // happen.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (displayNamed) {
        // A display number no test's X server takes while this test runs.
        int display = 100;
        // Starts at 100 and passes over numbers that have an X lock file or are reserved by
        // another test process. The reservation is tried just for numbers without a lock file. If
        // all up to 999 are taken, the loop ends at 1000 and the next line fails the test.
        while (display < 1000
               && (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))
                   || !ov::test::reserveForThisProcess("display-" + QByteArray::number(display))))
            ++display;
        QVERIFY(display < 1000);
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    }
    ScreenControllerRun run(env);
    QVERIFY(run.start(false));
    // The message repeats the value of DISPLAY: empty quotes when the variable was removed, or for
    // example ':100' in the other row.
    QVERIFY(run.waitForLog(QStringLiteral("info main: Waiting for a display: no X server answers on DISPLAY '%1'")
                               .arg(env.value(QStringLiteral("DISPLAY")))));
    QVERIFY(!DBusUtils::isServiceRegistered(ScreenControllerRun::busName()));
    // The stop has to break off the wait, and it counts as an orderly end with exit code 0.
    QCOMPARE(run.stop(), 0);
    QVERIFY(run.waitForLog(QStringLiteral("info main: ScreenController finished.")));
    // Both the program's log and its remaining output are searched, as an abort inside Qt need not
    // appear in the log.
    for (const QString &line : run.logLines() + run.otherLines())
        QVERIFY2(!line.contains(QLatin1String("force quit")) && !line.contains(QLatin1String("abort")),
                 qPrintable(line));
}

void TestScreenControllerMain::secondInstanceExits1()
{
    ScreenControllerRun first(environment());
    QVERIFY(first.start());
    // Started after the first run is up, so it is clear which of the two has to give way.
    ScreenControllerRun second(environment());
    QVERIFY(second.start(false));
    QCOMPARE(second.waitForExit(), 1);
    // The second must not have taken over the name before it ended.
    QCOMPARE(DBusUtils::servicePid(ScreenControllerRun::busName()), first.pid());
    QCOMPARE(first.stop(), 0);
}

namespace {

// The local time the runner's play times see.
const QDateTime testNoon(QDate(2026, 12, 26), QTime(12, 0));

// Creates the folder if need be, replaces an old file and sets mode 0644. The group gets no write
// access, which matters for command files: run as root, the controller refuses one that its group
// can write.
void writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
    // As the agent writes the box's files, whatever the umask.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther));
}

// A play-time list that keeps the screen off all day.
void offToday(int screen)
{
    // The single play time lies on the next day. With the clock at noon on 2026-12-26 the list
    // names 2026-12-27, 08:00 to 20:00, so no play time covers the current day and the screen is
    // to be off.
    const QString d = testNoon.date().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    writeFile(QString::fromStdString(paths::getPlaytimesFile(screen)),
              QStringLiteral("<PlayTimes><PlayTime PlayDate=\"%1 00:00:00\" PlayFrom=\"%1 08:00:00\" "
                             "PlayTo=\"%1 20:00:00\"/></PlayTimes>")
                  .arg(d)
                  .toUtf8());
}

// Compares just the first argument, the screen number, and returns the first match in the log, or
// 0 as long as there is none.
qint64 blackScreenOf(int screen)
{
    for (const displaytools::Start &start : displaytools::starts())
        if (start.tool == QLatin1String("ovWeb")
            && start.arguments.value(0) == QStringLiteral("--screenNr %1").arg(screen))
            return start.pid;
    return 0;
}

} // namespace

void TestScreenControllerMain::undefinedScreensOff_data()
{
    QTest::addColumn<bool>("bothOff");
    QTest::newRow("both off") << true;
    QTest::newRow("only the first off") << false;
}

void TestScreenControllerMain::undefinedScreensOff()
{
    QFETCH(bool, bothOff);
    // Two monitors side by side, which the program sees as screens 1 and 2.
    ov::test::MonitorLayout layout(
        m_x->display(),
        {{QStringLiteral("A"), QRect(0, 0, 960, 1080)}, {QStringLiteral("B"), QRect(960, 0, 960, 1080)}});
    QVERIFY(layout.isOk());
    offToday(1);
    if (bothOff)
        offToday(2);
    QProcessEnvironment env = environment();
    // The normal tick is 30 s. At 300 ms several ticks fit into the time limits below.
    env.insert(QStringLiteral("OV_TESTRUN_TICK_MS"), QStringLiteral("300"));
    env.insert(QStringLiteral("OV_TESTRUN_AFTERSWITCH_MS"), QStringLiteral("50"));
    ScreenControllerRun run(env);
    QVERIFY(run.start());

    // The process number is looked up anew on each poll, since it is 0 until the black screen has
    // started.
    QTRY_VERIFY_WITH_TIMEOUT(displaytools::isRunning(blackScreenOf(1)), 20000);
    const qint64 first = blackScreenOf(1);
    // The second number is the controller itself, as the process that owns the black screen.
    QVERIFY(!m_overseer->waitForCall(QStringLiteral("requestWatchProcess %1 %2 ").arg(first).arg(run.pid())).isEmpty());
    // The broadcast reaches every monitor of the program's display.
    const QRegularExpression powerOff(QStringLiteral("^power .* off$"));
    if (bothOff) {
        // Six broadcasts from two screens make at least three ticks. The two starts checked
        // afterwards then show that repeated ticks reuse the black screens.
        QTRY_VERIFY_WITH_TIMEOUT(displaytools::isRunning(blackScreenOf(2)), 20000);
        // Every tick broadcasts once per screen; the black screens stay.
        QTRY_VERIFY_WITH_TIMEOUT(run.machineLines().filter(powerOff).size() >= 6, 20000);
        QCOMPARE(displaytools::starts().size(), 2);
    } else {
        const QRegularExpression powerOn(QStringLiteral("^power .* on$"));
        // Three on broadcasts show that the second screen has been handled repeatedly. Only after
        // that does it mean something that no off broadcast is in the list.
        QTRY_VERIFY_WITH_TIMEOUT(run.machineLines().filter(powerOn).size() >= 3, 20000);
        // An off broadcast would darken the second screen, which is meant to be on, so the first
        // one has to make do with its black screen.
        QVERIFY(run.machineLines().filter(powerOff).isEmpty());
        QCOMPARE(displaytools::starts().size(), 1);
        // The first screen's play times now want it on.
        QVERIFY(QFile::remove(QString::fromStdString(paths::getPlaytimesFile(1))));
        QTRY_VERIFY_WITH_TIMEOUT(!displaytools::isRunning(first), 20000);
    }
    QCOMPARE(run.stop(), 0);
    // Clears away black screens that may have outlived the controller, so they do not cover the
    // shared X server in the next row.
    displaytools::killAll();
}

void TestScreenControllerMain::serialScreen(const QString &port, int readBytes)
{
    store(QStringLiteral("ScreenController"), QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Rs232"));
    store(QStringLiteral("ScreenController"), QStringLiteral("SCREEN_DEVICE"), port);
    // "AA 01" is two bytes, so a peer used with this file needs entries that begin with "2:", and
    // it reports them as "received aa01". No power-off command and no status query are given.
    writeFile(QString::fromStdString(paths::getScreenConfigFile(1)),
              QStringLiteral("<screen name=\"Wall\"><properties baudRate=\"9600\" stopBits=\"1\" readTimeout=\"10\" "
                             "readBytes=\"%1\"/><command type=\"hex\"><powerOn><data>AA 01</data></powerOn></command>"
                             "</screen>")
                  .arg(readBytes)
                  .toUtf8());
}

void TestScreenControllerMain::serialScreenIdentifiedBeforeTheName()
{
    // Two entries, because the power-on command can come twice: once for identification during
    // start-up and once from the first tick.
    ov::test::SerialPeer peer({QStringLiteral("2:silent"), QStringLiteral("2:silent")});
    QVERIFY2(peer.isRunning(), qPrintable(peer.errorString()));
    serialScreen(peer.portName(), 300);
    ScreenControllerRun run(environment());
    QVERIFY(run.start());
    QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received aa01"));
    // The sequence ran in the start-up, before the screens were taken and the
    // name was claimed.
    const QStringList log = run.logLines();
    const auto indexOf = [&log](const QString &part) {
        for (int i = 0; i < log.size(); ++i)
            if (log.at(i).contains(part))
                return i;
        return -1;
    };
    // This message is logged before anything is sent, so it marks the start of the identification.
    const int identification = indexOf(QStringLiteral(
        "warning screencontroller: ScreenController: 1: RS232 mode - Initially turn screen on for identification."));
    const int sequence = indexOf(QStringLiteral("ScreenController: 1: Turn on screen: 'INIT'"));
    const int screens = indexOf(QStringLiteral("screencontrollerworker: 1 screens connected"));
    QVERIFY(identification >= 0);
    // A missing line has index -1, so these comparisons also fail if the second or third message
    // was not logged. Just the first one needs a check of its own.
    QVERIFY(identification < sequence);
    QVERIFY(sequence < screens);
    QCOMPARE(run.stop(), 0);
}

void TestScreenControllerMain::serialPortClosedAtAnOrderlyStop()
{
    // The display never answers: the first tick's command waits a second
    // for its reply, and the stop comes during that wait.
    ov::test::SerialPeer peer({QStringLiteral("2:silent"), QStringLiteral("2:silent")});
    QVERIFY2(peer.isRunning(), qPrintable(peer.errorString()));
    // 1000 ms of waiting for a reply that does not come leave time to send the stop while the port
    // is in use.
    serialScreen(peer.portName(), 1000);
    ScreenControllerRun run(environment());
    QVERIFY(run.start());
    QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received aa01"));
    // The first command belongs to the identification at start-up, this second one to the first
    // tick. Once it has arrived, the program is in its wait for the reply.
    QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received aa01"));
    // Proves that the port is open at this moment. Without it the check after the stop could pass
    // with a port that was never locked.
    QVERIFY(QFile::exists(peer.lockFile()));
    QCOMPARE(run.stop(), 0);
    // The lock has to be gone when the process has ended, so the stop must not skip closing the
    // port even with a command under way.
    QVERIFY2(!QFile::exists(peer.lockFile()), qPrintable(peer.lockFile()));
}

void TestScreenControllerMain::shellCommandsRunAtStartUp_data()
{
    QTest::addColumn<QString>("opened"); // made writable for the group: "", "file" or "install root"
    QTest::addColumn<QString>("refusal"); // empty: the commands run
    QTest::newRow("as the agent writes it") << QString() << QString();
    // Without root just the first row is added, since the refusal in the other rows applies to a
    // controller that runs as root.
    if (::geteuid() != 0)
        return;
    // Run as root, the controller obeys no file the tools' group could
    // change, by the file or by a folder above it.
    const QString file = QString::fromStdString(paths::getScreenConfigFile(1));
    // The path is brought into its plain form, without double or trailing slashes, because it is
    // compared with the text of a log message.
    const QString installRoot = QDir::cleanPath(QString::fromStdString(paths::getInstallRoot()));
    QTest::newRow("file the group can write")
        << QStringLiteral("file") << QStringLiteral("'%1' can be written by its group").arg(file);
    QTest::newRow("install root the group can write")
        << QStringLiteral("install root") << QStringLiteral("'%1' can be written by its group").arg(installRoot);
}

void TestScreenControllerMain::shellCommandsRunAtStartUp()
{
    QFETCH(QString, opened);
    QFETCH(QString, refusal);
    // The identification runs before the application object exists.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("on"));
    store(QStringLiteral("ScreenController"), QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Rs232"));
    // A device has to be named for a serial screen, but the shell command in the file sends
    // nothing to it.
    store(QStringLiteral("ScreenController"), QStringLiteral("SCREEN_DEVICE"), QStringLiteral("/dev/null"));
    const QString commandFile = QString::fromStdString(paths::getScreenConfigFile(1));
    // The command has no type attribute and is run by the shell. In the XML, &gt;&gt; stands for
    // >>, so each run of the command appends "on" to the marker file.
    writeFile(commandFile,
              QStringLiteral("<screen><command><powerOn><data>printf on &gt;&gt; '%1'</data></powerOn></command>"
                             "</screen>")
                  .arg(marker)
                  .toUtf8());
    const QByteArray installRoot = QFile::encodeName(QString::fromStdString(paths::getInstallRoot()));
    struct stat before
    {
    };
    // The mode is read before anything is changed, so that the guard on the next line has the
    // original bits to put back.
    QCOMPARE(::stat(installRoot.constData(), &before), 0);
    // Set up before the change, so the folder gets its mode back even when a check below returns
    // early. It is declared before the run and thus takes effect after the run is gone, which
    // keeps the folder open to the group for as long as the program runs.
    const auto restore = qScopeGuard([&] { ::chmod(installRoot.constData(), before.st_mode & 07777); });
    if (opened == QLatin1String("file"))
        QCOMPARE(::chmod(QFile::encodeName(commandFile).constData(), 0664), 0);
    else if (opened == QLatin1String("install root"))
        QCOMPARE(::chmod(installRoot.constData(), (before.st_mode & 07777) | S_IWGRP), 0);
    ScreenControllerRun run(environment());
    QVERIFY(run.start());
    if (refusal.isEmpty()) {
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The command may run again at the first tick, which makes the content "onon", so just the
        // beginning is compared.
        QVERIFY(file.readAll().startsWith("on"));
    } else {
        // Refusing the file does not stop the controller: it is up on the bus, but the command
        // must have left no trace.
        QVERIFY(!QFileInfo::exists(marker));
        const QString expected = QStringLiteral("Refusing the command file '%1': %2").arg(commandFile, refusal);
        // The message names the command file and then the path that gave the reason, which in the
        // third row is the folder above it. On failure the whole log is printed.
        QVERIFY2(!run.logLines().filter(expected).isEmpty(), qPrintable(run.logLines().join(QLatin1Char('\n'))));
    }
    QCOMPARE(run.stop(), 0);
}

OV_TEST_MAIN(TestScreenControllerMain)
#include "tst_screencontrollermain.moc"
