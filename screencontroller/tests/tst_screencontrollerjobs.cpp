#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollerjobs.h"
#include "screentools/ddcmonitors.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/serialpeer.h"
#include "xvfbmonitorsmain.h"

#include "displaytools.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One DDC/CI monitor whose power mode reads as set (1 on); writes are
// recorded as "<code> <value>".
class FakeDdc : public ddcmonitors::DdcMonitors
{
public:
    int count() override { return 1; }
    // Reports success for whatever code is asked. Code 0xD6 gives powerMode, any other code gives
    // 0.
    bool readFeature(int, unsigned char code, int *value) override
    {
        *value = code == 0xD6 ? powerMode : 0;
        return true;
    }
    bool writeFeature(int, unsigned char code, int value) override
    {
        // The code is written in hex and the value in decimal, so code 0xD6 with value 4 is kept
        // as "d6 4".
        writes << QStringLiteral("%1 %2").arg(code, 0, 16).arg(value);
        return true;
    }
    // A write does not change this, so by itself the fake acts like a monitor that ignores the
    // request. A test that wants the monitor to read as off sets it by hand.
    int powerMode = 1;
    QStringList writes;
};

const QString screenName = QStringLiteral("screen");

} // namespace

// One screen's jobs, called directly on the test's thread, under Xvfb with its
// one display "screen", the fake watchdog, a DDC/CI stand-in, the machine
// recorder, the fake web-view program and a serial display.
class TestScreenControllerJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void undefinedOffShowsBlackScreenAndAsksTheWatchdog_data();
    void undefinedOffShowsBlackScreenAndAsksTheWatchdog();
    void hdmiOffModes_data();
    void hdmiOffModes();
    void hdmiReadOnUnderBlackScreenIsOff();
    void removedScreenLosesAndRegainsItsBlackScreen();
    void serialSequences();
    void serialStatusQueryDecides();
    void missingMainCommands();
    void shellCommandRunsThroughSh();
    void shellCommandTimeLimit_data();
    void shellCommandTimeLimit();

private:
    static qint64 blackScreenPid(int screenNumber);
    // -2 means that no status was signalled at all. It lies outside the values the tests expect,
    // so a missing signal cannot pass for "undetermined" (-1).
    static int lastStatus(QSignalSpy &spy) { return spy.isEmpty() ? -2 : spy.last().at(0).toInt(); }

    // Members are destroyed in reverse order, so the fake watchdog goes before the bus it is
    // declared after.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
    RecordingMachineControl m_machine;
    FakeDdc m_ddc;
    QTemporaryDir m_dir;
};

void TestScreenControllerJobs::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    // A helper that did not come up stops the whole test program here, with its own error text,
    // instead of failing later in an unrelated check.
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_overseer = std::make_unique<ov::test::FakeOverseer>();
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
    QVERIFY(displaytools::install());
    // Hands out a pointer to a member of this object, so cleanupTestCase() has to withdraw it
    // before the object goes.
    ddcmonitors::setForTesting(&m_ddc);
    ScreenControllerConfig::instance();
}

void TestScreenControllerJobs::init()
{
    // Qt Test calls init() before each data row too. Without an empty log blackScreenPid() would
    // find the process of an earlier row, and the checks on starts().size() would count it.
    displaytools::clearLog();
    m_machine.calls.clear();
    m_ddc.writes.clear();
    // hdmiReadOnUnderBlackScreenIsOff() leaves 4 here, which would make the monitor read as off in
    // a later test.
    m_ddc.powerMode = 1;
}

void TestScreenControllerJobs::cleanupTestCase()
{
    ddcmonitors::setForTesting(nullptr);
}

qint64 TestScreenControllerJobs::blackScreenPid(int screenNumber)
{
    // Takes the first start whose arguments match exactly: "--screenNr 2" is one argument, not
    // two, and "--blackscreen" has to follow it. The result is 0 as long as no such start is
    // logged, so callers that wait for the process ask again on each poll.
    for (const displaytools::Start &start : displaytools::starts())
        if (start.tool == QLatin1String("ovWeb")
            && start.arguments
                == QStringList{QStringLiteral("--screenNr %1").arg(screenNumber), QStringLiteral("--blackscreen")})
            return start.pid;
    return 0;
}

