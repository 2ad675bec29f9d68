/*
 * Runs real child processes through processutil and checks their exit codes, arguments, output,
 * lifetime and the way they are asked to quit, along with window operations and token privileges.
 * Cases that need only the returned values call processutil in this process; those where the
 * starter itself must be killed, print or follow a seat run the launch_starter helper and read the
 * result line it prints. Before acting on a long-running child, a case polls for its pid file or
 * for "ready" in its log. Cases that need other users' ids are skipped without root.
 */
#include "base/paths.h"
#include "base/processutil.h"
#include "base/rundir.h"
#include "platform/toolsaccount.h"
#include "platform/tokenprivilege_linux.h"
#include "testsupport/childlog.h"
#include "testsupport/otheruser.h"
#include "testsupport/passageforotherusers.h"
#include "testsupport/scopedtoolsgroup.h"
#include "testsupport/stdoutcapture.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string helper(const char *name)
{
    return ov::test::helperPath(QString::fromLatin1(name)).toStdString();
}

QStringList openDescriptors()
{
    // QDir::System is needed because descriptors of pipes and sockets are links that lead to no
    // regular file, and QDir would leave them out. The descriptor that reads the folder can show
    // up as well; it takes the lowest free number, so two lists match when nothing was left open
    // in between.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
}

ov::test::ProcessResult runStarter(const QStringList &options, const QStringList &command, int timeoutMs = 30000)
{
    // The "--" ends the starter's own options, so that options of the command are not taken for
    // them.
    return ov::test::runProgram(ov::test::helperPath(QStringLiteral("launch_starter")),
                                options + QStringList{QStringLiteral("--")} + command,
                                QProcessEnvironment::systemEnvironment(), timeoutMs);
}

QString helperPathOf(const char *name)
{
    return ov::test::helperPath(QString::fromLatin1(name));
}

int readPid(const QString &path)
{
    QFile file(path);
    // Gives 0 while the file is missing, empty or not a number, which lets callers poll for a
    // value above 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

} // namespace

class TestProcessUtil : public QObject
{
    Q_OBJECT

private slots:
    void exitCodeComesBack_data();
    void exitCodeComesBack();
    void missingProgram_data();
    void missingProgram();
    void argumentsReachTheChildUnchanged();
    void closeRequestQuitsTheChild_data();
    void closeRequestQuitsTheChild();
    void closeRequestWithoutWaitingLaunch();
    void childWithoutQuitSocketDoesNotHoldTheStarter();
    void childDiesWithItsStarter_data();
    void childDiesWithItsStarter();
    void whatTheChildLeftEndsWithTheStarter_data();
    void whatTheChildLeftEndsWithTheStarter();
    void chattyChildIsNotStalled();
    void forwardingSwitchesToTheDailyLog();
    void userSessionWaitsForALogon_data();
    void userSessionWaitsForALogon();
    void childEndsWhenItsUserLeavesTheSeat_data();
    void childEndsWhenItsUserLeavesTheSeat();
    void isProcessRunning();
    void windowOperationsWithoutAWindowSayWhy_data();
    void windowOperationsWithoutAWindowSayWhy();
    void tokenPrivilege_data();
    void tokenPrivilege();
};

void TestProcessUtil::exitCodeComesBack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<int>("expected");

    QTest::newRow("exit-3") << QStringList{QStringLiteral("exit"), QStringLiteral("3")} << false << 3;
    QTest::newRow("exit-3-redirected") << QStringList{QStringLiteral("exit"), QStringLiteral("3")} << true << 3;
    QTest::newRow("exit-0") << QStringList{QStringLiteral("exit"), QStringLiteral("0")} << false << 0;
    QTest::newRow("exit-255") << QStringList{QStringLiteral("exit"), QStringLiteral("255")} << false << 255;
    // A child ended by a signal is reported the way a shell does it, as 128 plus the signal
    // number: SIGKILL is 9, so 137 is expected.
    QTest::newRow("killed-by-signal") << QStringList{QStringLiteral("signal"), QString::number(SIGKILL)} << true
                                      << 128 + SIGKILL;
}

