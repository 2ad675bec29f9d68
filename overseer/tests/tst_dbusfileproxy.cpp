#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "overseer/dbusfileproxy.h"
#include "platform/folderpermissions.h"
#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "platform/toolsaccount.h"
#include "services/servicehandlingscm.h"
#include "services/serviceinstance.h"
#include "system/processes.h"
#include "testsupport/boxroot.h"
#include "testsupport/otheruser.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "watchdogrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <grp.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The object path and interface of the door under test. The watchdog's own tool requests go to the
// path "/" with another interface, which is why the raw call() takes both as arguments.
const QString fileAccess = QStringLiteral("/FileAccess");
const QString fileAccessInterface = QStringLiteral("com.orvanta.tools.ovOverseer.FileAccess");

// The scripts, the launcher copy and the linked program of these tests are all placed below this
// one folder, and the execute rules in environment() are built from it too.
QString toolsVersionDir()
{
    return QString::fromStdString(paths::getToolsDir()) + QStringLiteral("/11.3.2");
}

// A shell script inside the install root, not writable by others than its
// owner unless asked.
QString writeScript(const QString &name, const QString &body, bool groupWritable = false)
{
    // Missing folders are created on the way. An empty result means the file could not be opened,
    // and a request made with it then fails on its answer rather than here.
    const QString path = toolsVersionDir() + QStringLiteral("/ovHelpers/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The first line lets the kernel start the file directly as a program, so the process started
    // has the script's own path and needs no shell named by the caller.
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    // Closed before the mode is set and the path handed out, so that the buffered text is in the
    // file when somebody runs it. The chmod after it sets the mode outright, whatever the umask
    // left.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), groupWritable ? 0775 : 0755);
    return path;
}

using CallResult = toolsclient::Result;

// The client run as another user: it drops its rights and runs itself
// again, so it keeps the service's pid.
QStringList asUser(unsigned uid, unsigned gid)
{
    // For uid 65534 and gid 100 this gives the single client option "user=65534:100".
    return {QStringLiteral("user=%1:%2").arg(uid).arg(gid)};
}

// A rule of the one form the watchdog writes: a device handed to the tools'
// group.
QString deviceRule(const QString &kernel)
{
    // getgrgid() returns null for a gid without an entry in the group database; the rule then
    // carries an empty group name instead of crashing the test.
    const struct group *entry = ::getgrgid(toolsaccount::groupId());
    // Both values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign in the kernel pattern is not taken for a marker. With "ttyS0" the rule matches
    // the kernel name ttyS0 and sets the mode 0660.
    return QStringLiteral("SUBSYSTEM==\"tty\", KERNEL==\"%1\", GROUP=\"%2\", MODE=\"0660\"\n")
        .arg(kernel, QString::fromLocal8Bit(entry ? entry->gr_name : ""));
}

// An advanced-execute request for path with keep-alive and no window wishes.
QStringList keepAliveRequest(const QString &path)
{
    // The text before the colon gives the D-Bus type of the argument: s a string, as a list of
    // strings joined by a vertical bar, b a boolean, i a number. The order matters to callers that
    // change single entries: entry 0 is the program, entry 1 its arguments, entry 3 the keep-alive
    // flag. That flag is the only "b:true" in the list, and one test relies on this to switch it
    // off by replacing the text.
    return {QStringLiteral("s:") + path, QStringLiteral("as:"),   QStringLiteral("b:false"), QStringLiteral("b:true"),
            QStringLiteral("b:false"),   QStringLiteral("i:0"),   QStringLiteral("i:0"),     QStringLiteral("i:0"),
            QStringLiteral("i:0"),       QStringLiteral("b:false")};
}

CallResult call(const QString &client, const QString &path, const QString &interface, const QString &method,
                const QStringList &arguments)
{
    return toolsclient::call(client, path, interface, method, arguments);
}

} // namespace

// Qt Test runs the slots in the order they are declared and calls init() and cleanup() around each
// data row, so no watchdog outlives its row. The bus, the temporary folder and its udev folder are
// shared by all rows, so a test that leaves a rules file behind can disturb a later one.
class TestDBusFileProxy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onlyTheBoxProgramsAreServed_data();
    void onlyTheBoxProgramsAreServed();
    void otherUsersAreRefused_data();
    void otherUsersAreRefused();
    void synchronousStopRefusesOutsideCallers();
    void privilegedExecuteRunsOnlyTrustedPrograms_data();
    void privilegedExecuteRunsOnlyTrustedPrograms();
    void privilegedProcessRunsInTheCacheAndEndsWithItsClient();
    void advancedExecuteKeepsOneInstancePerCommand();
    void keepAliveProgramIsRestartedTenTimes();
    void restartCountIsResetAndEachStartPlaced();
    void placementRetriedAfterAnEmptyErrorReply();
    void manyKeepAliveProgramsDyingAtOnce();
    void advancedProcessEndsWithItsClient();
    void runAsRootOnlyForListedRequests_data();
    void runAsRootOnlyForListedRequests();
    void toolsUserIsRefused_data();
    void toolsUserIsRefused();
    void killByExactName();
    void udevRulesFile_data();
    void udevRulesFile();
    void udevRulesFileKeptOrReplaced();
    void udevRulesOnlyHandDevicesToTheTools_data();
    void udevRulesOnlyHandDevicesToTheTools();
    void watchRefusals_data();
    void watchRefusals();
    void watchOfAnotherUsersProcess_data();
    void watchOfAnotherUsersProcess();
    void watchedChildEndsWithItsParent();
    void quitEndsPrivilegedAndWatchedProcesses();
    void boxResetIsRefusedHere();

private:
    QProcessEnvironment environment() const;
    // An empty client stands for m_client, the program the watchdog serves.
    CallResult fileCall(const QString &method, const QStringList &arguments, const QString &client = {});
    // The client started as a service that stays after its answer.
    qint64 startWaitingClient(const QString &method, const QStringList &arguments);
    // The returned process stays owned by m_processes, which cleanup() kills and clears, so the
    // caller must not delete it. The result is null when the helper did not report that it is
    // ready.
    QProcess *startUserContext(const QStringList &arguments = {});
    // Lets other users reach the client inside the box (the box root is a
    // private temporary folder); undone by cleanup().
    void openBoxToOtherUsers();
    void writeSeat(uid_t activeUid);

    // Declared before the watchdog so that it is destroyed after it, and the watchdog does not
    // lose its bus while it still runs.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<WatchdogRun> m_watchdog;
    QTemporaryDir m_files;
    QString m_client;  // the bus client inside the tools folder
    QString m_outside; // the same program in the build folder
    std::vector<std::unique_ptr<QProcess>> m_processes;
    // The answer of the latest startWaitingClient() call, whose return value is already used for
    // the client's pid. The next such call overwrites it.
    QString m_lastAnswer;
    // Each folder that was opened, with the permissions it had before, for cleanup() to put back.
    QList<QPair<QString, QFile::Permissions>> m_openedFolders;
    // The data root's mode (special bits included) before openBoxToOtherUsers; 0 when untouched.
    mode_t m_dataModeBefore = 0;
};

// Everything here must exist before the first init(): the watchdog is started on this bus and is
// pointed at the logind and udev folders made here.
void TestDBusFileProxy::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_outside = toolsclient::outsidePath();
    m_client = toolsclient::path();
    // The tests tell a served caller from a refused one by which of the two copies makes the call,
    // so a missing copy inside the tools folder ends the run here and not as a puzzling refusal
    // later.
    QVERIFY(QFileInfo::exists(m_client));
    faketools::useLog(m_files.filePath(QStringLiteral("tools.log")));
    // The active session is this test's own user, so "the user's session"
    // is this user also as root.
    QVERIFY(QDir().mkpath(m_files.filePath(QStringLiteral("logind/seats"))));
    QVERIFY(QDir().mkpath(m_files.filePath(QStringLiteral("logind/sessions"))));
    writeSeat(::geteuid());
    QFile session(m_files.filePath(QStringLiteral("logind/sessions/c1")));
    QVERIFY(session.open(QIODevice::WriteOnly));
    session.write("DISPLAY=\n");
    session.close();
    QVERIFY(QDir().mkpath(m_files.filePath(QStringLiteral("udev"))));
    // The data root as a box leaves it: where the umask lets the group write there, sticky, so that
    // nobody can move the service records' folder aside.
    QVERIFY(QDir().mkpath(ov::test::boxRoot().dataRoot()));
    const QFile::Permissions data = QFile::permissions(ov::test::boxRoot().dataRoot());
    // With a umask of 022 neither write right is set and the folder stays as it is. With 002 the
    // group may write, and only then are the entries pinned.
    if (data & (QFile::WriteGroup | QFile::WriteOther))
        QVERIFY(SystemSpecific::keepEntriesInPlace(ov::test::boxRoot().dataRoot().toStdString()));
}