void TestScreenControllerJobs::undefinedOffShowsBlackScreenAndAsksTheWatchdog_data()
{
    QTest::addColumn<bool>("allScreensSame");
    QTest::newRow("all screens off: broadcast") << true;
    QTest::newRow("another screen on: no broadcast") << false;
}

void TestScreenControllerJobs::undefinedOffShowsBlackScreenAndAsksTheWatchdog()
{
    QFETCH(bool, allScreensSame);
    ScreenControllerJobs jobs(2);
    QSignalSpy status(&jobs, &ScreenControllerJobs::screenStatusReady);
    jobs.screenOff(screenName, ScreenController::Undefined, allScreensSame, {});
    // No waiting is needed for the status, as the signal comes during the call. The black screen
    // is a process of its own and is polled for below.
    QCOMPARE(lastStatus(status), 1);
    QTRY_VERIFY(displaytools::isRunning(blackScreenPid(2)));
    const qint64 pid = blackScreenPid(2);
    // The request names two processes: the black screen to watch, and the one that owns it, which
    // is this test program because the jobs run inside it. An empty answer from waitForCall()
    // means that no such call came.
    QVERIFY(!m_overseer
                 ->waitForCall(
                     QStringLiteral("requestWatchProcess %1 %2 ").arg(pid).arg(QCoreApplication::applicationPid()))
                 .isEmpty());
    // Switching off by broadcast would darken the other screens as well, so it may happen only
    // when all screens are to be in the same state.
    QCOMPARE(m_machine.recorded().filter(QStringLiteral("power ")).size(), allScreensSame ? 1 : 0);

    // A second off keeps the one black screen.
    jobs.screenOff(screenName, ScreenController::Undefined, allScreensSame, {});
    // The log was empty at the start of the row, so a size of 1 after two off requests shows that
    // the second one started nothing.
    QCOMPARE(displaytools::starts().size(), 1);

    jobs.screenOn(screenName, ScreenController::Undefined, allScreensSame, {});
    QCOMPARE(lastStatus(status), 0);
    // Checked without polling: screenOn() must have ended the black screen by the time it returns.
    QVERIFY(!displaytools::isRunning(pid));
    // The on broadcast is expected in both rows, unlike the off broadcast: it darkens nobody, so
    // allScreensSame does not hold it back.
    QVERIFY(m_machine.recorded().last().startsWith(QLatin1String("power ")));
    QVERIFY(m_machine.recorded().last().endsWith(QLatin1String(" on")));
}

void TestScreenControllerJobs::hdmiOffModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("value");
    // The value is what is written to code 0xD6 for the configured word. A word that is none of
    // the three known ones, here "sleep", ends up as 5.
    QTest::newRow("default OFF") << "OFF" << 4;
    QTest::newRow("standby") << "standby" << 2;
    QTest::newRow("Suspend") << "Suspend" << 3;
    QTest::newRow("anything else") << "sleep" << 5;
}

void TestScreenControllerJobs::hdmiOffModes()
{
    QFETCH(QString, mode);
    QFETCH(int, value);
    // This changes the configuration object shared by the whole test program. The last line of
    // this function puts "OFF" back, so that later tests switch off with 4 again.
    ScreenControllerConfig::instance()->setLocalValue(QStringLiteral("VCP_POWER_OFF"), mode);
    ScreenControllerJobs jobs(1);
    jobs.screenOff(screenName, ScreenController::HDMI, false, {});
    jobs.screenOn(screenName, ScreenController::HDMI, false, {});
    // Comparing the whole list also proves the order and that nothing else was written. For
    // "standby" it is "d6 2" from the off request, then "d6 1" from the on request.
    QCOMPARE(m_ddc.writes, (QStringList{QStringLiteral("d6 %1").arg(value), QStringLiteral("d6 1")}));
    // DDC/CI switches this monitor only.
    QVERIFY(m_machine.recorded().filter(QStringLiteral("power ")).isEmpty());
    ScreenControllerConfig::instance()->setLocalValue(QStringLiteral("VCP_POWER_OFF"), QStringLiteral("OFF"));
}

