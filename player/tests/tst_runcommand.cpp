#include "testsupport/childlog.h"
#include "testsupport/freeport.h"
#include "testsupport/runcommandbox.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/subprocess.h"
#include "testsupport/xvfbdisplay.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <memory>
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
    void runIsRefusedWhatItCannotHave_data();
    void runIsRefusedWhatItCannotHave();
    void runsStartedTogetherGetThePortsOnce();
    void terminateKeyStopsTheWatchdogInOrder();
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
    if (stopSignal != SIGHUP) {
        QVERIFY2((said += run.readAll()).contains("run: the box has stopped"), said.constData());
        // Its helpers end without a word of their own (a stack trace).
        QVERIFY2(!said.contains("Traceback"), said.constData());
    }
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
        {box.boxRoot(),
         sameEnv,
         {"run: the box in " + QFile::encodeName(box.boxRoot()) + " is running (started by another scripts/run, pid "
          + QByteArray::number(box.run().processId()) + ")"}},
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
        // What it says is its own refusal, no error of the shell's.
        QVERIFY2(!second.standardError.contains(": line "), secondSaid.constData());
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

// What the port check and the box root's lock miss when they look at too
// little: a program that holds one of the web server's ports on another of
// the machine's addresses (another loopback address here), and a box whose
// run and supervisor were killed while its other programs run on. Each run
// is refused before it changes anything, saying what holds the port or the
// box and how to stop it.
void TestRunCommand::runIsRefusedWhatItCannotHave_data()
{
    QTest::addColumn<QString>("heldPort");
    QTest::newRow("public port on another address") << "OV_RUN_PUBLIC_PORT";
    QTest::newRow("WebSocket port on another address") << "OV_RUN_WEBSOCKET_PORT";
    QTest::newRow("box of a killed run") << QString();
}

void TestRunCommand::runIsRefusedWhatItCannotHave()
{
    QFETCH(QString, heldPort);
    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    QProcessEnvironment env = box.environment();
    // The killed run's box draws on a display of the machine's, so that
    // nothing the run itself started outlives it.
    std::unique_ptr<ov::test::XvfbDisplay> display;
    if (heldPort.isEmpty()) {
        display = std::make_unique<ov::test::XvfbDisplay>();
        QVERIFY2(display->isRunning(), qPrintable(display->errorString()));
        env.insert(QStringLiteral("DISPLAY"), display->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    QTcpServer holder;
    QList<QByteArray> says;
    if (!heldPort.isEmpty()) {
        const QByteArray port = env.value(heldPort).toLatin1();
        QVERIFY(holder.listen(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port.toUInt())));
        says = {"run: port " + port + " (" + heldPort.mid(7).toLatin1() + ") is taken"};
    } else {
        QByteArray said;
        QVERIFY2(box.start(env, &said), said.constData());
        QTRY_VERIFY_WITH_TIMEOUT(box.toolOwner(QStringLiteral("ovServer")) > 0, 30000);
        QVERIFY(box.signalGroup(SIGKILL));
        QVERIFY(box.run().waitForFinished(10000));
        QVERIFY(box.busDaemon() > 0);
        says = {"run: the box in " + QFile::encodeName(box.boxRoot()) + " is running without its scripts/run",
                "/ovServiceSupervisor --stop-all\n"};
    }
    const qint64 server = box.toolOwner(QStringLiteral("ovServer"));
    // A second run on the killed one's box root would move its ports.
    QProcessEnvironment secondEnv = env;
    if (heldPort.isEmpty()) {
        for (const QString &port : {QStringLiteral("OV_RUN_PUBLIC_PORT"), QStringLiteral("OV_RUN_LOCAL_PORT"),
                                    QStringLiteral("OV_RUN_WEBSOCKET_PORT")})
            secondEnv.insert(port, QString::number(ov::test::freeTcpPort()));
    }

    const ov::test::ProcessResult second = ov::test::runProgram(
        QStringLiteral("bash"), {qEnvironmentVariable("OV_RUN_SCRIPT"), box.boxRoot()}, secondEnv, 60000);
    const QByteArray secondSaid = second.standardOutput + second.standardError;
    QVERIFY2(second.finished && second.exitCode == 1, secondSaid.constData());
    for (const QByteArray &text : says)
        QVERIFY2(second.standardError.contains(text), secondSaid.constData());
    // What it says is its own refusal, no error of the shell's (such as one
    // for each process whose environment it cannot read).
    QVERIFY2(!second.standardError.contains(": line "), secondSaid.constData());
    QVERIFY2(!secondSaid.contains("web interface http"), secondSaid.constData());
    if (!heldPort.isEmpty()) {
        QCOMPARE(box.processes(), QList<qint64>());
        return;
    }
    // The running box is as it was, and the command it names stops it.
    QCOMPARE(box.toolOwner(QStringLiteral("ovServer")), server);
    QCOMPARE(ov::test::runProgram(QStringLiteral("sqlite3"),
                                  {box.dataRoot() + QStringLiteral("/db/config.db"),
                                   QStringLiteral("SELECT value FROM settings WHERE moduleKey = 'Server' AND key = "
                                                  "'PUBLIC_PORT';")})
                 .standardOutput.trimmed(),
             env.value(QStringLiteral("OV_RUN_PUBLIC_PORT")).toLatin1());
    QByteArray stopLine;
    for (const QByteArray &line : second.standardError.split('\n'))
        if (line.endsWith("--stop-all"))
            stopLine = line.trimmed();
    const QList<QByteArray> words = stopLine.split(' ');
    QVERIFY2(words.size() == 3 && words.at(0).startsWith("ORVANTA_PATH_PREFIX="), stopLine.constData());
    QProcessEnvironment stopEnv = env;
    stopEnv.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), QString::fromUtf8(words.at(0).mid(20)));
    const ov::test::ProcessResult stopped =
        ov::test::runProgram(QString::fromUtf8(words.at(1)), {QString::fromUtf8(words.at(2))}, stopEnv, 120000);
    QVERIFY2(stopped.finished && stopped.exitCode == 0, stopped.standardOutput.constData());
    QTRY_COMPARE_WITH_TIMEOUT(box.busDaemon(), qint64(0), 30000);
    QVERIFY(!box.processes().contains(server));
}