// If the start fails, Qt Test skips the test body but the row still counts as failed.
void TestDBusFileProxy::init()
{
    m_watchdog = std::make_unique<WatchdogRun>(environment());
    QVERIFY(m_watchdog->start());
}

// Runs after failed rows too, so it relies on nothing the test body did: each undo step works from
// a list or a saved mode that is simply empty or zero when there is nothing to undo.
void TestDBusFileProxy::cleanup()
{
    for (auto &process : m_processes) {
        process->kill();
        // Waiting collects the ended process before its QProcess object is destroyed by the
        // clear() below.
        process->waitForFinished();
    }
    m_processes.clear();
    for (const auto &folder : qAsConst(m_openedFolders))
        QFile::setPermissions(folder.first, folder.second);
    m_openedFolders.clear();
    if (m_dataModeBefore) {
        ::chmod(QFile::encodeName(ov::test::boxRoot().dataRoot()).constData(), m_dataModeBefore);
        // Zero marks the data root as untouched again, so the next row does not restore a mode it
        // never saved.
        m_dataModeBefore = 0;
    }
    // Some tests make another user's session the active one; without this the next watchdog would
    // start with that user as the session's user.
    writeSeat(::geteuid());
    if (m_watchdog)
        m_watchdog->stop();
    m_watchdog.reset();
    faketools::removeAll();
}

QProcessEnvironment TestDBusFileProxy::environment() const
{
    // Starting from the bus's environment makes the watchdog join the private bus and not one of
    // the machine it runs on.
    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nosrvc,nomisc,nowatson,nonet,nosyslog"));
    // The test program reads these OV_TESTRUN variables before it enters the watchdog's main
    // function, so they have to be complete when the process starts; changing them later has no
    // effect.
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), m_files.filePath(QStringLiteral("logind")));
    env.insert(QStringLiteral("OV_TESTRUN_UDEV_DIR"), m_files.filePath(QStringLiteral("udev")));
    // Process check, advanced check, recheck, start grace, restart reset (ms).
    env.insert(QStringLiteral("OV_TESTRUN_FILEACCESS_MS"), QStringLiteral("300,300,100,1000,3000"));
    // Switches on the debug messages of this one logging category, which the tests read through
    // the watchdog's log.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("dbus.fileproxy.debug=true"));
    // What privileged execute runs here: the helper scripts, without
    // arguments, for the test client; the first also with one number.
    const QString helpers = QFileInfo(toolsVersionDir()).canonicalFilePath() + QStringLiteral("/ovHelpers/");
    // The launcher for any folder and tool: its folder must still lie in the
    // tools.
    const QString launcher =
        QFileInfo(toolsVersionDir()).canonicalFilePath() + QStringLiteral("/ovLauncher/ovLauncher");
    // One rule a line: the caller's name, the program, then one pattern for each argument. The
    // test program splits at newlines and semicolons, so "ovClient;…hello.sh" has no argument
    // patterns and allows no arguments, and the line after it allows one argument made of digits.
    // The launcher line has four patterns, so it fits "-b", any folder, "-t" and any tool. Since
    // the semicolon separates the fields, no pattern can contain one.
    env.insert(QStringLiteral("OV_TESTRUN_EXECUTE_RULES"),
               QStringLiteral("ovClient;%1hello.sh\novClient;%1hello.sh;[0-9]+\novClient;%1long.sh\n"
                              "ovClient;%2;-b;.*;-t;.*")
                   .arg(helpers, launcher));
    return env;
}

// The start kind is left to toolsclient::call(). Tests that need a client started by hand, or as
// another user, call that function directly.
CallResult TestDBusFileProxy::fileCall(const QString &method, const QStringList &arguments, const QString &client)
{
    return call(client.isEmpty() ? m_client : client, fileAccess, fileAccessInterface, method, arguments);
}

void TestDBusFileProxy::writeSeat(uid_t activeUid)
{
    QFile seat(m_files.filePath(QStringLiteral("logind/seats/seat0")));
    // Truncated on opening, so a shorter uid leaves no digits of a longer one behind. A failed
    // check returns from this helper only: the row is marked as failed, but the calling test goes
    // on.
    QVERIFY(seat.open(QIODevice::WriteOnly | QIODevice::Truncate));
    seat.write("ACTIVE=c1\nACTIVE_UID=" + QByteArray::number(activeUid) + "\n");
}