void TestScreenControllerJobs::hdmiReadOnUnderBlackScreenIsOff()
{
    ScreenControllerJobs jobs(1);
    QSignalSpy status(&jobs, &ScreenControllerJobs::screenStatusReady);
    // The monitor ignored the off request and still reads as on.
    jobs.screenOff(screenName, ScreenController::HDMI, true, {});
    QCOMPARE(lastStatus(status), 1);
    // powerMode is still 1, so the monitor itself claims to be on. The black screen that covers it
    // outweighs that reading, and the status stays 1.
    jobs.updateScreenStatus(screenName, ScreenController::HDMI, false, {});
    QCOMPARE(lastStatus(status), 1);
    jobs.screenOn(screenName, ScreenController::HDMI, true, {});
    QCOMPARE(lastStatus(status), 0);
    // Now the other way round: no black screen is up and the last request was "on", but the
    // monitor reads 4. With nothing covering the screen its own answer decides, so the status
    // becomes 1.
    m_ddc.powerMode = 4;
    jobs.updateScreenStatus(screenName, ScreenController::HDMI, true, {});
    QCOMPARE(lastStatus(status), 1);
}

void TestScreenControllerJobs::removedScreenLosesAndRegainsItsBlackScreen()
{
    ScreenControllerJobs jobs(1);
    jobs.screenOff(screenName, ScreenController::Undefined, false, {});
    QTRY_VERIFY(displaytools::isRunning(blackScreenPid(1)));
    const qint64 first = blackScreenPid(1);
    // The job ends the black screen itself and is done with that on return, hence the check
    // without polling. The wish to have the screen off outlasts the removal.
    jobs.screenRemoved(true);
    QVERIFY(!displaytools::isRunning(first));
    // While the display is gone, switching it off shows nothing.
    QTest::ignoreMessage(QtInfoMsg, "ScreenController: 1: Don't start ovWeb, since screen was removed.");
    // An expected message that does not arrive fails the test, so the line above checks the
    // refusal as well as keeping it out of the output.
    jobs.screenOff(screenName, ScreenController::Undefined, false, {});
    QCOMPARE(displaytools::starts().size(), 1);
    // The display is back and still meant to be off, so a second black screen starts without
    // another screenOff().
    jobs.screenRemoved(false);
    QTRY_COMPARE(displaytools::starts().size(), 2);
    QVERIFY(displaytools::isRunning(displaytools::starts().last().pid));
}

namespace {

// Gives each step of both sequences its own byte, so the order of arrival shows the order of the
// steps: 01 02 03 for switching on, 04 05 06 for switching off.
RS232Configuration serialConfiguration(const QString &port)
{
    RS232Configuration configuration;
    configuration.properties.port = port;
    configuration.properties.stopBits = 1;
    configuration.properties.readTimeout = 10;
    // Despite its name this sets how long a reply is waited for, in milliseconds. A test with a
    // silent display lowers it, since the wait is spent again on each command.
    configuration.properties.readBytes = 1000;
    const auto hex = [](const char *bytes) {
        return ScreenCommand{QString::fromLatin1(bytes), QString(), QString(), QString(), CommandKind::Hex};
    };
    configuration.beforePowerOn = {hex("01")};
    configuration.powerOn = hex("02");
    configuration.afterPowerOn = {hex("03")};
    configuration.beforePowerOff = {hex("04")};
    configuration.powerOff = hex("05");
    configuration.afterPowerOff = {hex("06")};
    return configuration;
}

} // namespace

void TestScreenControllerJobs::serialSequences()
{
    // One entry for each command that will arrive, in order: the number is the count of bytes to
    // read, the rest is the reply, if there is one.
    ov::test::SerialPeer peer({QStringLiteral("1:silent"), QStringLiteral("1:silent"), QStringLiteral("1:silent"),
                               QStringLiteral("1:silent"), QStringLiteral("1:silent"), QStringLiteral("1:silent")});
    QVERIFY2(peer.isRunning(), qPrintable(peer.errorString()));
    RS232Configuration configuration = serialConfiguration(peer.portName());
    // The display never answers here: a short wait for each reply.
    configuration.properties.readBytes = 100;
    ScreenControllerJobs jobs(1);
    QSignalSpy status(&jobs, &ScreenControllerJobs::screenStatusReady);
    jobs.updateScreenStatus(QStringLiteral("INIT"), ScreenController::RS232, true, configuration);
    // Nothing has been asked for yet and no status query is configured, so there is nothing to
    // base an answer on.
    QCOMPARE(lastStatus(status), -1);
    // Without a status query the state asked for last counts.
    jobs.screenOn(QStringLiteral("INIT"), ScreenController::RS232, true, configuration);
    QCOMPARE(lastStatus(status), 0);
    jobs.screenOff(QStringLiteral("INIT"), ScreenController::RS232, true, configuration);
    QCOMPARE(lastStatus(status), 1);
    // waitForCall() hands out the received calls in turn, so this loop checks the order too.
    for (const char *sent : {"01", "02", "03", "04", "05", "06"})
        QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received ") + QLatin1String(sent));
    // Serial screens get no black screen and no broadcast.
    QVERIFY(displaytools::starts().isEmpty());
    QVERIFY(m_machine.recorded().filter(QStringLiteral("power ")).isEmpty());
}

