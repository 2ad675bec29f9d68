/*
 * Checks requests for reboot, log-off, clock and time settings without touching the machine. The
 * first two tests put a RecordingMachineControl in place and compare its log of calls; the last
 * uses the real control, but with fake programs that write down how they were started.
 */
#include "system/powerandtime.h"
#include "testsupport/testmain.h"

#include "testsupport/fakeprograms.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/stdoutcapture.h"

#include <QFile>
#include <QtTest>

class TestPowerAndTime : public QObject
{
    Q_OBJECT

private slots:
    void rebootAndLogOffAreRequested();
    void systemTime_data();
    void systemTime();
    void realControlRunsTheSystemsPrograms_data();
    void realControlRunsTheSystemsPrograms();
};

void TestPowerAndTime::rebootAndLogOffAreRequested()
{
    RecordingMachineControl machine;
    SystemSpecific::reboot();
    QVERIFY(SystemSpecific::forceLogoff() != 0);
    // From here on the control refuses. The log-off is still asked for and recorded, so "logoff"
    // stands twice in the list, and only the return value turns to 0.
    machine.accept = false;
    QCOMPARE(SystemSpecific::forceLogoff(), 0);
    SystemSpecific::configureTimeService(false);
    SystemSpecific::setTimeZone(QStringLiteral("Europe"), QStringLiteral("Vienna"));
    QCOMPARE(machine.calls,
             (QStringList{QStringLiteral("reboot"), QStringLiteral("logoff"), QStringLiteral("logoff"),
                          QStringLiteral("ntp off"), QStringLiteral("zone Europe/Vienna")}));
}

void TestPowerAndTime::systemTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("printed");
    // Day and month are printed without leading zeros.
    QTest::newRow("epoch") << qint64(0) << 0 << QByteArray("SetSystemTime:1.1.1970\n");
    // Past the 32-bit limit of January 2038.
    QTest::newRow("after-2038") << qint64(4102444800) << 0 << QByteArray("SetSystemTime:1.1.2100\n");
    // The error line comes first, and the date line follows even though the clock was not set.
    // 1700000000 falls on 14.11.2023.
    QTest::newRow("refused") << qint64(1700000000) << EPERM
                             << QByteArray("clock_settime: Operation not permitted\nSetSystemTime:14.11.2023\n");
}

void TestPowerAndTime::systemTime()
{
    QFETCH(qint64, seconds);
    QFETCH(int, error);
    QFETCH(QByteArray, printed);
    RecordingMachineControl machine;
    // 0 lets the call succeed; any other value is the errno it fails with.
    machine.clockError = error;
    // Has to exist before the call, whose printed lines are part of what is checked.
    StdoutCapture out;
    QCOMPARE(SystemSpecific::setSystemTime(seconds), error == 0);
    QCOMPARE(out.text(), printed);
    // The seconds reach the control whole, so a cut to 32 bits would show in the row past 2038.
    QCOMPARE(machine.calls, QStringList{QStringLiteral("clock %1").arg(seconds)});
}

void TestPowerAndTime::realControlRunsTheSystemsPrograms_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");
    QTest::newRow("time-service-on") << QStringLiteral("ntp-on") << QStringLiteral("timedatectl")
                                     << QStringLiteral("set-ntp true");
    QTest::newRow("time-service-off") << QStringLiteral("ntp-off") << QStringLiteral("timedatectl")
                                      << QStringLiteral("set-ntp false");
    // The second part has a slash of its own here; the two parts are joined by one more and
    // otherwise kept.
    QTest::newRow("time-zone") << QStringLiteral("zone") << QStringLiteral("timedatectl")
                               << QStringLiteral("set-timezone America/Argentina/Buenos_Aires");
    // The session id c7 comes from XDG_SESSION_ID, which the test sets.
    QTest::newRow("log-off-session") << QStringLiteral("logoff") << QStringLiteral("loginctl")
                                     << QStringLiteral("terminate-session c7");
}

void TestPowerAndTime::realControlRunsTheSystemsPrograms()
{
    QFETCH(QString, call);
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    // Nothing but the fakes can be found, so the machine is never touched.
    FakePrograms fakes(true);
    const QString log = fakes.path(QStringLiteral("calls.log"));
    // Logging $0 shows the full path, which proves that the fake was run. Appending keeps every
    // call, so a second start of the program would add a line and fail the comparison.
    QVERIFY(fakes.add(program, QStringLiteral("echo \"$0 $*\" >> \"%1\"").arg(log)));
    // Set for all rows, though only the log-off row depends on it.
    qputenv("XDG_SESSION_ID", "c7");
    if (call == QLatin1String("ntp-on"))
        SystemSpecific::configureTimeService(true);
    else if (call == QLatin1String("ntp-off"))
        SystemSpecific::configureTimeService(false);
    else if (call == QLatin1String("zone"))
        SystemSpecific::setTimeZone(QStringLiteral("America"), QStringLiteral("Argentina/Buenos_Aires"));
    else
        QVERIFY(SystemSpecific::forceLogoff() != 0);
    // Unset before the log is checked, so that a failure there does not leave it to later rows.
    qunsetenv("XDG_SESSION_ID");
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), fakes.path(program) + QLatin1Char(' ') + arguments);
}

OV_TEST_MAIN(TestPowerAndTime)
#include "tst_powerandtime.moc"