void TestDBusFileProxy::openBoxToOtherUsers()
{
    // Only the search right is added, from the box's folder down to the
    // client; the data root (with the bus socket and the service records)
    // only for the group, as on a box, whatever the umask left of its mode.
    // chmod keeps the data root's sticky bit, which QFile::setPermissions would drop.
    const QByteArray data = QFile::encodeName(ov::test::boxRoot().dataRoot());
    // Call this at most once in a test. A second call would save the already widened modes, and
    // cleanup() would then restore those.
    struct stat dataBefore {};
    QCOMPARE(::stat(data.constData(), &dataBefore), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits. A folder with st_mode 041760 gives 01760, and adding the group's
    // search right makes the new mode 01770.
    m_dataModeBefore = dataBefore.st_mode & 07777;
    QCOMPARE(::chmod(data.constData(), m_dataModeBefore | S_IXGRP), 0);
    const QString prefix = ov::test::boxRoot().prefix();
    QString folder = QFileInfo(m_client).absolutePath();
    // Walks upwards one folder at a time. For a client in prefix/a/b it opens b, then a, then the
    // prefix itself, where it stops; the folders above the box are left alone.
    while (folder.startsWith(prefix)) {
        const QFile::Permissions before = QFile::permissions(folder);
        // Saved before the change, so that cleanup() has the old mode even if a check further on
        // ends the walk early.
        m_openedFolders.append({folder, before});
        QVERIFY(QFile::setPermissions(folder, before | QFile::ExeGroup | QFile::ExeOther));
        if (folder == prefix)
            break;
        folder = QFileInfo(folder).absolutePath();
    }
}

QProcess *TestDBusFileProxy::startUserContext(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(ov::test::helperPath(QStringLiteral("fake_usercontext")), arguments);
    // The helper prints "ready" when it can take calls. Reading that line here also takes it out
    // of the output, so later reads see only what the helper reports about calls. On failure the
    // local pointer still owns the process, and destroying it ends it.
    if (!process->waitForReadyRead(10000) || !process->readAllStandardOutput().startsWith("ready"))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

qint64 TestDBusFileProxy::startWaitingClient(const QString &method, const QStringList &arguments)
{
    // The client keeps running after its answer, which matters because the watchdog ties what it
    // started or watches to the life of the process that asked. Tests end that life by killing the
    // returned pid.
    const CallResult result = toolsclient::startWaiting(m_client, fileAccess, fileAccessInterface, method, arguments);
    m_lastAnswer = result.answer;
    return result.pid;
}

// Only a program inside the tools folder that is also started as a service expects to be served.
// The remaining rows miss the place, the way of starting or both; the last two are started as a
// service and still refused, because the file that runs lies in the build folder.
void TestDBusFileProxy::onlyTheBoxProgramsAreServed_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("asService");
    QTest::addColumn<bool>("served");
    QTest::newRow("plain bus client") << QStringLiteral("outside") << false << false;
    QTest::newRow("tools program run by hand") << QStringLiteral("inside") << false << false;
    QTest::newRow("tools program with an injected library") << QStringLiteral("injected") << false << false;
    QTest::newRow("tools program started as a service") << QStringLiteral("inside") << true << true;
    QTest::newRow("build folder program started as a service") << QStringLiteral("outside") << true << false;
    QTest::newRow("link in the tools folder started as a service") << QStringLiteral("link") << true << false;
}

// Every tool request of the watchdog and every method of the door, from each
// kind of caller: only a program of the box that the box started is served.
void TestDBusFileProxy::onlyTheBoxProgramsAreServed()
{
    QFETCH(QString, client);
    QFETCH(bool, asService);
    QFETCH(bool, served);
    // The row "inside" needs no branch below: it keeps this default program and the plain
    // environment.
    QString program = m_client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (client == QLatin1String("outside")) {
        program = m_outside;
    } else if (client == QLatin1String("link")) {
        program = toolsVersionDir() + QStringLiteral("/ovLinked/ovLinked");
        QVERIFY(ov::test::makeInstalledFolder(ov::test::boxRoot().prefix(), QFileInfo(program).absolutePath()));
        // QFile::link() fails when the name is already taken, so a link left by an earlier run has
        // to go first.
        QFile::remove(program);
        // The path lies in the tools folder, but the kernel runs the file the link points to, so
        // the process's executable is the one in the build folder.
        QVERIFY(QFile::link(m_outside, program));
    } else if (client == QLatin1String("injected")) {
        environment.insert(QStringLiteral("LD_PRELOAD"), ov::test::helperPath(QStringLiteral("injected_library.so")));
        // The sanitizer's runtime would otherwise refuse to come second.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS"))
                               + QStringLiteral(":verify_asan_link_order=0"));
        // Proves that the library really gets into the client. If the preload were ignored, this
        // row would test nothing more than a program run by hand.
        const ov::test::ProcessResult probe = ov::test::runProgram(m_client, {}, environment);
        QVERIFY2(probe.standardError.contains("injected library loaded"), probe.standardError.constData());
    }
    const QString rules = m_files.filePath(QStringLiteral("udev/served.rules"));
    // The file serves as evidence of a request that was carried out, so one left by an earlier row
    // must not be there.
    QFile::remove(rules);
    const QString watchdog = OverseerClient::interfaceName();
    const QString noop = writeScript(QStringLiteral("noop.sh"), QStringLiteral("exit 0"));
    // Each entry holds the object path, the interface and the method, followed by the arguments.
    // The tool name "nope" and the name to kill belong to nothing the test starts, so a served
    // call finds nothing to act on. The client puts its own pid in place of "{pid}", so the watch
    // request names the caller itself both times.
    const QVector<QStringList> requests{
        {QStringLiteral("/"), watchdog, QStringLiteral("startTool"), QStringLiteral("s:nope")},
        {QStringLiteral("/"), watchdog, QStringLiteral("stopTool"), QStringLiteral("s:nope")},
        {QStringLiteral("/"), watchdog, QStringLiteral("restartTool"), QStringLiteral("s:nope")},
        {QStringLiteral("/"), watchdog, QStringLiteral("inhibitChecking"), QStringLiteral("s:nope"),
         QStringLiteral("b:true")},
        {QStringLiteral("/"), watchdog, QStringLiteral("inhibitCheckingSync"), QStringLiteral("s:nope"),
         QStringLiteral("b:true")},
        {QStringLiteral("/"), watchdog, QStringLiteral("stopToolSync"), QStringLiteral("s:nope")},
        {QStringLiteral("/"), watchdog, QStringLiteral("restartToolSync"), QStringLiteral("s:nope")},
        {fileAccess, fileAccessInterface, QStringLiteral("requestPriviledgedExecute"), QStringLiteral("s:") + noop,
         QStringLiteral("as:"), QStringLiteral("b:false")},
        QStringList{fileAccess, fileAccessInterface, QStringLiteral("requestAdvancedExecute")}
            + keepAliveRequest(noop).replaceInStrings(QStringLiteral("b:true"), QStringLiteral("b:false")),
        {fileAccess, fileAccessInterface, QStringLiteral("requestPriviledgedKillByName"),
         QStringLiteral("s:ovNoSuchTool")},
        {fileAccess, fileAccessInterface, QStringLiteral("requestWriteUdevRulesFile"), QStringLiteral("s:served.rules"),
         QStringLiteral("s:") + deviceRule(QStringLiteral("ttyS0"))},
        {fileAccess, fileAccessInterface, QStringLiteral("requestWatchProcess"), QStringLiteral("i:{pid}"),
         QStringLiteral("i:{pid}")},
        {fileAccess, fileAccessInterface, QStringLiteral("performBoxreset")},
    };
    QList<qint64> callers;
    for (const QStringList &request : requests) {
        // A new client process is started for each request, so its pid ties a line of the
        // watchdog's log to exactly this method.
        const CallResult result =
            toolsclient::call(program, request.at(0), request.at(1), request.at(2), request.mid(3),
                              asService ? toolsclient::Start::AsService : toolsclient::Start::ByHand, {}, environment);
        // A refused caller also gets a normal reply and not a bus error. An error here would mean
        // the request never reached its method, for instance through a wrong argument list.
        QVERIFY2(result.pid > 0 && result.answer.startsWith(QLatin1String("reply")),
                 qPrintable(request.at(2) + QLatin1Char(' ') + result.answer));
        // Only these three are compared, as their answer is true for a served caller and false for
        // a refused one. It would not work for all methods: performBoxreset answers false even to
        // a caller that is served.
        if (request.at(2) == QLatin1String("inhibitCheckingSync")
            || request.at(2) == QLatin1String("requestWatchProcess")
            || request.at(2) == QLatin1String("requestWriteUdevRulesFile"))
            QCOMPARE(result.answer, served ? QStringLiteral("reply true") : QStringLiteral("reply false"));
        // Checked after each single request, so that a method without the caller check is named in
        // the failure.
        if (!served)
            QVERIFY2(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(result.pid)),
                     qPrintable(request.at(2)));
        callers.append(result.pid);
    }
    // The answers alone could be right while the work was done anyway, so the written file is
    // checked in both directions.
    QCOMPARE(QFile::exists(rules), served);
    if (served) {
        // A refused call after them: its refusal is logged after anything
        // the earlier calls caused.
        const CallResult marker = toolsclient::call(m_outside, fileAccess, fileAccessInterface,
                                                    QStringLiteral("performBoxreset"), {}, toolsclient::Start::ByHand);
        QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(marker.pid)));
        for (const qint64 pid : qAsConst(callers))
            QCOMPARE(m_watchdog->count(QStringLiteral("Cannot grant pid %1 privileges").arg(pid)), 0);
    }
}

// Both rows run as a user other than the watchdog's. They differ only in the group, which decides
// whether the client can get to the bus socket in the data root.
void TestDBusFileProxy::otherUsersAreRefused_data()
{
    QTest::addColumn<bool>("inToolsGroup");
    QTest::newRow("another uid in the tools' group") << true;
    QTest::newRow("a uid outside the group") << false;
}

// The very client the watchdog serves, started by the service layer as
// another user: in the tools' group it reaches the bus and is refused;
// outside it reaches no bus.
void TestDBusFileProxy::otherUsersAreRefused()
{
    QFETCH(bool, inToolsGroup);
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");
    // Without the search right the other user could not even start the client, and the row would
    // never reach the watchdog's own decision.
    openBoxToOtherUsers();
    const QString rules = m_files.filePath(QStringLiteral("udev/other.rules"));
    // The uid and gid commonly given to the account nobody. In the second row it is used for both,
    // so the client has no right from the tools' group.
    const unsigned nobody = 65534;
    const CallResult run = toolsclient::call(
        m_client, fileAccess, fileAccessInterface, QStringLiteral("requestWriteUdevRulesFile"),
        {QStringLiteral("s:other.rules"), QStringLiteral("s:") + deviceRule(QStringLiteral("ttyS0"))},
        toolsclient::Start::AsService, asUser(nobody, inToolsGroup ? toolsaccount::groupId() : nobody));
    // Holds for both rows, whether the request was refused or never arrived.
    QVERIFY(!QFile::exists(rules));
    if (inToolsGroup) {
        QCOMPARE(run.answer, QStringLiteral("reply false"));
        QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(run.pid)));
    } else {
        // No pid is looked for in the log here: the error comes from the client's side, since the
        // watchdog never saw the call.
        QVERIFY2(run.answer.startsWith(QLatin1String("error")), qPrintable(run.answer));
    }
}

// Sends the same stop request from both copies of the client. The refused call comes first,
// because the tool must still be running for the second one to have something to stop.
void TestDBusFileProxy::synchronousStopRefusesOutsideCallers()
{
    QVERIFY(faketools::install(QStringLiteral("ovServer")));
    QVERIFY(ServiceInstance(nullptr, QStringLiteral("ovServer"), {}, {}, 0, {}, true).start());
    // The tool counts as running only once it is seen on the bus, which comes some time after its
    // process starts.
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovServer")), 10000);
    const qint64 pid = faketools::pid(QStringLiteral("ovServer"));
    const CallResult outside = call(m_outside, QStringLiteral("/"), OverseerClient::interfaceName(),
                                    QStringLiteral("stopToolSync"), {QStringLiteral("s:ovServer")});
    QCOMPARE(outside.answer, QStringLiteral("reply false"));
    // Comparing the pid and not only whether the tool runs also notices a tool that was stopped
    // and started again.
    QCOMPARE(faketools::pid(QStringLiteral("ovServer")), pid);
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(outside.pid)));
    const CallResult inside = call(m_client, QStringLiteral("/"), OverseerClient::interfaceName(),
                                   QStringLiteral("stopToolSync"), {QStringLiteral("s:ovServer")});
    QCOMPARE(inside.answer, QStringLiteral("reply true"));
    // Checked at once without waiting: the synchronous request answers after the stop, so the tool
    // must be gone by the time the reply is here.
    QCOMPARE(faketools::pid(QStringLiteral("ovServer")), 0);
}

// The strings are keys that the test body turns into a path, arguments and a caller. The first
// four are turned down for the program's place or rights, the last four for not fitting a rule of
// the list.
void TestDBusFileProxy::privilegedExecuteRunsOnlyTrustedPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("parent segments") << QStringLiteral("parent");
    QTest::newRow("link to a system program") << QStringLiteral("link");
    QTest::newRow("group-writable") << QStringLiteral("writable");
    QTest::newRow("data root") << QStringLiteral("data");
    QTest::newRow("a program off the list") << QStringLiteral("unlisted");
    QTest::newRow("the launcher with a tool folder") << QStringLiteral("launcher");
    QTest::newRow("an argument off its form") << QStringLiteral("argument");
    QTest::newRow("a listed program for another caller") << QStringLiteral("caller");
}