void TestScreenControllerJobs::serialStatusQueryDecides()
{
    // The three entries answer, in order, the power-on byte, the query after switching on, and the
    // query from updateScreenStatus().
    ov::test::SerialPeer peer({QStringLiteral("1:silent"), QStringLiteral("1:0100"), QStringLiteral("1:silent")});
    QVERIFY2(peer.isRunning(), qPrintable(peer.errorString()));
    RS232Configuration configuration = serialConfiguration(peer.portName());
    // Without the steps around it, switching on sends just 02 and then the query, which matches
    // the peer's script.
    configuration.beforePowerOn.clear();
    configuration.afterPowerOn.clear();
    // The query to send, then the replies it is compared with. The peer's 01 00 equals the third
    // field, which means off, so the status is 1.
    configuration.isPoweredOn = {QStringLiteral("0A"), QStringLiteral("01 01"), QStringLiteral("01 00"),
                                 QStringLiteral("FF FF"), CommandKind::Hex};
    ScreenControllerJobs jobs(1);
    QSignalSpy status(&jobs, &ScreenControllerJobs::screenStatusReady);
    // The display says off although it was switched on.
    jobs.screenOn(QStringLiteral("INIT"), ScreenController::RS232, true, configuration);
    QCOMPARE(lastStatus(status), 1);
    // Silence is undetermined.
    jobs.updateScreenStatus(QStringLiteral("INIT"), ScreenController::RS232, true, configuration);
    QCOMPARE(lastStatus(status), -1);
    // The bytes are checked last because the peer keeps them. They show that the query 0a went out
    // twice, once after switching on and once for the update.
    QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received 02"));
    QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received 0a"));
    QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received 0a"));
}

void TestScreenControllerJobs::missingMainCommands()
{
    RS232Configuration configuration;
    // The step before power-on is there and can run, so the warning concerns the main command
    // alone. The status still follows the request, here 0 and then 1.
    configuration.beforePowerOn = {{QStringLiteral("exit 0"), QString(), QString(), QString(), CommandKind::Shell}};
    ScreenControllerJobs jobs(1);
    QSignalSpy status(&jobs, &ScreenControllerJobs::screenStatusReady);
    QTest::ignoreMessage(QtWarningMsg, "Command 'powerOn' not yet initialized!");
    jobs.screenOn(QStringLiteral("INIT"), ScreenController::RS232, true, configuration);
    QCOMPARE(lastStatus(status), 0);
    QTest::ignoreMessage(QtWarningMsg, "Command 'powerOff' not yet initialized!");
    jobs.screenOff(QStringLiteral("INIT"), ScreenController::RS232, true, configuration);
    QCOMPARE(lastStatus(status), 1);
    // A Hex command needs the serial commands of a file.
    QTest::ignoreMessage(QtCriticalMsg,
                         "Command 'AA' is a serial control command, but serial control properties "
                         "have not been provided");
    QCOMPARE(jobs.runCommand(configuration, {QStringLiteral("AA"), QString(), QString(), QString(), CommandKind::Hex}),
             -1);
    // A command with no text at all gives -1 as well, the same result as one that cannot be sent.
    QCOMPARE(jobs.runCommand(configuration, ScreenCommand()), -1);
}