void TestProcessUtil::exitCodeComesBack()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, redirect);
    QFETCH(int, expected);
    std::vector<std::string> args;
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());

    // Taken before the launch, to be compared afterwards: a pipe end left open by runProcess(),
    // with or without redirection, would show as an extra entry.
    const QStringList before = openDescriptors();
    const auto info = processutil::runProcess(helper("process_child"), args, 0, redirect, false, true, "");
    QCOMPARE(info.exitCode, expected);
    QVERIFY(info.started);
    QVERIFY(!info.failed);
    QVERIFY(info.finished);
    QVERIFY(info.processId > 0);
    QVERIFY(processutil::launchAttempted());
    QVERIFY(!processutil::launchFailed());
    QCOMPARE(openDescriptors(), before);
    // Reaped: nothing is left of the child.
    QVERIFY(!processutil::isProcessRunning(info.processId));
    // With no such child left, waitpid() returns -1. It would return 0 for a child still running
    // and the pid for one that ended but was not yet reaped.
    QCOMPARE(::waitpid(info.processId, nullptr, WNOHANG), pid_t(-1));
}

void TestProcessUtil::missingProgram_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addColumn<int>("expected");
    QTest::newRow("waited-for") << true << -1;
    // Without waiting, the exit code stays 0 although the launch failed, so only the failed flag
    // tells the two apart.
    QTest::newRow("not-waited-for") << false << 0;
}

void TestProcessUtil::missingProgram()
{
    QFETCH(bool, wait);
    QFETCH(int, expected);
    const QString missing = ov::test::boxRoot().prefix() + QStringLiteral("/no/such/program");
    const auto run = runStarter(wait ? QStringList() : QStringList{QStringLiteral("--nowait")}, {missing});
    QVERIFY(run.finished);
    // This is the starter's own exit code, which is 0 even though the launch inside it failed. The
    // outcome of the launch is in the printed result line, for the first row "result exit=-1
    // failed=1 attempted=1".
    QCOMPARE(run.exitCode, 0);
    // Error 2 is ENOENT, no such file or directory.
    QVERIFY2(run.standardOutput.contains("CreateProcessAsUser Error 2\n"), run.standardOutput.constData());
    QVERIFY(run.standardOutput.contains(QStringLiteral("result exit=%1 failed=1 attempted=1").arg(expected).toLatin1()));
}

void TestProcessUtil::argumentsReachTheChildUnchanged()
{
    // The arguments hold what a shell or a joined command line would change: a space, quotes, a
    // variable with a semicolon, and an empty string. The child prints each in brackets, so the
    // empty one shows as [] and a split "b c" would give two lines.
    const auto run = runStarter({QStringLiteral("--redirect")},
                                {ov::test::helperPath(QStringLiteral("process_child")), QStringLiteral("args"),
                                 QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("\"q r\""),
                                 QStringLiteral("$HOME;x"), QString()});
    QVERIFY(run.finished);
    // The whole output is compared, so the child's lines must also come before the starter's
    // result line.
    QCOMPARE(run.standardOutput, QByteArray("[a]\n[b c]\n[\"q r\"]\n[$HOME;x]\n[]\nresult exit=0 failed=0 attempted=1\n"));
}

void TestProcessUtil::closeRequestQuitsTheChild_data()
{
    QTest::addColumn<bool>("squatted");
    QTest::newRow("child of the starter's user") << false;
    // A member of the tools' group has left files named after the next few
    // hundred process ids in the session folder, where the child (another
    // member) could not remove them.
    QTest::newRow("child of another member, the next pids' socket names taken") << true;
}