void TestDBusFileProxy::privilegedExecuteRunsOnlyTrustedPrograms()
{
    QFETCH(QString, program);
    const QString root = ov::test::boxRoot().installRoot();
    QString path;
    if (program == QLatin1String("parent")) {
        // The text starts with the install root, yet the two parent steps leave it: the first
        // undoes "tools", the second leaves the root itself. A plain comparison of the beginning
        // of the path would let it pass.
        path = root + QStringLiteral("/tools/../../bin/sh");
    } else if (program == QLatin1String("link")) {
        // Here the path itself has no parent steps and lies in the install root; only following
        // the link shows that the program is the system's shell.
        path = root + QStringLiteral("/sh");
        QFile::remove(path);
        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), path));
    } else if (program == QLatin1String("writable")) {
        // Placed in the same folder as the scripts that may run, so that its mode is the only
        // thing that sets it apart in its place: 0775 instead of 0755.
        path = writeScript(QStringLiteral("writable.sh"), QStringLiteral("exit 0"), true);
    } else if (program == QLatin1String("data")) {
        path = QString::fromStdString(paths::getDataDir()) + QStringLiteral("/run.sh");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    // Programs of the install root that the list does not name for this
    // request.
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("exit 0")};
    // All rows but the last use the client that the rules name.
    QString client = m_client;
    if (program == QLatin1String("unlisted")) {
        path = writeScript(QStringLiteral("unlisted.sh"), QStringLiteral("exit 0"));
    } else if (program == QLatin1String("launcher")) {
        path = toolsVersionDir() + QStringLiteral("/ovLauncher/ovLauncher");
        // The launcher's rule accepts any folder text after "-b", so the arguments below fit the
        // rule's patterns. What remains to refuse them is that the folder is the test's temporary
        // one, outside the tools.
        QVERIFY(toolsclient::copyExecutable(m_outside, path));
        arguments = QStringList{QStringLiteral("-b"), m_files.path(), QStringLiteral("-t"), QStringLiteral("run")};
    } else if (program == QLatin1String("argument") || program == QLatin1String("caller")) {
        path = writeScript(QStringLiteral("hello.sh"), QStringLiteral("exit 0"));
        // "12; id" begins with digits, so it would pass if the pattern [0-9]+ only had to match
        // somewhere. It is refused because the whole argument has to fit.
        arguments = program == QLatin1String("argument") ? QStringList{QStringLiteral("12; id")} : QStringList{};
        if (program == QLatin1String("caller")) {
            // A copy of the same client under another name. The program and its empty argument
            // list would be fine for ovClient, so only the caller's name is left to decide.
            client = toolsVersionDir() + QStringLiteral("/ovOther/ovOther");
            QVERIFY(toolsclient::copyExecutable(m_outside, client));
        }
    }
    const CallResult result =
        fileCall(QStringLiteral("requestPriviledgedExecute"),
                 {QStringLiteral("s:") + path, QStringLiteral("as:") + arguments.join(QLatin1Char('|')),
                  QStringLiteral("b:false")},
                 client);
    // -1 stands in the place of a pid and means that nothing was started.
    QCOMPARE(result.answer, QStringLiteral("reply -1"));
    // Separates the two reasons for a refusal. Checking the log text as well keeps a row from
    // passing because the program was turned down for the wrong reason.
    const bool offTheList = QStringList{QStringLiteral("unlisted"), QStringLiteral("launcher"),
                                        QStringLiteral("argument"), QStringLiteral("caller")}
                                .contains(program);
    QVERIFY(m_watchdog->waitForLog(offTheList ? QStringLiteral("Refusing to execute")
                                              : QStringLiteral("can only execute binaries within ov install root")));
}

void TestDBusFileProxy::privilegedProcessRunsInTheCacheAndEndsWithItsClient()
{
    // exec replaces the shell with sleep under the same pid, so the pid in the answer is the
    // process that has to end. Without it the shell would be killed and its sleep could live on.
    const QString script = writeScript(QStringLiteral("hello.sh"), QStringLiteral("echo \"hello from $(pwd)\"\nexec sleep 300"));
    const CallResult blocking = fileCall(QStringLiteral("requestPriviledgedExecute"),
                                         {QStringLiteral("s:") + script, QStringLiteral("as:"), QStringLiteral("b:true")});
    // The same script with the last flag set is answered with -1, although the call below shows
    // that the script itself may run.
    QCOMPARE(blocking.answer, QStringLiteral("reply -1"));

    const qint64 clientPid =
        startWaitingClient(QStringLiteral("requestPriviledgedExecute"),
                           {QStringLiteral("s:") + script, QStringLiteral("as:"), QStringLiteral("b:false")});
    // Takes the second word of the answer: "reply 4711" gives 4711. An error text gives 0 and a
    // refusal gives -1, and both fail the check that follows.
    const qint64 child = m_lastAnswer.section(QLatin1Char(' '), 1, 1).toLongLong();
    QVERIFY2(child > 0, qPrintable(m_lastAnswer));
    // Resolved to a path without links, to match the folder the script reports.
    const QString cache = QFileInfo(QString::fromStdString(paths::getCacheSubDir("ovOverseer"))).canonicalFilePath();
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("hello from ") + cache));
    // Without this check a child that had ended early for some other reason would look like one
    // ended by the watchdog.
    QVERIFY(SystemSpecific::isProcessRunning(static_cast<int>(child)));
    ::kill(static_cast<pid_t>(clientPid), SIGKILL);
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Killing process(es) of parent with pid %1 as it's not running anymore")
                                       .arg(clientPid)));
    // The log line announces the kill; the process may take a moment longer to disappear, hence
    // the repeated check.
    QTRY_VERIFY(!SystemSpecific::isProcessRunning(static_cast<int>(child)));
}

// The same request is sent twice and then once more with its two arguments swapped, so that both
// the reuse of an instance and the start of a new one are seen.
void TestDBusFileProxy::advancedExecuteKeepsOneInstancePerCommand()
{
    QProcess userContext;
    userContext.start(ov::test::helperPath(QStringLiteral("fake_usercontext")), QStringList{});
    // The helper must be up before the request, as the watchdog calls it to place the window.
    QVERIFY(userContext.waitForReadyRead(10000));
    const QString script = writeScript(QStringLiteral("stay.sh"), QStringLiteral("exec sleep 300"));
    const QStringList request{QStringLiteral("s:") + script, QStringLiteral("as:a|b"), QStringLiteral("b:true"),
                              QStringLiteral("b:false"), QStringLiteral("b:false"), QStringLiteral("i:0"),
                              QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"),
                              QStringLiteral("b:false")};
    const CallResult first = fileCall(QStringLiteral("requestAdvancedExecute"), request);
    const qint64 pid = first.answer.section(QLatin1Char(' '), 1, 1).toLongLong();
    QVERIFY2(pid > 0, qPrintable(first.answer));
    // Placed once it runs, without a rectangle: all -1.
    QByteArray placed;
    // The output is added up over the attempts because a line may arrive in pieces or in a
    // different read from the one that finds it.
    QTRY_VERIFY_WITH_TIMEOUT((placed += userContext.readAllStandardOutput()).contains("setMainWindowPosition"), 10000);
    QVERIFY(placed.contains("setMainWindowPosition " + QByteArray::number(pid) + " 1 0 -1 -1 -1 -1"));

    const CallResult again = fileCall(QStringLiteral("requestAdvancedExecute"), request);
    // An equal answer means an equal pid, so the second request was given the instance that
    // already ran.
    QCOMPARE(again.answer, first.answer);
    QStringList reordered = request;
    // The list "a|b" becomes "b|a". The same words in another order make another command and so
    // get a process of their own.
    reordered[1] = QStringLiteral("as:b|a");
    const CallResult other = fileCall(QStringLiteral("requestAdvancedExecute"), reordered);
    QVERIFY(other.answer != first.answer);
    // Neither request asked for keep-alive, so killing them here does not cause a restart.
    for (const QString &answer : {first.answer, other.answer})
        ::kill(static_cast<pid_t>(answer.section(QLatin1Char(' '), 1, 1).toLongLong()), SIGKILL);
    userContext.kill();
    userContext.waitForFinished();
}