void TestScreenControllerJobs::shellCommandRunsThroughSh()
{
    const QString file = m_dir.filePath(QStringLiteral("shell"));
    ScreenControllerJobs jobs(1);
    // In a shell started with -c, $0 is the name the shell was called by. Writing it to a file
    // shows which shell ran, and the exit code 3 has to come back as the result of runCommand().
    const ScreenCommand command{QStringLiteral("printf '%s' \"$0\" > '%1'; exit 3").arg(file), QString(), QString(),
                                QString(), CommandKind::Shell};
    QCOMPARE(jobs.runCommand({}, command), 3);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("/bin/sh"));
    // So does a Shell power-off.
    const QString powerOff = m_dir.filePath(QStringLiteral("powerOff"));
    RS232Configuration off;
    off.powerOff = {QStringLiteral("printf '%s' \"$0\" > '%1'").arg(powerOff), QString(), QString(), QString(),
                    CommandKind::Shell};
    jobs.screenOff(QStringLiteral("INIT"), ScreenController::RS232, true, off);
    QFile offWritten(powerOff);
    QVERIFY(offWritten.open(QIODevice::ReadOnly));
    QCOMPARE(offWritten.readAll(), QByteArray("/bin/sh"));
    // A Shell status query cannot be answered here.
    RS232Configuration configuration;
    // The query runs a program instead of asking a display, and yields -1 even though texts for on
    // and off are given.
    configuration.isPoweredOn = {QStringLiteral("true"), QStringLiteral("on"), QStringLiteral("off"), QString(),
                                 CommandKind::Shell};
    QCOMPARE(jobs.rs232Status(QStringLiteral("INIT"), configuration), -1);
}

void TestScreenControllerJobs::shellCommandTimeLimit_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");
    // The program named in the warning, empty when the command keeps to its limit.
    QTest::addColumn<QString>("overran");

    // Each command writes a process number to the file that replaces %1: $$ is the shell itself,
    // $! the child it put in the background. The test then looks up that process, so the rows past
    // the limit check the child and not just the shell.
    QTest::newRow("quick") << QStringLiteral("echo $$ > '%1'; exit 4") << 4 << QString();
    // What the shell started ends with it.
    QTest::newRow("sleeps past the limit")
        << QStringLiteral("sleep 120 & echo $! > '%1'; wait") << -1 << QStringLiteral("sleep");
    // The warning keeps the assignment and the arguments, which may be
    // secrets, to itself.
    QTest::newRow("background child, secret arguments")
        << QStringLiteral("TOKEN=hidden sh -c \"sleep 120 & echo \\$! > '%1'; wait\" --password hidden") << -1
        << QStringLiteral("sh");
}

void TestScreenControllerJobs::shellCommandTimeLimit()
{
    QFETCH(QString, command);
    QFETCH(int, result);
    QFETCH(QString, overran);

    // Long enough for the quick row to finish, and far below the 120 s the other rows would sleep.
    const int limit = 3000;
    ScreenControllerJobs::setShellCommandTimeoutForTesting(limit);
    const QString pidFile = m_dir.filePath(QStringLiteral("pid"));
    // All rows share this file name. A number left by the previous row would point to a process
    // that has already ended and let the last check pass.
    QFile::remove(pidFile);
    if (!overran.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("SC(1): shell command '%1' did not end within "
                                                       "%2 ms and was ended")
                                            .arg(overran)
                                            .arg(limit)));
    ScreenControllerJobs jobs(1);
    // In the last row the backslash before $! keeps the outer shell from expanding it, so the
    // inner sh writes the number of its own child.
    QCOMPARE(jobs.runCommand({}, {command.arg(pidFile), QString(), QString(), QString(), CommandKind::Shell}), result);
    // The limit is static and would otherwise apply to jobs created later.
    ScreenControllerJobs::setShellCommandTimeoutForTesting(20000);

    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const int pid = file.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    // Gone, or a zombie waiting for a parent that does not reap.
    const auto ended = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        // The state letter follows the program name, which is in brackets and may contain brackets
        // itself, hence the search from the end. In "1234 (sleep) Z 1" the last bracket is at 11,
        // so the letter is read at 13.
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    };
    // Ending a process and clearing it away takes a moment after runCommand() has returned, so
    // this is polled.
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
}

int main(int argc, char **argv)
{
    return runUnderXvfb<TestScreenControllerJobs>(argc, argv, {});
}

#include "tst_screencontrollerjobs.moc"