// The launch blocks until the child ends, so it runs in a thread of its own and the test sends the
// close request to that thread's id. The squatted row first fills the session folder with foreign
// files and then starts the child as another user; from there on both rows run the same steps.
void TestProcessUtil::closeRequestQuitsTheChild()
{
    QFETCH(bool, squatted);
    if (squatted && ::geteuid() != 0)
        QSKIP("Needs root: the child and the one who took the names are two other users");
    const QString logName = QStringLiteral("closed-child");
    // A log from the row before would already contain "ready", and the wait below would end before
    // this row's child runs.
    QDir(QString::fromStdString(paths::getLogDir(logName.toStdString()))).removeRecursively();
    std::string program = helper("shutdown_child");
    std::vector<std::string> arguments{"run", logName.toStdString()};
    QStringList taken;
    std::optional<ov::test::PassageForOtherUsers> passage;
    QList<QPair<QByteArray, QByteArray>> sanitizerOptions;
    // Guards run in reverse order of declaration: endChild below joins the launch first, and only
    // then are the files removed and the variables put back. It is set up before the first file is
    // made, so a failed check halfway still cleans up.
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &file : qAsConst(taken))
            QFile::remove(file);
        for (const auto &option : qAsConst(sanitizerOptions))
            qputenv(option.first.constData(), option.second);
    });
    if (squatted) {
        QVERIFY(rundir::ensure());
        const QString session = QString::fromStdString(rundir::sessionPath());
        const QString logFolder = QString::fromStdString(paths::getLogDir(logName.toStdString()));
        QVERIFY(QDir().mkpath(logFolder));
        // The child runs as user 65534 and must be able to write its log here. A group of -1 tells
        // chown() to leave the group as it is.
        QCOMPARE(::chown(QFile::encodeName(logFolder).constData(), 65534, gid_t(-1)), 0);
        // Held until the function ends, because the child needs its way to both folders for as
        // long as it runs.
        passage.emplace(ov::test::boxRoot().prefix(), QStringList{session, logFolder});
        QVERIFY(passage->isValid());
        QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        QVERIFY(lastPid.open(QIODevice::ReadOnly));
        // The kernel keeps the last pid it gave out here, so the child's is expected soon after
        // it. If the last was 1000, the names ovLauncher_1001 to ovLauncher_1400 are taken; the
        // width of the range leaves room for other processes that start meanwhile.
        const long last = lastPid.readAll().trimmed().toLong();
        for (long pid = last + 1; pid <= last + 400; ++pid) {
            const QString file = QStringLiteral("%1/ovLauncher_%2").arg(session).arg(pid);
            QFile name(file);
            QVERIFY(name.open(QIODevice::WriteOnly));
            name.close();
            taken.append(file);
            // The owner is neither root nor the child's user 65534, so the child meets files that
            // belong to somebody else.
            QCOMPARE(::chown(QFile::encodeName(file).constData(), 4242, gid_t(-1)), 0);
        }
        const ov::test::CommandAs command =
            ov::test::commandAs(65534, toolsaccount::groupId(),
                                ov::test::helperPathForOtherUsers(QStringLiteral("shutdown_child")),
                                {QStringLiteral("run"), logName});
        // The command may name its program without a path, so it is looked up in PATH first.
        program = QStandardPaths::findExecutable(command.program).toStdString();
        arguments.clear();
        for (const QString &argument : command.arguments)
            arguments.push_back(argument.toStdString());
        // The launch is given no environment of its own, so the options meant for the child are
        // set in this process. This happens before the launcher thread starts, as the environment
        // is shared by all threads.
        for (const QByteArray &variable : {QByteArray("LSAN_OPTIONS"), QByteArray("UBSAN_OPTIONS")}) {
            if (!command.environment.contains(QString::fromLatin1(variable)))
                continue;
            // The old value is saved before it is overwritten, for cleanUp to put back.
            sanitizerOptions.append({variable, qgetenv(variable.constData())});
            qputenv(variable.constData(), command.environment.value(QString::fromLatin1(variable)).toLocal8Bit());
        }
    }
    processutil::ProcessInfo info;
    // Set after info has been written, so once the test sees true it may read info without a lock.
    std::atomic<bool> done{false};
    std::thread launcher([&] {
        info = processutil::runProcess(program, arguments, 0, false, false, true, "");
        done.store(true);
    });
    // A failed check returns from the function at once, and destroying a std::thread that was not
    // joined ends the whole test program. This guard joins it on every way out, and is declared
    // after the thread so that it runs first.
    const auto endChild = qScopeGuard([&] {
        // A child that never got the message would keep the launch waiting.
        if (!QTest::qWaitFor([&] { return done.load(); }, 15000)) {
            // The child's pid is in info, which is filled only when the launch returns, so a stuck
            // child has to be found by the name of its program in /proc.
            for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
                if (QFileInfo(exe).fileName() == QLatin1String("shutdown_child"))
                    ::kill(pid_t(entry.toInt()), SIGKILL);
            }
        }
        launcher.join();
    });
    // Asking earlier could reach a child that does not listen yet, and the request would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(ov::test::childLog(logName).contains("ready"), 10000);
    QVERIFY(processutil::postCloseRequest(launcher.get_id()));
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 15000));
    // An exit code of 0 shows that the child quit by itself; one ended by the guard's SIGKILL
    // would give 137.
    QCOMPARE(info.exitCode, 0);
    const QByteArray log = ov::test::childLog(logName);
    QVERIFY2(!log.contains("Failed to open pipe"), log.constData());
    QVERIFY(log.contains("Exiting ShutdownChild"));
    QVERIFY(log.contains("event loop returned"));
}

void TestProcessUtil::closeRequestWithoutWaitingLaunch()
{
    // The test's own thread has no launch waiting in it, so there is nothing to ask and the
    // request reports false.
    QVERIFY(!processutil::postCloseRequest(std::this_thread::get_id()));
}