// The script ends right after writing its line, so each start leaves one line in the log and then
// looks like a program that died.
void TestDBusFileProxy::keepAliveProgramIsRestartedTenTimes()
{
    const QString log = m_files.filePath(QStringLiteral("starts.log"));
    QFile::remove(log);
    const QString script = writeScript(QStringLiteral("once.sh"), QStringLiteral("echo started >> '%1'").arg(log));
    // The client stays: an instance whose client ended is not kept alive.
    (void)startWaitingClient(QStringLiteral("requestAdvancedExecute"), keepAliveRequest(script));
    QVERIFY2(m_lastAnswer.startsWith(QLatin1String("reply ")), qPrintable(m_lastAnswer));
    auto starts = [&log] {
        QFile file(log);
        // A log that does not exist yet counts as no starts, which is the normal state until the
        // first script has run.
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    // Eleven is the first start plus ten restarts. With a start grace of 1000 ms between them the
    // ten take about ten seconds, well inside the limit of thirty.
    QTRY_COMPARE_WITH_TIMEOUT(starts(), 11, 30000);
    // Twice the start grace, so a twelfth start would have shown up by the time the lines are
    // counted again.
    QTest::qWait(2000);
    QCOMPARE(starts(), 11);
}

// Follows one program through ten deaths, a quiet time that resets the count, and one more death
// after it.
void TestDBusFileProxy::restartCountIsResetAndEachStartPlaced()
{
    QProcess *userContext = startUserContext();
    QVERIFY(userContext);
    const QString log = m_files.filePath(QStringLiteral("pids.log"));
    // The script counts the lines of this file to decide whether to stay, so old lines would
    // shorten the series.
    QFile::remove(log);
    // Dies after a moment ten times, then stays: the ten restarts are used up
    // when it finally runs.
    const QString script = writeScript(
        QStringLiteral("tenfold.sh"),
        QStringLiteral("n=$(cat '%1' 2>/dev/null | wc -l)\necho $$ >> '%1'\n"
                       "if [ \"$n\" -lt 10 ]; then sleep 0.3; exit 0; fi\nexec sleep 300")
            .arg(log));
    (void)startWaitingClient(QStringLiteral("requestAdvancedExecute"), keepAliveRequest(script));
    QVERIFY2(m_lastAnswer.startsWith(QLatin1String("reply ")), qPrintable(m_lastAnswer));
    // The script reads the number of earlier lines and adds its own pid before deciding. Starts
    // one to ten read 0 to 9 and end; the eleventh reads 10 and stays. As exec keeps the pid, the
    // last line is always the pid of the process then running as sleep.
    auto pids = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList{};
    };
    QByteArray placed;
    // Looks for the full call with the pid in it, so a placement of an earlier start does not
    // count for a later one.
    auto placedFor = [&](const QString &pid) {
        placed += userContext->readAllStandardOutput();
        return placed.contains("setMainWindowPosition " + pid.toLatin1() + " 0 0 -1 -1 -1 -1");
    };
    // The last of the eleven is the process that stays, which is why its pid may be taken from the
    // end of the list once this holds.
    QTRY_COMPARE_WITH_TIMEOUT(pids().size(), 11, 40000);
    const QString lastPid = pids().constLast();
    QTRY_VERIFY_WITH_TIMEOUT(placedFor(lastPid), 10000);
    // Quiet for the reset time: the count starts again, so one more death
    // is restarted although ten restarts were used.
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Restart count of %1 reset").arg(script), 20000));
    ::kill(static_cast<pid_t>(lastPid.toLongLong()), SIGKILL);
    // The twelfth start reads 11 earlier lines, so this one stays as well and can be placed.
    QTRY_COMPARE_WITH_TIMEOUT(pids().size(), 12, 10000);
    // Placement belongs to each start.
    QTRY_VERIFY_WITH_TIMEOUT(placedFor(pids().constLast()), 10000);
    ::kill(static_cast<pid_t>(pids().constLast().toLongLong()), SIGKILL);
}

void TestDBusFileProxy::placementRetriedAfterAnEmptyErrorReply()
{
    // Two answers without any text, as a lost connection gives: tried again
    // at the next checks until the session program answers.
    QProcess *userContext = startUserContext({QStringLiteral("fail"), QStringLiteral("2")});
    QVERIFY(userContext);
    const QString script = writeScript(QStringLiteral("placed.sh"), QStringLiteral("exec sleep 300"));
    const CallResult result = fileCall(QStringLiteral("requestAdvancedExecute"),
                                       {QStringLiteral("s:") + script, QStringLiteral("as:"), QStringLiteral("b:true"),
                                        QStringLiteral("b:false"), QStringLiteral("b:true"), QStringLiteral("i:0"),
                                        QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"),
                                        QStringLiteral("b:false")});
    // Kept as text because it is compared with the helper's output and only turned into a number
    // for the checks and the kill.
    const QByteArray pid = result.answer.section(QLatin1Char(' '), 1, 1).toLatin1();
    QVERIFY2(pid.toLongLong() > 0, qPrintable(result.answer));
    // The second failed call is the retry; the third would be placed, unless
    // the loaded machine misses the 100 ms reply time (a time-out has a text
    // and ends the attempts like any error with one).
    QByteArray output;
    QTRY_COMPARE_WITH_TIMEOUT((output += userContext->readAllStandardOutput()).count("failed setMainWindowPosition " + pid),
                              2, 10000);
    // The log is awaited until this line has come twice, once for each failed attempt. A watchdog
    // that gave up after the first empty error would log it only once.
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Received error reply from ovUserContext: "), 10000, 2));
    ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
}

// Puts fifty short-lived programs under keep-alive at the same time and checks that none is
// restarted too rarely or too often, and that the watchdog still answers meanwhile.
void TestDBusFileProxy::manyKeepAliveProgramsDyingAtOnce()
{
    const QString log = m_files.filePath(QStringLiteral("many.log"));
    QFile::remove(log);
    const QString script = writeScript(QStringLiteral("brief.sh"), QStringLiteral("echo \"$1\" >> '%1'").arg(log));
    // One client asks for fifty programs (they differ by their argument) and
    // stays, so that they are kept alive.
    QStringList request = keepAliveRequest(script);
    // The client fills in a running number for "{n}". Each request thus differs in its argument
    // and gets its own instance, and the script writes that number as its line in the log.
    request[1] = QStringLiteral("as:{n}");
    // One client process sends all fifty requests, so all fifty programs hang on the same living
    // parent. The last number makes the call wait for as many answers.
    const CallResult last = toolsclient::startWaiting(m_client, fileAccess, fileAccessInterface,
                                                      QStringLiteral("requestAdvancedExecute"), request,
                                                      {QStringLiteral("repeat=50")}, 50);
    QVERIFY2(last.answer.startsWith(QLatin1String("reply ")), qPrintable(last.answer));
    // Gives the number of starts for each program, found by counting equal lines. A program that
    // has not written yet is missing from the map, which is why its size is checked as well.
    const auto startsPerProgram = [&log] {
        QMap<QString, int> starts;
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    ++starts[QString::fromLatin1(line)];
        return starts;
    };
    // While they die and are restarted the watchdog keeps answering.
    for (int call = 0; call < 3; ++call)
        QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"),
                          {QStringLiteral("s:load.rules"),
                           QStringLiteral("s:") + deviceRule(QStringLiteral("ttyS%1").arg(call))})
                     .answer,
                 QStringLiteral("reply true"));
    const auto allUsedUp = [&] {
        const QMap<QString, int> starts = startsPerProgram();
        // At least eleven and not exactly eleven: a program started too often should not hold up
        // this wait but be reported by the check made for it.
        return starts.size() == 50
            && std::all_of(starts.cbegin(), starts.cend(), [](int count) { return count >= 11; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allUsedUp(), 90000);
    // Used up: none is started a twelfth time (one would come a start grace
    // after its eleventh start), and the ended instances are dropped safely.
    const auto anyStartedTooOften = [&] {
        const QMap<QString, int> starts = startsPerProgram();
        return std::any_of(starts.cbegin(), starts.cend(), [](int count) { return count > 11; });
    };
    // qWaitFor() returns true as soon as the condition holds, so the negated form requires that it
    // stays false for the full 2.5 seconds, longer than the start grace of one second.
    QVERIFY(!QTest::qWaitFor(anyStartedTooOften, 2500));
    QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"),
                      {QStringLiteral("s:load.rules"), QStringLiteral("s:") + deviceRule(QStringLiteral("ttyS9"))})
                 .answer,
             QStringLiteral("reply true"));
    // Also shows that the requests above wrote the file. It has to go because udevRulesFile()
    // later expects the shared folder to hold no files.
    QVERIFY(QFile::remove(m_files.filePath(QStringLiteral("udev/load.rules"))));
    QVERIFY(m_watchdog->isRunning());
    // Fifty programs with ten restarts each make 500.
    QCOMPARE(m_watchdog->count(QStringLiteral("Restarting dead process")), 500);
}

