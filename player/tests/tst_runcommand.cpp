#include "testsupport/childlog.h"
#include "testsupport/runcommandbox.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/subprocess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

// Everything the box's players logged so far.
QString playerLog(const QString &data)
{
    return QString::fromUtf8(ov::test::logFolderText(data + QStringLiteral("/logs/ovPlayer")));
}

QString watchdogLog(const QString &data)
{
    return QString::fromUtf8(ov::test::logFolderText(data + QStringLiteral("/logs/ovOverseer")));
}

// The value of a variable in a running process's environment.
QByteArray environmentValue(qint64 pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &entry : file.readAll().split('\0')) {
        if (entry.startsWith(name + '='))
            return entry.mid(name.size() + 1);
    }
    return QByteArray();
}

QByteArray machineRequests(const QString &data)
{
    QFile file(data + QStringLiteral("/logs/machine-requests.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRunCommand : public QObject
{
    Q_OBJECT

private slots:
    void runsTheBoxAndStopsWhatItStarted_data();
    void runsTheBoxAndStopsWhatItStarted();
    void secondRunBesideARunningBoxIsRefused();
};

void TestRunCommand::runsTheBoxAndStopsWhatItStarted_data()
{
    QTest::addColumn<bool>("seatManager");
    QTest::addColumn<int>("stopSignal");
    QTest::addColumn<bool>("toGroup");
    QTest::addColumn<int>("times");
    // Someone is logged on at seat0; Ctrl-C's neighbour ends it.
    QTest::newRow("seat manager") << true << int(SIGTERM) << false << 1;
    // Ctrl-C in the terminal: its whole process group gets the signal.
    QTest::newRow("Ctrl-C") << true << int(SIGINT) << true << 1;
    // A container or a fresh machine without logind: as root the command's
    // own display stands for the user's session. Its terminal is closed,
    // and the hang-up comes again while the box stops.
    QTest::newRow("no seat manager, closed terminal") << false << int(SIGHUP) << true << 2;
}

void TestRunCommand::runsTheBoxAndStopsWhatItStarted()
{
    QFETCH(bool, seatManager);
    QFETCH(int, stopSignal);
    QFETCH(bool, toGroup);
    QFETCH(int, times);
    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    const QString data = box.dataRoot();
    QProcess &run = box.run();
    QProcessEnvironment env = box.environment();
    if (!seatManager)
        env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), box.boxRoot() + QStringLiteral("/no-seat-manager"));
    QByteArray said;
    QVERIFY2(box.start(env, &said), said.constData());
    const QRegularExpressionMatch xvfb =
        QRegularExpression(QStringLiteral("no display; started Xvfb on (:\\d+)")).match(QString::fromUtf8(said));
    QVERIFY2(xvfb.hasMatch(), said.constData());

    // The chain of a box: the supervisor starts ovdbus and the watchdog, the
    // watchdog the web server and the player (services the supervisor never
    // starts itself).
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovOverseer")) > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovServer")) > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovPlayer")) > 0, 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(playerLog(data).contains(QLatin1String("/media/default.png' in ImagePlayerController")),
                              qPrintable(playerLog(data).right(2000)), 30000);
    // And it is on the command's screen: the picture's colour fills it.
    const QImage picture(data + QStringLiteral("/media/default.png"));
    QVERIFY(!picture.isNull());
    QImage screen;
    QTRY_VERIFY2_WITH_TIMEOUT(ov::test::ScreenRecorder::share(
                                  screen = ov::test::ScreenRecorder::grabDisplay(xvfb.captured(1)),
                                  picture.pixelColor(0, 0), 12)
                                  >= 0.9,
                              qPrintable(QStringLiteral("%1x%2, black: %3")
                                             .arg(screen.width())
                                             .arg(screen.height())
                                             .arg(ov::test::ScreenRecorder::isBlack(screen))),
                              20000);
    // A healthy first run logs no error that is none.
    const QString logs = QString::fromUtf8(ov::test::logFolderText(data + QStringLiteral("/logs/ovPlayer"))
                                           + ov::test::logFolderText(data + QStringLiteral("/logs/ovServer")));
    for (const QString &noise : {QStringLiteral("Failed to open pipe to listen for Service End."),
                                 QStringLiteral("should not be empty but it is"), QStringLiteral("usage: xset")})
        QVERIFY2(!logs.contains(noise, Qt::CaseInsensitive), qPrintable(noise));
    // Each owner is a process of the box; a tool the watchdog restarts on a
    // loaded machine changes its owner meanwhile, so each is asked again.
    for (const QString &tool : {QStringLiteral("ovOverseer"), QStringLiteral("ovServer"), QStringLiteral("ovPlayer")})
        QTRY_VERIFY2_WITH_TIMEOUT(box.processes().contains(box.toolOwner(tool)), qPrintable(tool), 15000);
    QVERIFY(box.processes().contains(box.busDaemon()));
    // The box's programs keep to the test's home, not the account's.
    const QByteArray playerHome = environmentValue(box.toolOwner(QStringLiteral("ovPlayer")), "HOME");
    QCOMPARE(playerHome, qgetenv("HOME"));
    QVERIFY2(playerHome != ::getpwuid(::geteuid())->pw_dir, playerHome.constData());
    // The watchdog opened the box's ports at its start: in the command's
    // stand-in, never in the machine's firewall.
    QVERIFY2(machineRequests(data).contains("firewall alone (nft "), machineRequests(data).constData());
    QCOMPARE(box.nftCalls(), QStringList());

    QTRY_VERIFY_WITH_TIMEOUT((said += run.readAll()).contains("run: the box plays"), 20000);

    // The installed tools are the box's own programs to the watchdog: the
    // restart request of a crashed web server is served, not refused.
    const qint64 crashed = box.toolOwner(QStringLiteral("ovServer"));
    QVERIFY(crashed > 0 && ::kill(pid_t(crashed), SIGSEGV) == 0);
    // One look at the owner per try: two looks could see the crashed server
    // in the first and nobody yet in the second.
    const auto restarted = [&box, crashed] {
        const qint64 now = box.toolOwner(QStringLiteral("ovServer"));
        return now > 0 && now != crashed;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(restarted(), qPrintable(watchdogLog(data).right(2000)), 60000);
    QVERIFY2(!watchdogLog(data).contains(QStringLiteral("Cannot grant pid %1 privileges").arg(crashed)),
             qPrintable(watchdogLog(data).right(2000)));

    const auto stop = [&] {
        return toGroup ? box.signalGroup(stopSignal) : ::kill(pid_t(run.processId()), stopSignal) == 0;
    };
    QVERIFY(stop());
    if (times > 1) {
        // The stop is under way once the watchdog is gone.
        QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovOverseer")) == 0, 30000);
        QVERIFY(stop());
    }
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    if (stopSignal != SIGHUP)
        QVERIFY2((said += run.readAll()).contains("run: the box has stopped"), said.constData());
    // Nothing of the box is left: not the X server, the supervisor, the bus
    // daemon, the watchdog or a tool it started.
    QTRY_COMPARE_WITH_TIMEOUT(box.processes(), QList<qint64>(), 10000);
    // In order: the players ended on request, on a display still there, and
    // every service stopped within its time.
    QVERIFY2(!playerLog(data).contains(QLatin1String("X11 connection broke")), qPrintable(playerLog(data).right(2000)));
    const QString supervisor =
        QString::fromUtf8(ov::test::logFolderText(data + QStringLiteral("/logs/ovServiceSupervisor")));
    QVERIFY2(supervisor.contains(QLatin1String("Stopping service 'ovServer'")), qPrintable(supervisor.right(2000)));
    QVERIFY2(!supervisor.contains(QLatin1String("did not stop in time")), qPrintable(supervisor.right(2000)));
    // Each program ended by its own orderly stop, none by its force-quit timer.
    QCOMPARE(box.logLines(QStringLiteral("force quit")), QStringList());
    // And took its quit socket with it.
    QCOMPARE(QDir(data + QStringLiteral("/run"))
                 .entryList({QStringLiteral("ovLauncher_*")}, QDir::AllEntries | QDir::System),
             QStringList());
}