void TestProcessUtil::childWithoutQuitSocketDoesNotHoldTheStarter()
{
    const QString pidFile = ov::test::boxRoot().prefix() + QStringLiteral("/no-socket.pid");
    processutil::ProcessInfo info;
    std::thread launcher([&] {
        // In this mode the child writes its pid and stays alive, so the pid is known here while
        // the launch still blocks.
        info = processutil::runProcess(helper("process_child"), {"pidfile", pidFile.toStdString()}, 0, false, false,
                                       true, "");
    });
    QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, 10000);
    // Nobody listens for the quit message; the launch goes on waiting ...
    QVERIFY(processutil::postCloseRequest(launcher.get_id()));
    QVERIFY(processutil::isProcessRunning(readPid(pidFile)));
    // ... and returns as soon as the child ends another way.
    ::kill(readPid(pidFile), SIGTERM);
    launcher.join();
    // SIGTERM is 15, so 143 is expected. Reading info needs no flag here, because join() has
    // already ended the thread that writes it.
    QCOMPARE(info.exitCode, 128 + SIGTERM);
}

void TestProcessUtil::childDiesWithItsStarter_data()
{
    QTest::addColumn<bool>("inJob");
    QTest::newRow("in-job") << true;
    QTest::newRow("outside-job") << false;
}

void TestProcessUtil::childDiesWithItsStarter()
{
    QFETCH(bool, inJob);
    // The row's name is part of the path: with a shared file the second row would read the pid of
    // the first row's child and check the wrong process.
    const QString pidFile = ov::test::boxRoot().prefix() + QStringLiteral("/child-") +
                            QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pid");
    QProcess starter;
    QStringList arguments;
    if (!inJob)
        arguments << QStringLiteral("--nojob");
    arguments << QStringLiteral("--") << ov::test::helperPath(QStringLiteral("process_child"))
              << QStringLiteral("pidfile") << pidFile;
    starter.start(ov::test::helperPath(QStringLiteral("launch_starter")), arguments);
    QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, 10000);
    const int child = readPid(pidFile);
    QVERIFY(processutil::isProcessRunning(child));

    ::kill(pid_t(starter.processId()), SIGKILL);
    QVERIFY(starter.waitForFinished(10000));
    // SIGKILL gave the starter no chance to clean up, so the end of the child must have been
    // arranged at launch. It follows a moment later, hence the polling. Outside the job the child
    // lives on, and the test has to end it itself.
    if (inJob) {
        QTRY_VERIFY_WITH_TIMEOUT(!processutil::isProcessRunning(child), 10000);
    } else {
        QVERIFY(processutil::isProcessRunning(child));
        ::kill(child, SIGKILL);
    }
}

void TestProcessUtil::whatTheChildLeftEndsWithTheStarter_data()
{
    QTest::addColumn<bool>("inJob");
    QTest::newRow("in-job") << true;
    QTest::newRow("outside-job") << false;
}

// Here the starter ends normally, unlike in childDiesWithItsStarter(), and the process looked at
// is one that the child started and left behind. In the job it must end with the starter; outside
// it must survive, and is then killed here.
void TestProcessUtil::whatTheChildLeftEndsWithTheStarter()
{
    QFETCH(bool, inJob);
    const QString pidFile = ov::test::boxRoot().prefix() + QStringLiteral("/grandchild-") +
                            QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pid");
    QStringList options;
    if (!inJob)
        options << QStringLiteral("--nojob");
    // The child ends at once; the starter then returns from main as usual.
    const auto run = runStarter(options, {ov::test::helperPath(QStringLiteral("process_child")),
                                          QStringLiteral("grandchild"), pidFile});
    QVERIFY(run.finished);
    QVERIFY(run.standardOutput.contains("result exit=0 failed=0"));
    // The grandchild writes its pid on its own time, perhaps after the child has ended, so the
    // file is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, 10000);
    const int grandchild = readPid(pidFile);
    if (inJob) {
        QTRY_VERIFY_WITH_TIMEOUT(!processutil::isProcessRunning(grandchild), 10000);
    } else {
        QVERIFY(processutil::isProcessRunning(grandchild));
        ::kill(grandchild, SIGKILL);
    }
}