// Uses keep-alive on purpose: when the client ends, the watchdog has to end the program and must
// not take its death for one that calls for a restart.
void TestDBusFileProxy::advancedProcessEndsWithItsClient()
{
    const QString script = writeScript(QStringLiteral("kept.sh"), QStringLiteral("exec sleep 300"));
    const qint64 clientPid = startWaitingClient(
        QStringLiteral("requestAdvancedExecute"),
        {QStringLiteral("s:") + script, QStringLiteral("as:"), QStringLiteral("b:false"), QStringLiteral("b:true"),
         QStringLiteral("b:false"), QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"),
         QStringLiteral("i:0"), QStringLiteral("b:false")});
    const qint64 child = m_lastAnswer.section(QLatin1Char(' '), 1, 1).toLongLong();
    QVERIFY2(child > 0, qPrintable(m_lastAnswer));
    // Makes sure there is a running process to end before its client is killed.
    QTRY_VERIFY(SystemSpecific::isProcessRunning(static_cast<int>(child)));
    ::kill(static_cast<pid_t>(clientPid), SIGKILL);
    QVERIFY(m_watchdog->waitForLog(
        QStringLiteral("Killing process of parent with pid %1 as it's not running anymore").arg(clientPid)));
    QTRY_VERIFY(!SystemSpecific::isProcessRunning(static_cast<int>(child)));
    // Longer than the advanced check of 300 ms and the start grace of 1000 ms together, so a
    // restart would have been logged by now.
    QTest::qWait(1500);
    QCOMPARE(m_watchdog->count(QStringLiteral("Restarting dead process")), 0);
}

// The program column holds the word "outside", a bare script name or an absolute path, and the
// test body treats the three differently. The parts in braces are filled in there as well, once
// the folders exist.
void TestDBusFileProxy::runAsRootOnlyForListedRequests_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withRights");
    const QString launcher = toolsVersionDir() + QStringLiteral("/ovLauncher/ovLauncher");
    QTest::newRow("a program outside the install root") << QStringLiteral("outside") << QStringList() << false;
    QTest::newRow("a listed program") << QStringLiteral("hello.sh") << QStringList() << true;
    // stays.sh lies in the same folder as hello.sh and has the same rights, so the missing rule is
    // the only difference between the two rows.
    QTest::newRow("a program of the install root off the list") << QStringLiteral("stays.sh") << QStringList() << false;
    QTest::newRow("the launcher with a folder outside the tools")
        << launcher
        << QStringList{QStringLiteral("-b"), QStringLiteral("{outside}"), QStringLiteral("-t"),
                       QStringLiteral("outside.sh")}
        << false;
    QTest::newRow("the launcher with a folder of the tools")
        << launcher
        << QStringList{QStringLiteral("-b"), QStringLiteral("{helpers}"), QStringLiteral("-t"),
                       QStringLiteral("hello.sh")}
        << true;
}

// Advanced execute runs with the watchdog's rights only what privileged
// execute would run for the caller (the listed programs and argument forms;
// the launcher's tool folder inside the tools however loose its form), and
// anything else in the user's session, which is another user's here when run
// as root.
void TestDBusFileProxy::runAsRootOnlyForListedRequests()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, withRights);
    // Without root the watchdog and the session have the same user, so the uid proves nothing. In
    // that case the log line checked further down is what tells the two ways of starting apart.
    const bool root = ::geteuid() == 0;
    if (root) {
        openBoxToOtherUsers();
        // Makes the session belong to a user other than the watchdog's, so that the uid of the new
        // process shows on whose behalf it runs.
        writeSeat(65534);
    }
    // What the launcher finds of the framework.
    for (const std::string &folder : {paths::getFrameworkBinDir("current"), paths::getFrameworkPluginsDir("current")})
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
    const QString outside = m_files.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QFile file(outside + QStringLiteral("/outside.sh"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexec sleep 300\n");
    file.close();
    ::chmod(QFile::encodeName(file.fileName()).constData(), 0755);
    // Writes the listed script and at the same time yields the folder that "{helpers}" stands for.
    const QString helpers =
        QFileInfo(writeScript(QStringLiteral("hello.sh"), QStringLiteral("exec sleep 300"))).absolutePath();
    (void)writeScript(QStringLiteral("stays.sh"), QStringLiteral("exec sleep 300"));
    // An absolute path means the launcher, which is copied into the tools from the program named
    // in OV_LAUNCHER_PROGRAM, so that variable has to be set for this test.
    if (program == QLatin1String("outside"))
        program = file.fileName();
    else if (!program.startsWith(QLatin1Char('/')))
        program = helpers + QLatin1Char('/') + program;
    else
        QVERIFY(toolsclient::copyExecutable(qEnvironmentVariable("OV_LAUNCHER_PROGRAM"), program));
    arguments.replaceInStrings(QStringLiteral("{outside}"), outside);
    arguments.replaceInStrings(QStringLiteral("{helpers}"), helpers);
    // The last argument is the wish to run with the watchdog's rights. It is set in all rows, so
    // only the rules decide which of them get it.
    const CallResult result = fileCall(
        QStringLiteral("requestAdvancedExecute"),
        {QStringLiteral("s:") + program, QStringLiteral("as:") + arguments.join(QLatin1Char('|')),
         QStringLiteral("b:false"), QStringLiteral("b:false"), QStringLiteral("b:false"), QStringLiteral("i:0"),
         QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("b:true")});
    const qint64 pid = result.answer.section(QLatin1Char(' '), 1, 1).toLongLong();
    // This line is expected in all rows: a request that is not on the list is still started, only
    // with other rights.
    QVERIFY2(m_watchdog->waitForLog(QStringLiteral("Starting process ") + program), qPrintable(result.answer));
    if (withRights) {
        QVERIFY2(pid > 0, qPrintable(result.answer));
        // The watchdog runs as the test's own user, so that user's uid is the one its rights give.
        QCOMPARE(procfs::processUserId(static_cast<pid_t>(pid)), static_cast<long>(::geteuid()));
    } else if (root) {
        // Never root: the session's user, or nothing once a start there failed.
        QVERIFY(procfs::processUserId(static_cast<pid_t>(pid)) != 0);
    }
    // The decision is logged before the start.
    QCOMPARE(m_watchdog->count(program
                               + QStringLiteral(" is not run with the watchdog's rights for ovClient: it "
                                                "runs in the user's session")),
             withRights ? 0 : 1);
    // The check matters for the kill itself: the pid 0 would reach the test's own process group,
    // and -1 every process the test may signal.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// In the first row the tools' user tries to pass its own process off as a service; in the second
// it goes for a real service that runs under its uid.
void TestDBusFileProxy::toolsUserIsRefused_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("its own process written as a service's run state") << QStringLiteral("forged run state");
    QTest::newRow("a debugger attached to a service of its user") << QStringLiteral("debugger");
}

// The tools' user (and group) without root: it neither writes its way in as a
// service nor attaches to a service that runs as it.
void TestDBusFileProxy::toolsUserIsRefused()
{
    QFETCH(QString, way);
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");
    const unsigned tools = 65534;
    const gid_t group = toolsaccount::groupId();
    const QStringList asTools{QStringLiteral("user=%1:%2").arg(tools).arg(group)};
    // The watchdog that init() started does not know the tools' user set below, so it is replaced
    // by one that does. cleanup() stops the new one in its place.
    m_watchdog->stop();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("ORVANTA_TOOLS_USER"), QStringLiteral("nobody"));
    m_watchdog = std::make_unique<WatchdogRun>(env);
    QVERIFY(m_watchdog->start());
    openBoxToOtherUsers();
    // The client fills in its own pid twice and thus asks to have itself watched, a request that a
    // served caller gets granted, as the second row shows.
    const QStringList watchItself{QStringLiteral("i:{pid}"), QStringLiteral("i:{pid}")};
    if (way == QLatin1String("forged run state")) {
        const servicemanager::ServiceStore records(ServiceHandlingSCM::recordFolder().toStdString());
        QVERIFY(records.ensureFolder());
        QVERIFY(faketools::install(QStringLiteral("ovPlayer2")));
        // The extra option has the client write the run state of ovPlayer2 for its own process
        // before it makes the call.
        const QStringList forging = asTools + QStringList{QStringLiteral("record=ovPlayer2")};
        const QString forged = ServiceHandlingSCM::recordFolder() + QStringLiteral("/ovPlayer2.pid");
        // The records' folder is root's: the tools' user cannot write a run state there ...
        const CallResult refused = toolsclient::call(m_client, fileAccess, fileAccessInterface,
                                                     QStringLiteral("requestWatchProcess"), watchItself,
                                                     toolsclient::Start::ByHand, forging);
        // The pid 0 shows that the client did not get as far as its call, because it could not
        // write the record.
        QCOMPARE(refused.pid, qint64(0));
        QVERIFY(!QFileInfo::exists(forged));
        // ... and where a box installed before still leaves it to the group
        // (until the next install closes it), a run state the tools' user wrote
        // makes its process no service.
        const auto closeAgain = qScopeGuard([&] {
            // Bound to the scope, so the folder is closed again even when one of the checks below
            // ends the test early. Otherwise the services of later tests would work with a folder
            // open to the group.
            QFile::remove(forged);
            records.closeFolder();
        });
        const QByteArray folder = QFile::encodeName(ServiceHandlingSCM::recordFolder());
        // Mode 02770 gives owner and group all rights and others none, and the setgid bit passes
        // the folder's group on to files made in it.
        QVERIFY(::chown(folder.constData(), 0, group) == 0 && ::chmod(folder.constData(), 02770) == 0);
        const CallResult run =
            toolsclient::call(m_client, fileAccess, fileAccessInterface, QStringLiteral("requestWatchProcess"),
                              watchItself, toolsclient::Start::ByHand, forging);
        QVERIFY2(run.pid > 0, qPrintable(run.answer));
        // Shows that the record was written this time and belongs to the tools' user. Only then
        // does the refused answer below say something about the watchdog and not about a failed
        // write.
        QVERIFY(QFileInfo(forged).ownerId() == tools);
        QCOMPARE(run.answer, QStringLiteral("reply false"));
        QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(run.pid)));
    } else {
        // A service of the tools' user, served as such ...
        const CallResult service = toolsclient::startWaiting(
            m_client, fileAccess, fileAccessInterface, QStringLiteral("requestWatchProcess"), watchItself, asTools);
        // The counterpart to the first row: the same user is served when the service layer really
        // started the process. The client stays, so there is something to attach to.
        QCOMPARE(service.answer, QStringLiteral("reply true"));
        QCOMPARE(procfs::processUserId(static_cast<pid_t>(service.pid)), static_cast<long>(tools));
        // ... to which another process of that user cannot attach.
        const ov::test::ProcessResult probe =
            ov::test::runProgramAs(tools, group, ov::test::helperPathForOtherUsers(QStringLiteral("attach_probe")),
                                   {QString::number(service.pid)});
        QVERIFY2(probe.standardOutput.startsWith("refused"), probe.standardOutput.constData());
        ::kill(static_cast<pid_t>(service.pid), SIGKILL);
    }
}

