/*
 * Runs the built ovStartup program as a child process and judges it from outside, by its exit
 * code, output, run time and quit socket. Two tests let it live out its stay and one cuts it short
 * with SIGTERM. The environment handed to the child decides how it logs and whether it takes
 * itself for one started by the launcher.
 */
#include "base/rundir.h"
#include "testsupport/childlog.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>

// The ovStartup program as the launcher starts it.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void shortVersion();
    void runLogsAndStays();
    void signalEndsItAtOnce();
    void ownEndTakesItsQuitSocket();
};

void TestStartup::shortVersion()
{
    const ov::test::ProcessResult result = ov::test::runProgram(QStringLiteral(OV_STARTUP_PATH), {QStringLiteral("-c")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, QByteArray("11.3.2"));
}

void TestStartup::runLogsAndStays()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    // Turns on the debug level of the "startup" category, in which the two foreground-lock lines
    // checked below are written.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("startup.debug=true"));
    QElapsedTimer timer;
    timer.start();
    const ov::test::ProcessResult result =
        ov::test::runProgram(QStringLiteral(OV_STARTUP_PATH), {}, environment, 20000);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // About 5 s, then the end.
    QVERIFY(timer.elapsed() >= 4900);
    const QByteArray printed = result.standardOutput + result.standardError;
    QVERIFY2(printed.contains("Disabling foreground lock..."), printed.constData());
    QVERIFY(printed.contains("Setting foreground lock timeout to 0 milliseconds."));
    QVERIFY(!printed.contains("Failed to set the foreground lock timeout"));
}

void TestStartup::signalEndsItAtOnce()
{
    QProcess startup;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    startup.setProcessEnvironment(environment);
    startup.setProcessChannelMode(QProcess::MergedChannels);
    startup.start(QStringLiteral(OV_STARTUP_PATH), QStringList());
    QVERIFY(startup.waitForStarted());
    QByteArray printed;
    // The output comes in pieces and readAll() empties the buffer, so the text is accumulated and
    // a banner split over two reads is still found. The shutdown helper is started before the
    // banner is logged, so the signal goes out after that point.
    QTRY_VERIFY((printed += startup.readAll()).contains("Started Orvanta Startup"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(::kill(static_cast<pid_t>(startup.processId()), SIGTERM) == 0);
    // The limit lies below the 5 s stay, so an end by the program's own timer cannot pass for a
    // reaction to the signal.
    QVERIFY(startup.waitForFinished(4000));
    QVERIFY(timer.elapsed() < 4000);
}

// Started by the launcher, it listens on its quit socket; at its own end after
// its 5 s (no quit message, no signal) the socket goes with it.
void TestStartup::ownEndTakesItsQuitSocket()
{
    QProcess startup;
    QProcessEnvironment environment = ov::test::environmentAsStarter();
    environment.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    startup.setProcessEnvironment(environment);
    startup.start(QStringLiteral(OV_STARTUP_PATH), QStringList());
    QVERIFY(startup.waitForStarted());
    // The path is derived from the process id, which is known once the child has started. The
    // socket itself appears a little later, hence the repeated check.
    const QString socket = QString::fromStdString(rundir::quitSocketPath(long(startup.processId())));
    QTRY_VERIFY(QFileInfo::exists(socket));
    QVERIFY(startup.waitForFinished(20000));
    // Rules out a crash, after which the exit code would mean nothing.
    QCOMPARE(startup.exitStatus(), QProcess::NormalExit);
    QCOMPARE(startup.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(socket));
}

OV_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