void TestProcessUtil::chattyChildIsNotStalled()
{
    // 1 << 20 is 1048576 bytes, far more than the 64 KiB a Linux pipe holds by default. A starter
    // that waited for the child's end before reading would leave the child blocked in its write,
    // and the run would hit its time limit.
    const int size = 1 << 20;
    const auto run = runStarter({QStringLiteral("--redirect")},
                                {ov::test::helperPath(QStringLiteral("process_child")), QStringLiteral("flood"),
                                 QString::number(size)},
                                20000);
    QVERIFY(run.finished);
    const QByteArray result("result exit=0 failed=0 attempted=1\n");
    QVERIFY(run.standardOutput.endsWith(result));
    // What is left without the result line must be the exact size: no byte lost at the end, none
    // added.
    QCOMPARE(run.standardOutput.size() - result.size(), size);
}

void TestProcessUtil::forwardingSwitchesToTheDailyLog()
{
    const auto run = runStarter({QStringLiteral("--redirect"), QStringLiteral("--log"), QStringLiteral("forwarded")},
                                {ov::test::helperPath(QStringLiteral("process_child")), QStringLiteral("args"),
                                 QStringLiteral("first")});
    QVERIFY(run.finished);
    // The first chunk still lands where the output went before; after it the
    // starter's output is in the day's file.
    QCOMPARE(run.standardOutput, QByteArray("[first]\n"));
    QCOMPARE(ov::test::childLog(QStringLiteral("forwarded")), QByteArray("result exit=0 failed=0 attempted=1\n"));
}

void TestProcessUtil::userSessionWaitsForALogon_data()
{
    QTest::addColumn<int>("uid");
    QTest::addColumn<QByteArray>("toolsGroup");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("greeterFirst");
    QTest::newRow("root") << 0 << QByteArray()
                          << QByteArray("DISPLAY=:71\nHOME=/root\nXDG_RUNTIME_DIR=/run/user/0\nuid=0 gid=0") << false;
    const QByteArray otherUser("DISPLAY=:71\nHOME=/nonexistent\nXDG_RUNTIME_DIR=/run/user/65534\n"
                               "uid=65534 gid=65534 groups=1 (65534)\n");
    QTest::newRow("other-user") << 65534 << QByteArray() << otherUser << false;
    // A display manager's log-on screen at seat0 is nobody logged on.
    QTest::newRow("other-user-after-greeter") << 65534 << QByteArray() << otherUser << true;
    // The box's own group is added to the session user's groups; root's
    // group, the tools' group of a box without one, never is.
    QTest::newRow("other-user-tools-group")
        << 65534 << QByteArray("users") << QByteArray("uid=65534 gid=65534 groups=2 (@)\n") << false;
    QTest::newRow("other-user-root-group")
        << 65534 << QByteArray("root") << QByteArray("uid=65534 gid=65534 groups=1 (65534)\n") << false;
}