// Two runs started at the same moment, each on a box root of its own, with
// the same ports: both would find them free, so one box runs and the other
// run is refused for the port it would share.
void TestRunCommand::runsStartedTogetherGetThePortsOnce()
{
    ov::test::RunCommandBox first;
    ov::test::RunCommandBox second;
    QVERIFY(first.isValid() && second.isValid());
    const QProcessEnvironment env = first.environment();
    QProcessEnvironment secondEnv = second.environment();
    for (const QString &port : {QStringLiteral("OV_RUN_PUBLIC_PORT"), QStringLiteral("OV_RUN_LOCAL_PORT"),
                                QStringLiteral("OV_RUN_WEBSOCKET_PORT")})
        secondEnv.insert(port, env.value(port));
    QVERIFY(first.launch(env) && second.launch(secondEnv));
    QByteArray firstSaid;
    QByteArray secondSaid;
    const bool firstRuns = first.waitForAnnouncement(&firstSaid);
    const bool secondRuns = second.waitForAnnouncement(&secondSaid);
    const QByteArray both = firstSaid + "\n----\n" + secondSaid;
    QVERIFY2(firstRuns != secondRuns, both.constData());
    ov::test::RunCommandBox &running = firstRuns ? first : second;
    ov::test::RunCommandBox &refused = firstRuns ? second : first;
    const QByteArray refusedSaid = (firstRuns ? secondSaid : firstSaid) + refused.run().readAll();
    QVERIFY(refused.run().state() == QProcess::NotRunning || refused.run().waitForFinished(10000));
    QCOMPARE(refused.run().exitCode(), 1);
    QVERIFY2(refusedSaid.contains("run: port " + env.value(QStringLiteral("OV_RUN_PUBLIC_PORT")).toLatin1()
                                  + " (PUBLIC_PORT) is taken"),
             both.constData());
    QCOMPARE(refused.processes(), QList<qint64>());

    QTRY_VERIFY_WITH_TIMEOUT(running.toolOwner(QStringLiteral("ovServer")) > 0, 30000);
    QVERIFY(::kill(pid_t(running.run().processId()), SIGTERM) == 0);
    QVERIFY(running.run().waitForFinished(60000));
    QCOMPARE(running.run().exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(running.processes(), QList<qint64>(), 10000);
}

// The player's terminate key with the settings asking for the day's code: the
// watchdog stops its own service on the player's request and the player
// quits, each by its own orderly stop; the rest of the box stops with the run.
void TestRunCommand::terminateKeyStopsTheWatchdogInOrder()
{
    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    const QString data = box.dataRoot();
    QByteArray said;
    QVERIFY2(box.start(box.environment(), &said), said.constData());
    const QRegularExpressionMatch xvfb =
        QRegularExpression(QStringLiteral("no display; started Xvfb on (:\\d+)")).match(QString::fromUtf8(said));
    const QRegularExpressionMatch code =
        QRegularExpression(QStringLiteral("today's code: (\\w+)\\)")).match(QString::fromUtf8(said));
    QVERIFY2(xvfb.hasMatch() && code.hasMatch(), said.constData());
    QTRY_VERIFY2_WITH_TIMEOUT(playerLog(data).contains(QLatin1String("/media/default.png' in ImagePlayerController")),
                              qPrintable(playerLog(data).right(2000)), 60000);
    const qint64 watchdog = box.toolOwner(QStringLiteral("ovOverseer"));
    const qint64 player = box.toolOwner(QStringLiteral("ovPlayer"));
    QVERIFY(watchdog > 0 && player > 0);

    // As a technician at the box: the key, then the code in its dialog. The
    // dialog's field takes no entry for a while after a refused one, and
    // what is typed before the dialog is up goes nowhere, so the code is
    // typed again until it is taken.
    QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
    display.insert(QStringLiteral("DISPLAY"), xvfb.captured(1));
    const auto xdotool = [&display](const QStringList &arguments) {
        return ov::test::runProgram(QStringLiteral("xdotool"), arguments, display, 10000).exitCode == 0;
    };
    const auto ended = [&] { return !box.processes().contains(watchdog) && !box.processes().contains(player); };
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F12")}));
    for (int attempt = 0; attempt < 10 && !ended(); ++attempt) {
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), code.captured(1)}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        (void)QTest::qWaitFor(ended, 5000);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(ended(), qPrintable(watchdogLog(data).right(2000)), 30000);
    QCOMPARE(box.logLines(QStringLiteral("force quit")), QStringList());

    QVERIFY(::kill(pid_t(box.run().processId()), SIGTERM) == 0);
    QVERIFY(box.run().waitForFinished(60000));
    QCOMPARE(box.run().exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(box.processes(), QList<qint64>(), 10000);
    QCOMPARE(box.logLines(QStringLiteral("force quit")), QStringList());
}

QTEST_GUILESS_MAIN(TestRunCommand)
#include "tst_runcommand.moc"