// The plain demo runs, and a second command comes on the same machine: on
// the same box root it would take that box over, on another one with the
// same ports its web server could not listen. Both are refused before they
// change anything, saying why, and the running box plays on.
void TestRunCommand::secondRunBesideARunningBoxIsRefused()
{
    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    const QString data = box.dataRoot();
    const QProcessEnvironment env = box.environment();
    QByteArray said;
    QVERIFY2(box.start(env, &said), said.constData());
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovServer")) > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovPlayer")) > 0, 30000);
    const qint64 watchdog = box.toolOwner(QStringLiteral("ovOverseer"));
    QVERIFY(watchdog > 0);
    // What a second run would hand the running box.
    QTemporaryDir handed;
    QVERIFY(handed.isValid());
    const QString caFile = handed.filePath(QStringLiteral("ca.pem"));
    QFile ca(caFile);
    QVERIFY(ca.open(QIODevice::WriteOnly) && ca.write("-----BEGIN CERTIFICATE-----\n") > 0);
    ca.close();

    ov::test::RunCommandBox other;
    QVERIFY(other.isValid());
    QProcessEnvironment otherEnv = other.environment();
    for (const QString &port : {QStringLiteral("OV_RUN_PUBLIC_PORT"), QStringLiteral("OV_RUN_LOCAL_PORT"),
                                QStringLiteral("OV_RUN_WEBSOCKET_PORT")})
        otherEnv.insert(port, env.value(port));
    struct Attempt
    {
        QString boxRoot;
        QProcessEnvironment environment;
        QList<QByteArray> says;
    };
    QProcessEnvironment sameEnv = env;
    sameEnv.insert(QStringLiteral("OV_RUN_CA_FILE"), caFile);
    const QList<Attempt> attempts{
        {box.boxRoot(), sameEnv, {"run: the box in " + QFile::encodeName(box.boxRoot()) + " is running"}},
        {other.boxRoot(),
         otherEnv,
         {"run: port " + env.value(QStringLiteral("OV_RUN_PUBLIC_PORT")).toLatin1() + " (PUBLIC_PORT) is taken",
          "OV_RUN_PUBLIC_PORT"}}};
    for (const Attempt &attempt : attempts) {
        const ov::test::ProcessResult second =
            ov::test::runProgram(QStringLiteral("bash"), {qEnvironmentVariable("OV_RUN_SCRIPT"), attempt.boxRoot},
                                 attempt.environment, 60000);
        const QByteArray secondSaid = second.standardOutput + second.standardError;
        QVERIFY2(second.finished && second.exitCode == 1, secondSaid.constData());
        for (const QByteArray &text : attempt.says)
            QVERIFY2(second.standardError.contains(text), secondSaid.constData());
        QVERIFY2(!secondSaid.contains("web interface http") && !secondSaid.contains("the box plays"),
                 secondSaid.constData());
        // Nothing of the second box runs; the first one's trusted CAs and
        // watchdog are as they were.
        QCOMPARE(other.processes(), QList<qint64>());
        QVERIFY(!QFile::exists(data + QStringLiteral("/keys/trusted-ca.pem")));
        QCOMPARE(box.toolOwner(QStringLiteral("ovOverseer")), watchdog);
    }

    QVERIFY(::kill(pid_t(box.run().processId()), SIGTERM) == 0);
    QVERIFY(box.run().waitForFinished(60000));
    QCOMPARE(box.run().exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(box.processes(), QList<qint64>(), 10000);
}

QTEST_GUILESS_MAIN(TestRunCommand)
#include "tst_runcommand.moc"