// The launch is started while nobody is logged on, according to a folder that stands in for
// logind's state. Once the starter says that it waits, the test writes a session and makes it the
// active one of seat0, and the launch must go on as that user. A second launch then shows that
// there is no wait when somebody is already there.
void TestProcessUtil::userSessionWaitsForALogon()
{
    QFETCH(int, uid);
    QFETCH(QByteArray, toolsGroup);
    QFETCH(QByteArray, expected);
    QFETCH(bool, greeterFirst);
    if (::geteuid() != 0)
        QSKIP("a starter that is not root starts as itself");
    if (!toolsGroup.isEmpty()) {
        const group *named = ::getgrnam(toolsGroup.constData());
        if (!named)
            QSKIP("this machine has no such group");
        // The id is copied at once, since getgrnam() returns storage that a later lookup may
        // overwrite.
        const QByteArray tools = QByteArray::number(named->gr_gid);
        // The child's groups are expected in ascending order. With a tools' group of 100,
        // "groups=2 (@)" becomes "groups=2 (100 65534)".
        expected.replace('@', named->gr_gid < 65534 ? tools + " 65534" : "65534 " + tools);
    }
    // The starters inherit the test's environment.
    std::optional<ov::test::ScopedToolsGroup> scopedToolsGroup;
    if (!toolsGroup.isEmpty())
        scopedToolsGroup.emplace(toolsGroup);
    QTemporaryDir logind(ov::test::boxRoot().prefix() + QStringLiteral("/logind-XXXXXX"));
    QVERIFY(QDir().mkpath(logind.filePath(QStringLiteral("seats"))));
    QVERIFY(QDir().mkpath(logind.filePath(QStringLiteral("sessions"))));
    // The greeter is active on the seat but has the class "greeter", so the starter must still
    // report that no user is logged on.
    if (greeterFirst) {
        QFile greeter(logind.filePath(QStringLiteral("sessions/c6")));
        QVERIFY(greeter.open(QIODevice::WriteOnly));
        greeter.write("UID=0\nACTIVE=1\nTYPE=x11\nCLASS=greeter\nDISPLAY=:71\n");
        greeter.close();
        QFile seat(logind.filePath(QStringLiteral("seats/seat0")));
        QVERIFY(seat.open(QIODevice::WriteOnly));
        seat.write("IS_SEAT0=1\nACTIVE=c6\nACTIVE_UID=0\n");
    }
    QProcess starter;
    starter.start(ov::test::helperPath(QStringLiteral("launch_starter")),
                  {QStringLiteral("--user"), QStringLiteral("--redirect"), QStringLiteral("--logind"), logind.path(),
                   QStringLiteral("--"), ov::test::helperPathForOtherUsers(QStringLiteral("process_child")), QStringLiteral("env"),
                   QStringLiteral("DISPLAY"), QStringLiteral("HOME"), QStringLiteral("XDG_RUNTIME_DIR")});
    QByteArray output;
    // Each read takes the bytes out of the process, so the pieces are collected in output; the
    // message is found even if it arrives in two parts. Waiting for it makes sure that the starter
    // saw the seat without a user before the log-on is written.
    QTRY_VERIFY_WITH_TIMEOUT((output += starter.readAllStandardOutput()).contains("No user is logged on"), 10000);

    // The session is written before the seat that names it, so a starter that follows the seat to
    // c7 finds the session complete.
    QFile session(logind.filePath(QStringLiteral("sessions/c7")));
    QVERIFY(session.open(QIODevice::WriteOnly));
    session.write("UID=" + QByteArray::number(uid) + "\nACTIVE=1\nTYPE=x11\nCLASS=user\nDISPLAY=:71\n");
    session.close();
    QFile seat(logind.filePath(QStringLiteral("seats/seat0.tmp")));
    QVERIFY(seat.open(QIODevice::WriteOnly));
    seat.write("IS_SEAT0=1\nACTIVE=c7\nACTIVE_UID=" + QByteArray::number(uid) + "\n");
    seat.close();
    // Over the seat's file in place, as logind replaces it.
    QVERIFY(std::rename(QFile::encodeName(seat.fileName()).constData(),
                        QFile::encodeName(logind.filePath(QStringLiteral("seats/seat0"))).constData())
            == 0);

    QVERIFY(starter.waitForFinished(10000));
    output += starter.readAllStandardOutput();
    // The waiting is announced once, not again for each look at the seat or, in the greeter's row,
    // for the change of session.
    QCOMPARE(output.count("No user is logged on"), 1);
    QVERIFY(output.contains("result exit=0 failed=0"));

    // Now that somebody is logged on, a launch starts at once, as that user.
    const auto ids = runStarter({QStringLiteral("--user"), QStringLiteral("--redirect"), QStringLiteral("--logind"),
                                 logind.path()},
                                {ov::test::helperPathForOtherUsers(QStringLiteral("process_child")), QStringLiteral("ids")});
    // The expected lines come from two runs: the variables are printed by the first child, the ids
    // by the second. They are therefore looked for in both outputs together and in no set order.
    const QByteArray all = output + ids.standardOutput;
    const QList<QByteArray> expectedLines = expected.split('\n');
    for (const QByteArray &line : expectedLines)
        QVERIFY2(all.contains(line), all.constData());
    QVERIFY(!ids.standardOutput.contains("No user is logged on"));
}

void TestProcessUtil::childEndsWhenItsUserLeavesTheSeat_data()
{
    QTest::addColumn<bool>("quits");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("lockedFirst");
    QTest::newRow("quits-when-asked") << true << 0 << false;
    // Ended by SIGKILL, so 128 + 9 = 137 is expected.
    QTest::newRow("killed-when-it-does-not-quit") << false << 128 + SIGKILL << false;
    QTest::newRow("kept-while-the-screen-is-locked") << true << 0 << true;
}