// Two copies of one program run under names of which the first is the beginning of the second. A
// match on the beginning of the name would end both.
void TestDBusFileProxy::killByExactName()
{
    const QString folder = m_files.filePath(QStringLiteral("kill"));
    QVERIFY(toolsclient::copyExecutable(ov::test::helperPath(QStringLiteral("watched_tool")), folder + QStringLiteral("/ovKillMe")));
    QVERIFY(toolsclient::copyExecutable(ov::test::helperPath(QStringLiteral("watched_tool")), folder + QStringLiteral("/ovKillMe2")));
    QProcess victim, other;
    victim.start(folder + QStringLiteral("/ovKillMe"), QStringList{});
    other.start(folder + QStringLiteral("/ovKillMe2"), QStringList{});
    QVERIFY(victim.waitForStarted() && other.waitForStarted());
    // Waits until the second copy can be found by its name, so that its survival is not just a
    // matter of not having been visible yet.
    QTRY_VERIFY(SystemSpecific::getPidOfTool(QStringLiteral("ovKillMe2")) > 0);
    QCOMPARE(fileCall(QStringLiteral("requestPriviledgedKillByName"), {QStringLiteral("s:")}).answer,
             QStringLiteral("reply false"));
    // No such folder is involved in the test: the victim runs from elsewhere and is still ended,
    // so only the last part of the given path counts.
    QCOMPARE(fileCall(QStringLiteral("requestPriviledgedKillByName"), {QStringLiteral("s:x/y/ovKillMe")}).answer,
             QStringLiteral("reply true"));
    QTRY_COMPARE(victim.state(), QProcess::NotRunning);
    // Checked after the victim has ended, when the kill has done its work.
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

// The names climb out of the folder, go into a folder below it, have another suffix, or are empty.
void TestDBusFileProxy::udevRulesFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../x.rules");
    QTest::newRow("folder") << QStringLiteral("a/b.rules");
    QTest::newRow("suffix") << QStringLiteral("x.conf");
    QTest::newRow("empty") << QString();
}

void TestDBusFileProxy::udevRulesFile()
{
    QFETCH(QString, name);
    const QString folder = m_files.filePath(QStringLiteral("udev"));
    // Taken one level above the udev folder, because that is where "../x.rules" would land if the
    // parent step were followed.
    const QStringList before = QDir(m_files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const CallResult result = fileCall(QStringLiteral("requestWriteUdevRulesFile"),
                                       {QStringLiteral("s:") + name, QStringLiteral("s:rule")});
    QCOMPARE(result.answer, QStringLiteral("reply false"));
    QCOMPARE(QDir(m_files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The folder must be empty and not merely unchanged, so tests that run before this one must
    // not leave a rules file in it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{});
}

// Sends the same rules twice and then different ones. The file must stay untouched the second time
// and be replaced the third time, with the answer true in all three cases.
void TestDBusFileProxy::udevRulesFileKeptOrReplaced()
{
    const QString path = m_files.filePath(QStringLiteral("udev/99-ov.rules"));
    QFile::remove(path);
    const QStringList request{QStringLiteral("s:99-ov.rules"),
                              QStringLiteral("s:") + deviceRule(QStringLiteral("ttyUSB0"))};
    QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"), request).answer, QStringLiteral("reply true"));
    struct stat first, second;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &first), 0);
    // Gives a second write a later time stamp. Without the pause both writes could fall into the
    // same tick of the file system's clock and look like one.
    QTest::qWait(20);
    QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"), request).answer, QStringLiteral("reply true"));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &second), 0);
    // A file replaced by a new one would have another inode, and one written in place another time
    // stamp, so the two checks together cover both ways of rewriting.
    QCOMPARE(second.st_ino, first.st_ino);
    QCOMPARE(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    const QString other = deviceRule(QStringLiteral("ttyUSB1"));
    QCOMPARE(
        fileCall(QStringLiteral("requestWriteUdevRulesFile"), {request.at(0), QStringLiteral("s:") + other}).answer,
        QStringLiteral("reply true"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared as a whole, so nothing of the earlier rule may remain beside the new one.
    QCOMPARE(QString::fromUtf8(file.readAll()), other);
}

// Most refused rows are made from the one good rule by a single replacement, so that each differs
// from an accepted rule in just the point its name states.
void TestDBusFileProxy::udevRulesOnlyHandDevicesToTheTools_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("written");
    const QString tools = deviceRule(QStringLiteral("ttyUSB[0-9]*"));
    // Cuts the group's name out of the rule: the first step takes what follows GROUP=", the second
    // what comes before the next quote. The rows below thus use the same name as deviceRule()
    // without looking it up again.
    const QString group = tools.section(QStringLiteral("GROUP=\""), 1).section(QLatin1Char('"'), 0, 0);
    QTest::newRow("serial line") << tools << true;
    QTest::newRow("DDC/CI bus with a comment")
        << QStringLiteral("# displays\nSUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", GROUP=\"%1\", MODE=\"0660\"\n")
               .arg(group)
        << true;
    QTest::newRow("by vendor with a link")
        << QStringLiteral("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", SYMLINK+=\"ovserial\", GROUP=\"%1\"\n")
               .arg(group)
        << true;
    // replace() changes the string it is called on, so the rows work on a copy and leave the good
    // rule for the next one.
    QTest::newRow("a command") << QString(tools).replace(QStringLiteral("MODE=\"0660\""),
                                                         QStringLiteral("RUN+=\"/bin/sh -c id\""))
                               << false;
    QTest::newRow("a program match") << QString(tools).replace(QStringLiteral("KERNEL=="), QStringLiteral("PROGRAM=="))
                                     << false;
    QTest::newRow("an import")
        << QStringLiteral("SUBSYSTEM==\"tty\", IMPORT{program}=\"/bin/id\", GROUP=\"%1\"\n").arg(group) << false;
    QTest::newRow("open to everyone") << QString(tools).replace(QStringLiteral("0660"), QStringLiteral("0666"))
                                      << false;
    // The closing quote is not part of the replaced text and stays in place after "disk". The
    // owner row below replaces the quote too, because its new text brings its own.
    QTest::newRow("another group") << QString(tools).replace(QStringLiteral("GROUP=\"") + group,
                                                             QStringLiteral("GROUP=\"disk"))
                                   << false;
    QTest::newRow("an owner") << QString(tools).replace(QStringLiteral("GROUP=\"") + group + QLatin1Char('"'),
                                                        QStringLiteral("OWNER=\"nobody\""))
                              << false;
    // The quotes are part of the search text, so only the subsystem is changed and not the "tty"
    // at the start of the kernel pattern.
    QTest::newRow("a disk") << QString(tools).replace(QStringLiteral("\"tty\""), QStringLiteral("\"block\"")) << false;
    QTest::newRow("no subsystem") << QStringLiteral("KERNEL==\"sda\", GROUP=\"%1\", MODE=\"0660\"\n").arg(group)
                                  << false;
    QTest::newRow("a substitution") << QString(tools).replace(QStringLiteral("ttyUSB[0-9]*"), QStringLiteral("$env{X}"))
                                    << false;
    // The comment line ends in a backslash, so it is not clear from its first character alone
    // where the comment stops. The good rule that follows does not save the text: it is refused as
    // a whole.
    QTest::newRow("a comment that continues") << QStringLiteral("# x \\\nRUN+=\"/bin/id\"\n") + tools << false;
    // A comment alone hands no device to the tools, and the request is refused although it
    // contains nothing forbidden.
    QTest::newRow("no rule") << QStringLiteral("# nothing\n") << false;
}

void TestDBusFileProxy::udevRulesOnlyHandDevicesToTheTools()
{
    QFETCH(QString, rules);
    QFETCH(bool, written);
    const QString path = m_files.filePath(QStringLiteral("udev/90-form.rules"));
    // All rows write to the same name, so the file of an accepted row would make the next refused
    // one look as if it had been written.
    QFile::remove(path);
    const CallResult result = fileCall(QStringLiteral("requestWriteUdevRulesFile"),
                                       {QStringLiteral("s:90-form.rules"), QStringLiteral("s:") + rules});
    QCOMPARE(result.answer, written ? QStringLiteral("reply true") : QStringLiteral("reply false"));
    QCOMPARE(QFile::exists(path), written);
    if (!written)
        QVERIFY(m_watchdog->waitForLog(QStringLiteral("Refusing the udev rules for '90-form.rules'")));
}

// The columns hold words that the test body resolves to pids, since the process to be watched does
// not exist yet when the rows are made.
void TestDBusFileProxy::watchRefusals_data()
{
    QTest::addColumn<QString>("pid");
    QTest::addColumn<QString>("callerPid");
    QTest::newRow("pid 0") << QStringLiteral("0") << QStringLiteral("self");
    QTest::newRow("caller 0") << QStringLiteral("child") << QStringLiteral("0");
    QTest::newRow("caller is not the sender") << QStringLiteral("child") << QStringLiteral("other");
}

void TestDBusFileProxy::watchRefusals()
{
    QFETCH(QString, pid);
    QFETCH(QString, callerPid);
    // "self": the client's own pid.
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted());
    // "child" and "other" both become the pid of the sleep process, "self" becomes the marker the
    // client fills in, and "0" is passed on as it is. In the last row both arguments are therefore
    // the sleep's pid, and the stated caller is not the process that sends the request.
    const auto value = [&child](const QString &row) {
        if (row == QLatin1String("child") || row == QLatin1String("other"))
            return QString::number(child.processId());
        return row == QLatin1String("self") ? QStringLiteral("{pid}") : row;
    };
    const CallResult run = fileCall(QStringLiteral("requestWatchProcess"),
                                    {QStringLiteral("i:") + value(pid), QStringLiteral("i:") + value(callerPid)});
    QCOMPARE(run.answer, QStringLiteral("reply false"));
    child.kill();
    child.waitForFinished();
}

// The caller is the same in both rows; only the owner of the process to be watched changes.
void TestDBusFileProxy::watchOfAnotherUsersProcess_data()
{
    QTest::addColumn<bool>("ownProcess");
    QTest::addColumn<QString>("answer");
    QTest::newRow("its own process") << true << QStringLiteral("reply true");
    QTest::newRow("a process of root") << false << QStringLiteral("reply false");
}

// A caller that is not root (the session's user here) may have only its own
// processes watched.
void TestDBusFileProxy::watchOfAnotherUsersProcess()
{
    QFETCH(bool, ownProcess);
    QFETCH(QString, answer);
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");
    const unsigned nobody = 65534;
    openBoxToOtherUsers();
    // Makes the client's user the user of the active session, so that it is served at all and the
    // answer depends on the process it names.
    writeSeat(nobody);
    QProcess child;
    if (ownProcess)
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), QStringLiteral("sleep"),
                                                QStringLiteral("300")});
    else
        child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted());
    // setpriv changes the user first and then becomes sleep, so only the new name shows that the
    // process already belongs to the other user. Asking earlier could find it still owned by root.
    QTRY_COMPARE(procfs::processExecutableName(static_cast<pid_t>(child.processId())), std::string("sleep"));
    const CallResult run = toolsclient::call(m_client, fileAccess, fileAccessInterface,
                                             QStringLiteral("requestWatchProcess"),
                                             {QStringLiteral("i:%1").arg(child.processId()), QStringLiteral("i:{pid}")},
                                             toolsclient::Start::AsService, asUser(nobody, toolsaccount::groupId()));
    QCOMPARE(run.answer, answer);
    child.kill();
    child.waitForFinished();
}

// Two processes are watched, each for a client of its own. One is still running when its client
// dies and must be ended; the other has ended before and must not be touched.
void TestDBusFileProxy::watchedChildEndsWithItsParent()
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted() && gone.waitForStarted());
    const qint64 parentPid =
        startWaitingClient(QStringLiteral("requestWatchProcess"),
                           {QStringLiteral("i:%1").arg(child.processId()), QStringLiteral("i:{pid}")});
    QCOMPARE(m_lastAnswer, QStringLiteral("reply true"));
    const qint64 parent2Pid =
        startWaitingClient(QStringLiteral("requestWatchProcess"),
                           {QStringLiteral("i:%1").arg(gone.processId()), QStringLiteral("i:{pid}")});
    QCOMPARE(m_lastAnswer, QStringLiteral("reply true"));
    // Kept now because processId() no longer gives the pid once the process has ended.
    const qint64 childPid = child.processId();
    const qint64 gonePid = gone.processId();
    // A watched process that ended by itself is forgotten.
    gone.kill();
    // Collects the ended process, so that its pid is free and it does not linger as a zombie that
    // still looks like a process.
    gone.waitForFinished();
    // The process check runs every 300 ms, so at least two of them pass and notice the end before
    // the clients are killed.
    QTest::qWait(800);
    ::kill(static_cast<pid_t>(parent2Pid), SIGKILL);
    ::kill(static_cast<pid_t>(parentPid), SIGKILL);
    QVERIFY(m_watchdog->waitForLog(
        QStringLiteral("Killing process with pid %1 of dead parent pid %2").arg(childPid).arg(parentPid)));
    QTRY_COMPARE(child.state(), QProcess::NotRunning);
    // The space after the pid keeps 123 from also matching 1234. A kill here could hit an
    // unrelated process that was given the freed pid.
    QCOMPARE(m_watchdog->count(QStringLiteral("Killing process with pid %1 ").arg(gonePid)), 0);
}

// Compares two programs at the watchdog's end: the privileged one goes down with it, while the
// advanced one, started without keep-alive, runs on.
void TestDBusFileProxy::quitEndsPrivilegedAndWatchedProcesses()
{
    const QString privileged = writeScript(QStringLiteral("long.sh"), QStringLiteral("exec sleep 300"));
    const QString advanced = writeScript(QStringLiteral("stays.sh"), QStringLiteral("exec sleep 301"));
    (void)startWaitingClient(QStringLiteral("requestPriviledgedExecute"),
                             {QStringLiteral("s:") + privileged, QStringLiteral("as:"), QStringLiteral("b:false")});
    const qint64 privilegedPid = m_lastAnswer.section(QLatin1Char(' '), 1, 1).toLongLong();
    // This client ends after its answer, unlike the privileged one's, and its program is still
    // running afterwards.
    const CallResult kept = fileCall(QStringLiteral("requestAdvancedExecute"),
                                     {QStringLiteral("s:") + advanced, QStringLiteral("as:"), QStringLiteral("b:false"),
                                      QStringLiteral("b:false"), QStringLiteral("b:false"), QStringLiteral("i:0"),
                                      QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"),
                                      QStringLiteral("b:true")});
    const qint64 advancedPid = kept.answer.section(QLatin1Char(' '), 1, 1).toLongLong();
    // Both pids must be real before the watchdog stops; a refused start would otherwise count as a
    // process that was ended.
    QVERIFY(privilegedPid > 0 && advancedPid > 0);
    QTRY_VERIFY(SystemSpecific::isProcessRunning(static_cast<int>(advancedPid)));
    // Stopped here and not left to cleanup(), because the test needs to look at the processes
    // after the watchdog has gone.
    QCOMPARE(m_watchdog->stop(), 0);
    QTRY_VERIFY(!SystemSpecific::isProcessRunning(static_cast<int>(privilegedPid)));
    QVERIFY(SystemSpecific::isProcessRunning(static_cast<int>(advancedPid)));
    ::kill(static_cast<pid_t>(advancedPid), SIGKILL);
}

void TestDBusFileProxy::boxResetIsRefusedHere()
{
    // The caller is one that is served, so the answer false does not come from the check of the
    // caller. The log line below shows that the request got through to the reset itself.
    QCOMPARE(fileCall(QStringLiteral("performBoxreset"), {}).answer, QStringLiteral("reply false"));
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Performing boxreset. Goodbye!")));
}

// The class with Q_OBJECT is defined in a source file and not in a header, so its generated code
// has to be included after it.
OV_TEST_MAIN(TestDBusFileProxy)
#include "tst_dbusfileproxy.moc"