// A waiting root starter follows seat0: its child, started for root logged
// on there, is asked to quit once another user is, and killed after a
// grace when it does not; the launch says the user left.
void TestProcessUtil::childEndsWhenItsUserLeavesTheSeat()
{
    QFETCH(bool, quits);
    QFETCH(int, exitCode);
    QFETCH(bool, lockedFirst);
    if (::geteuid() != 0)
        QSKIP("a starter that is not root starts as itself and follows no seat");
    QTemporaryDir logind(ov::test::boxRoot().prefix() + QStringLiteral("/logind-XXXXXX"));
    QVERIFY(QDir().mkpath(logind.filePath(QStringLiteral("seats"))));
    QVERIFY(QDir().mkpath(logind.filePath(QStringLiteral("sessions"))));
    // Each file replaced whole, as logind does.
    const auto write = [&](const QString &name, const QByteArray &content) {
        // QSaveFile writes to a temporary file and renames it over the old one in commit(), so the
        // starter reads either the old content or the new, not a half-written file.
        QSaveFile file(logind.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    };
    const auto logOn = [&](const QByteArray &session, uid_t uid) {
        // The session goes first, so that the seat does not name one that is still missing; if
        // that write fails, the seat is left alone.
        return write(QStringLiteral("sessions/") + QString::fromLatin1(session),
                     "UID=" + QByteArray::number(uid) + "\nACTIVE=1\nTYPE=x11\nDISPLAY=:71\n")
            && write(QStringLiteral("seats/seat0"),
                     "IS_SEAT0=1\nACTIVE=" + session + "\nACTIVE_UID=" + QByteArray::number(uid) + "\n");
    };
    // Root is logged on before the starter runs, so the launch has no log-on to wait for.
    QVERIFY(logOn("c1", 0));
    // A log of the row's own: a "ready" left by an earlier row's child would
    // let the row go on before its own child runs.
    const QString logName = QStringLiteral("seat-child-") + QString::fromLatin1(QTest::currentDataTag());
    const QString pidFile = logind.filePath(QStringLiteral("child.pid"));
    // The two children differ in whether they listen: shutdown_child quits when asked, while
    // process_child in its pidfile mode has no quit socket and has to be killed.
    const QStringList child = quits ? QStringList{helperPathOf("shutdown_child"), QStringLiteral("run"), logName}
                                    : QStringList{helperPathOf("process_child"), QStringLiteral("pidfile"), pidFile};
    QProcess starter;
    starter.start(ov::test::helperPath(QStringLiteral("launch_starter")),
                  QStringList{QStringLiteral("--user"), QStringLiteral("--logind"), logind.path(), QStringLiteral("--")}
                      + child);
    // The seat may change only once the child is up, or the case would test a launch that was
    // still starting.
    if (quits)
        QTRY_VERIFY_WITH_TIMEOUT(ov::test::childLog(logName).contains("ready"), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 10000);

    QByteArray output;
    if (lockedFirst) {
        // A display manager's lock screen, a session of its own account, takes
        // the seat: the user who locked it has not left. Nothing is awaited
        // here but the starter's silence, which the seat watch would break
        // within milliseconds of the change.
        QVERIFY(write(QStringLiteral("sessions/l1"), "UID=110\nACTIVE=1\nCLASS=lock-screen\nTYPE=x11\n"));
        QVERIFY(write(QStringLiteral("seats/seat0"), "IS_SEAT0=1\nACTIVE=l1\nACTIVE_UID=110\n"));
        // Running into the time limit is the wanted result here: false means that the starter is
        // still waiting for its child after two seconds.
        QVERIFY(!starter.waitForFinished(2000));
        output += starter.readAllStandardOutput();
        QVERIFY2(!output.contains("left the seat"), output.constData());
    }
    QVERIFY(logOn("c2", 65534));
    // The limit leaves room for the grace that the starter gives a child which does not quit.
    QVERIFY(starter.waitForFinished(20000));
    output += starter.readAllStandardOutput();
    QVERIFY2(output.contains("User root left the seat, ending the program\n"), output.constData());
    // The launch itself succeeded, so failed stays 0 even in the row where the child was killed
    // and the exit code is 137.
    QVERIFY2(output.contains("result exit=" + QByteArray::number(exitCode) + " failed=0"), output.constData());
    QVERIFY2(output.contains("result: the user left the seat\n"), output.constData());
    if (quits)
        QVERIFY(ov::test::childLog(logName).contains("Exiting ShutdownChild"));
    else
        QVERIFY2(output.contains("The program did not quit; killing it\n"), output.constData());
}

void TestProcessUtil::windowOperationsWithoutAWindowSayWhy_data()
{
    QTest::addColumn<int>("operation");
    // The row passes an index, so this order must match that of the operations array in the test
    // below, or a failure is reported under the wrong name.
    const char *names[] = {"topmost", "maximize", "minimize", "foreground", "restore", "position"};
    for (int operation = 0; operation < 6; ++operation)
        QTest::newRow(names[operation]) << operation;
}

void TestProcessUtil::windowOperationsWithoutAWindowSayWhy()
{
    QFETCH(int, operation);
    // Without a display no process has a main window.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    // Puts the variable back even when a check fails, because the later cases run in the same
    // process.
    const auto restore = qScopeGuard([&display] {
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
    });
    const int pid = int(::getpid());
    // The functions are only stored here; the row's index picks the one that is called, after the
    // capture of the output has begun.
    const std::function<bool()> operations[] = {
        [pid] { return processutil::makeMainWindowTopmost(pid); },
        [pid] { return processutil::maximizeMainWindow(pid); },
        [pid] { return processutil::minimizeMainWindow(pid); },
        [pid] { return processutil::placeMainWindowOnForeground(pid); },
        [pid] { return processutil::restoreMainWindow(pid); },
        [pid] { return processutil::setMainWindowPosition(pid, true, false, 0, 0, 10, 10); },
    };
    StdoutCapture output;
    const bool result = operations[operation]();
    // The text is fetched before any check runs, so that a failure message of QtTest cannot get
    // into it.
    const QByteArray printed = output.text();
    QVERIFY(!result);
    QCOMPARE(printed, "Failed to create handle to the main window of process " + QByteArray::number(pid) + '\n');
}

void TestProcessUtil::isProcessRunning()
{
    QVERIFY(processutil::isProcessRunning(int(::getpid())));
    // To kill(), 0 means the caller's process group and -1 every process it may signal, so a plain
    // probe with signal 0 would succeed for both. Neither is the id of a process, and both must
    // give false.
    QVERIFY(!processutil::isProcessRunning(0));
    QVERIFY(!processutil::isProcessRunning(-1));

    // An ended child that nobody reaped yet is not running.
    const pid_t zombie = ::fork();
    // _exit() skips the exit handlers and the flushing of buffers copied from the test, which
    // would otherwise print its output twice.
    if (zombie == 0)
        ::_exit(0);
    // The child needs a moment to end, hence the polling. Until waitpid() below it keeps its pid
    // and its entry in /proc, so the mere existence of the pid must not count as running.
    QTRY_VERIFY(!processutil::isProcessRunning(zombie));
    ::waitpid(zombie, nullptr, 0);
    QVERIFY(!processutil::isProcessRunning(zombie));
}

void TestProcessUtil::tokenPrivilege_data()
{
    QTest::addColumn<QString>("name");
    // The number is the bit that stands for the capability in the kernel's masks; -1 marks a name
    // that has none and must be refused.
    QTest::addColumn<int>("capability");
    QTest::newRow("shutdown") << QStringLiteral("SeShutdownPrivilege") << 22;
    QTest::newRow("system-time") << QStringLiteral("SeSystemtimePrivilege") << 25;
    QTest::newRow("unknown") << QStringLiteral("SeNoSuchPrivilege") << -1;
}

void TestProcessUtil::tokenPrivilege()
{
    QFETCH(QString, name);
    QFETCH(int, capability);
    const std::string privilege = name.toStdString();
    // Capabilities belong to a thread: change those of a thread of our own.
    bool disabled = true;
    bool effectiveAfterDisable = true;
    bool enabled = false;
    bool effectiveAfterEnable = false;
    bool permitted = false;
    // The thread is joined in the same statement, so the results it writes by reference are
    // complete when the checks read them. The checks stay outside, in the test's own thread.
    std::thread([&] {
        // thread-self gives the status of this thread; /proc/self would show that of the main
        // thread.
        QFile status(QStringLiteral("/proc/thread-self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                // The mask is hexadecimal and follows the seven characters of "CapPrm:". For bit
                // 22, a mask of 400000 shifted right by 22 leaves 1, so the capability is
                // permitted.
                if (line.startsWith("CapPrm:") && capability >= 0)
                    permitted = (line.mid(7).trimmed().toULongLong(nullptr, 16) >> capability) & 1;
            }
        }
        disabled = processutil::setTokenPrivilege(0, privilege, false);
        effectiveAfterDisable = tokenprivilege::isEffective(privilege);
        enabled = processutil::setTokenPrivilege(0, privilege, true);
        effectiveAfterEnable = tokenprivilege::isEffective(privilege);
    }).join();
    // For an unknown name both calls must report failure, and there is no effective state to
    // compare.
    if (capability < 0) {
        QVERIFY(!disabled);
        QVERIFY(!enabled);
        return;
    }
    QVERIFY(disabled);
    QVERIFY(!effectiveAfterDisable);
    // Giving up a capability works for any user, but it can be made effective only if it is in the
    // permitted set. Comparing with permitted lets the same rows pass both as root and as an
    // ordinary user.
    QCOMPARE(enabled, permitted);
    QCOMPARE(effectiveAfterEnable, permitted);
}

OV_TEST_MAIN(TestProcessUtil)
#include "tst_processutil.moc"
