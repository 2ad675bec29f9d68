#include "overseer/dbusfileproxy.h"
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "services/serviceinstance.h"
#include "system/processes.h"
#include "platform/procfs_linux.h"
#include "platform/toolsaccount.h"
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
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString fileAccess = QStringLiteral("/FileAccess");
const QString fileAccessInterface = QStringLiteral("com.orvanta.tools.ovOverseer.FileAccess");

QString toolsVersionDir()
{
    return QString::fromStdString(paths::getToolsDir()) + QStringLiteral("/11.3.2");
}

// A shell script inside the install root, not writable by others than its
// owner unless asked.
QString writeScript(const QString &name, const QString &body, bool groupWritable = false)
{
    const QString path = toolsVersionDir() + QStringLiteral("/ovHelpers/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), groupWritable ? 0775 : 0755);
    return path;
}

using CallResult = toolsclient::Result;

// An advanced-execute request for path with keep-alive and no window wishes.
QStringList keepAliveRequest(const QString &path)
{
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
    void runAsRootOnlyForTrustedPrograms();
    void killByExactName();
    void udevRulesFile_data();
    void udevRulesFile();
    void udevRulesFileKeptOrReplaced();
    void watchRefusals_data();
    void watchRefusals();
    void watchOfAnotherUsersProcess_data();
    void watchOfAnotherUsersProcess();
    void watchedChildEndsWithItsParent();
    void quitEndsPrivilegedAndWatchedProcesses();
    void boxResetIsRefusedHere();

private:
    QProcessEnvironment environment() const;
    CallResult fileCall(const QString &method, const QStringList &arguments, const QString &client = {});
    QProcess *startWaitingClient(const QString &method, const QStringList &arguments, qint64 *pid);
    QProcess *startUserContext(const QStringList &arguments = {});
    // Lets other users reach the client inside the box (the box root is a
    // private temporary folder); undone by cleanup().
    void openBoxToOtherUsers();
    void writeSeat(uid_t activeUid);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<WatchdogRun> m_watchdog;
    QTemporaryDir m_files;
    QString m_client;  // the bus client inside the tools folder
    QString m_outside; // the same program in the build folder
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QString m_lastAnswer;
    QList<QPair<QString, QFile::Permissions>> m_openedFolders;
};

void TestDBusFileProxy::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_outside = toolsclient::outsidePath();
    m_client = toolsclient::path();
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
}

void TestDBusFileProxy::init()
{
    m_watchdog = std::make_unique<WatchdogRun>(environment());
    QVERIFY(m_watchdog->start());
}

void TestDBusFileProxy::cleanup()
{
    for (auto &process : m_processes) {
        process->kill();
        process->waitForFinished();
    }
    m_processes.clear();
    for (const auto &folder : qAsConst(m_openedFolders))
        QFile::setPermissions(folder.first, folder.second);
    m_openedFolders.clear();
    writeSeat(::geteuid());
    if (m_watchdog)
        m_watchdog->stop();
    m_watchdog.reset();
    faketools::removeAll();
}

QProcessEnvironment TestDBusFileProxy::environment() const
{
    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nosrvc,nomisc,nowatson,nonet,nosyslog"));
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), m_files.filePath(QStringLiteral("logind")));
    env.insert(QStringLiteral("OV_TESTRUN_UDEV_DIR"), m_files.filePath(QStringLiteral("udev")));
    // Process check, advanced check, recheck, start grace, restart reset (ms).
    env.insert(QStringLiteral("OV_TESTRUN_FILEACCESS_MS"), QStringLiteral("300,300,100,1000,3000"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("dbus.fileproxy.debug=true"));
    return env;
}

CallResult TestDBusFileProxy::fileCall(const QString &method, const QStringList &arguments, const QString &client)
{
    return call(client.isEmpty() ? m_client : client, fileAccess, fileAccessInterface, method, arguments);
}

void TestDBusFileProxy::writeSeat(uid_t activeUid)
{
    QFile seat(m_files.filePath(QStringLiteral("logind/seats/seat0")));
    QVERIFY(seat.open(QIODevice::WriteOnly | QIODevice::Truncate));
    seat.write("ACTIVE=c1\nACTIVE_UID=" + QByteArray::number(activeUid) + "\n");
}

void TestDBusFileProxy::openBoxToOtherUsers()
{
    // Only the search right is added, from the box's folder down to the
    // client; the data root (with the bus socket) keeps its group-only mode.
    const QString prefix = ov::test::boxRoot().prefix();
    QString folder = QFileInfo(m_client).absolutePath();
    while (folder.startsWith(prefix)) {
        const QFile::Permissions before = QFile::permissions(folder);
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
    if (!process->waitForReadyRead(10000) || !process->readAllStandardOutput().startsWith("ready"))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QProcess *TestDBusFileProxy::startWaitingClient(const QString &method, const QStringList &arguments, qint64 *pid)
{
    auto process = std::make_unique<QProcess>();
    process->start(m_client, QStringList{fileAccess, fileAccessInterface, method} + arguments
                                 + QStringList{QStringLiteral("wait")});
    QProcess *raw = process.get();
    m_processes.push_back(std::move(process));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("reply") && !output.contains("error") && timer.elapsed() < 20000) {
        raw->waitForReadyRead(200);
        output += raw->readAllStandardOutput();
    }
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("pid "))
            *pid = line.mid(4).toLongLong();
    m_lastAnswer = QString::fromUtf8(output.mid(output.indexOf("reply")).trimmed());
    return raw;
}

void TestDBusFileProxy::onlyTheBoxProgramsAreServed_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("served");
    QTest::newRow("inside the tools folder") << QStringLiteral("inside") << true;
    QTest::newRow("build folder") << QStringLiteral("outside") << false;
    QTest::newRow("link inside the tools folder") << QStringLiteral("link") << false;
}

void TestDBusFileProxy::onlyTheBoxProgramsAreServed()
{
    QFETCH(QString, client);
    QFETCH(bool, served);
    QString program = m_client;
    if (client == QLatin1String("outside")) {
        program = m_outside;
    } else if (client == QLatin1String("link")) {
        program = toolsVersionDir() + QStringLiteral("/ovLinked/ovLinked");
        QDir().mkpath(QFileInfo(program).absolutePath());
        QFile::remove(program);
        QVERIFY(QFile::link(m_outside, program));
    }
    const QString rules = m_files.filePath(QStringLiteral("udev/served.rules"));
    QFile::remove(rules);
    const CallResult result = fileCall(QStringLiteral("requestWriteUdevRulesFile"),
                                       {QStringLiteral("s:served.rules"), QStringLiteral("s:KERNEL==\"x\"\n")}, program);
    QCOMPARE(result.answer, served ? QStringLiteral("reply true") : QStringLiteral("reply false"));
    QCOMPARE(QFile::exists(rules), served);
    if (!served)
        QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(result.pid)));
}

void TestDBusFileProxy::otherUsersAreRefused_data()
{
    QTest::addColumn<bool>("inToolsGroup");
    QTest::newRow("another uid in the tools' group") << true;
    QTest::newRow("a uid outside the group") << false;
}

// The very client the watchdog serves, run as another user: in the tools'
// group it reaches the bus and is refused; outside it reaches no bus.
void TestDBusFileProxy::otherUsersAreRefused()
{
    QFETCH(bool, inToolsGroup);
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");
    openBoxToOtherUsers();
    const QString rules = m_files.filePath(QStringLiteral("udev/other.rules"));
    const unsigned nobody = 65534;
    const ov::test::ProcessResult run = ov::test::runProgramAs(
        nobody, inToolsGroup ? toolsaccount::groupId() : nobody, m_client,
        {fileAccess, fileAccessInterface, QStringLiteral("requestWriteUdevRulesFile"), QStringLiteral("s:other.rules"),
         QStringLiteral("s:KERNEL==\"x\"\n")},
        m_bus->environment());
    QVERIFY2(run.finished, run.standardError.constData());
    QVERIFY(!QFile::exists(rules));
    if (inToolsGroup) {
        QVERIFY2(run.standardOutput.contains("reply false"), run.standardOutput.constData());
        const qint64 pid = run.standardOutput.mid(4, run.standardOutput.indexOf('\n') - 4).toLongLong();
        QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(pid)));
    } else {
        QVERIFY2(!run.standardOutput.contains("reply"), run.standardOutput.constData());
        QVERIFY2(run.standardOutput.contains("error"), run.standardOutput.constData());
    }
}

void TestDBusFileProxy::synchronousStopRefusesOutsideCallers()
{
    QVERIFY(faketools::install(QStringLiteral("ovServer")));
    QVERIFY(ServiceInstance(nullptr, QStringLiteral("ovServer"), {}, {}, 0, {}, true).start());
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovServer")), 10000);
    const qint64 pid = faketools::pid(QStringLiteral("ovServer"));
    const CallResult outside = call(m_outside, QStringLiteral("/"), OverseerClient::interfaceName(),
                                    QStringLiteral("stopToolSync"), {QStringLiteral("s:ovServer")});
    QCOMPARE(outside.answer, QStringLiteral("reply false"));
    QCOMPARE(faketools::pid(QStringLiteral("ovServer")), pid);
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(outside.pid)));
    const CallResult inside = call(m_client, QStringLiteral("/"), OverseerClient::interfaceName(),
                                   QStringLiteral("stopToolSync"), {QStringLiteral("s:ovServer")});
    QCOMPARE(inside.answer, QStringLiteral("reply true"));
    QCOMPARE(faketools::pid(QStringLiteral("ovServer")), 0);
}

void TestDBusFileProxy::privilegedExecuteRunsOnlyTrustedPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("parent segments") << QStringLiteral("parent");
    QTest::newRow("link to a system program") << QStringLiteral("link");
    QTest::newRow("group-writable") << QStringLiteral("writable");
    QTest::newRow("data root") << QStringLiteral("data");
}

void TestDBusFileProxy::privilegedExecuteRunsOnlyTrustedPrograms()
{
    QFETCH(QString, program);
    const QString root = ov::test::boxRoot().installRoot();
    QString path;
    if (program == QLatin1String("parent")) {
        path = root + QStringLiteral("/tools/../../bin/sh");
    } else if (program == QLatin1String("link")) {
        path = root + QStringLiteral("/sh");
        QFile::remove(path);
        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), path));
    } else if (program == QLatin1String("writable")) {
        path = writeScript(QStringLiteral("writable.sh"), QStringLiteral("exit 0"), true);
    } else {
        path = QString::fromStdString(paths::getDataDir()) + QStringLiteral("/run.sh");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    const CallResult result = fileCall(QStringLiteral("requestPriviledgedExecute"),
                                       {QStringLiteral("s:") + path, QStringLiteral("as:-c|exit 0"),
                                        QStringLiteral("b:false")});
    QCOMPARE(result.answer, QStringLiteral("reply -1"));
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("can only execute binaries within ov install root")));
}

void TestDBusFileProxy::privilegedProcessRunsInTheCacheAndEndsWithItsClient()
{
    const QString script = writeScript(QStringLiteral("hello.sh"), QStringLiteral("echo \"hello from $(pwd)\"\nexec sleep 300"));
    const CallResult blocking = fileCall(QStringLiteral("requestPriviledgedExecute"),
                                         {QStringLiteral("s:") + script, QStringLiteral("as:"), QStringLiteral("b:true")});
    QCOMPARE(blocking.answer, QStringLiteral("reply -1"));

    qint64 clientPid = 0;
    QProcess *client = startWaitingClient(QStringLiteral("requestPriviledgedExecute"),
                                          {QStringLiteral("s:") + script, QStringLiteral("as:"), QStringLiteral("b:false")},
                                          &clientPid);
    const qint64 child = m_lastAnswer.section(QLatin1Char(' '), 1, 1).toLongLong();
    QVERIFY2(child > 0, qPrintable(m_lastAnswer));
    const QString cache = QFileInfo(QString::fromStdString(paths::getCacheSubDir("ovOverseer"))).canonicalFilePath();
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("hello from ") + cache));
    QVERIFY(SystemSpecific::isProcessRunning(static_cast<int>(child)));
    client->kill();
    client->waitForFinished();
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Killing process(es) of parent with pid %1 as it's not running anymore")
                                       .arg(clientPid)));
    QTRY_VERIFY(!SystemSpecific::isProcessRunning(static_cast<int>(child)));
}

void TestDBusFileProxy::advancedExecuteKeepsOneInstancePerCommand()
{
    QProcess userContext;
    userContext.start(ov::test::helperPath(QStringLiteral("fake_usercontext")), QStringList{});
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
    QTRY_VERIFY_WITH_TIMEOUT((placed += userContext.readAllStandardOutput()).contains("setMainWindowPosition"), 10000);
    QVERIFY(placed.contains("setMainWindowPosition " + QByteArray::number(pid) + " 1 0 -1 -1 -1 -1"));

    const CallResult again = fileCall(QStringLiteral("requestAdvancedExecute"), request);
    QCOMPARE(again.answer, first.answer);
    QStringList reordered = request;
    reordered[1] = QStringLiteral("as:b|a");
    const CallResult other = fileCall(QStringLiteral("requestAdvancedExecute"), reordered);
    QVERIFY(other.answer != first.answer);
    for (const QString &answer : {first.answer, other.answer})
        ::kill(static_cast<pid_t>(answer.section(QLatin1Char(' '), 1, 1).toLongLong()), SIGKILL);
    userContext.kill();
    userContext.waitForFinished();
}

void TestDBusFileProxy::keepAliveProgramIsRestartedTenTimes()
{
    const QString log = m_files.filePath(QStringLiteral("starts.log"));
    QFile::remove(log);
    const QString script = writeScript(QStringLiteral("once.sh"), QStringLiteral("echo started >> '%1'").arg(log));
    // The client stays: an instance whose client ended is not kept alive.
    qint64 clientPid = 0;
    startWaitingClient(QStringLiteral("requestAdvancedExecute"),
                       keepAliveRequest(script),
                       &clientPid);
    QVERIFY2(m_lastAnswer.startsWith(QLatin1String("reply ")), qPrintable(m_lastAnswer));
    auto starts = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(starts(), 11, 30000);
    QTest::qWait(2000);
    QCOMPARE(starts(), 11);
}

void TestDBusFileProxy::restartCountIsResetAndEachStartPlaced()
{
    QProcess *userContext = startUserContext();
    QVERIFY(userContext);
    const QString log = m_files.filePath(QStringLiteral("pids.log"));
    QFile::remove(log);
    // Dies after a moment ten times, then stays: the ten restarts are used up
    // when it finally runs.
    const QString script = writeScript(
        QStringLiteral("tenfold.sh"),
        QStringLiteral("n=$(cat '%1' 2>/dev/null | wc -l)\necho $$ >> '%1'\n"
                       "if [ \"$n\" -lt 10 ]; then sleep 0.3; exit 0; fi\nexec sleep 300")
            .arg(log));
    qint64 clientPid = 0;
    startWaitingClient(QStringLiteral("requestAdvancedExecute"),
                       keepAliveRequest(script),
                       &clientPid);
    QVERIFY2(m_lastAnswer.startsWith(QLatin1String("reply ")), qPrintable(m_lastAnswer));
    auto pids = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList{};
    };
    QByteArray placed;
    auto placedFor = [&](const QString &pid) {
        placed += userContext->readAllStandardOutput();
        return placed.contains("setMainWindowPosition " + pid.toLatin1() + " 0 0 -1 -1 -1 -1");
    };
    QTRY_COMPARE_WITH_TIMEOUT(pids().size(), 11, 40000);
    const QString lastPid = pids().constLast();
    QTRY_VERIFY_WITH_TIMEOUT(placedFor(lastPid), 10000);
    // Quiet for the reset time: the count starts again, so one more death
    // is restarted although ten restarts were used.
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Restart count of %1 reset").arg(script), 20000));
    ::kill(static_cast<pid_t>(lastPid.toLongLong()), SIGKILL);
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
    const QByteArray pid = result.answer.section(QLatin1Char(' '), 1, 1).toLatin1();
    QVERIFY2(pid.toLongLong() > 0, qPrintable(result.answer));
    // The second failed call is the retry; the third would be placed, unless
    // the loaded machine misses the 100 ms reply time (a time-out has a text
    // and ends the attempts like any error with one).
    QByteArray output;
    QTRY_COMPARE_WITH_TIMEOUT((output += userContext->readAllStandardOutput()).count("failed setMainWindowPosition " + pid),
                              2, 10000);
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Received error reply from ovUserContext: "), 10000, 2));
    ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
}

void TestDBusFileProxy::manyKeepAliveProgramsDyingAtOnce()
{
    const QString log = m_files.filePath(QStringLiteral("many.log"));
    QFile::remove(log);
    const QString script = writeScript(QStringLiteral("brief.sh"), QStringLiteral("echo \"$1\" >> '%1'").arg(log));
    // One client asks for fifty programs (they differ by their argument) and
    // stays, so that they are kept alive.
    QStringList request = keepAliveRequest(script);
    request[1] = QStringLiteral("as:{n}");
    auto client = std::make_unique<QProcess>();
    client->start(m_client, QStringList{QStringLiteral("repeat=50"), fileAccess, fileAccessInterface,
                                        QStringLiteral("requestAdvancedExecute")}
                                + request + QStringList{QStringLiteral("wait")});
    QByteArray answers;
    QTRY_COMPARE_WITH_TIMEOUT((answers += client->readAllStandardOutput()).count("reply "), 50, 60000);
    m_processes.push_back(std::move(client));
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
                          {QStringLiteral("s:load.rules"), QStringLiteral("s:%1\n").arg(call)})
                     .answer,
                 QStringLiteral("reply true"));
    const auto allUsedUp = [&] {
        const QMap<QString, int> starts = startsPerProgram();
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
    QVERIFY(!QTest::qWaitFor(anyStartedTooOften, 2500));
    QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"),
                      {QStringLiteral("s:load.rules"), QStringLiteral("s:done\n")})
                 .answer,
             QStringLiteral("reply true"));
    QVERIFY(QFile::remove(m_files.filePath(QStringLiteral("udev/load.rules"))));
    QVERIFY(m_watchdog->isRunning());
    QCOMPARE(m_watchdog->count(QStringLiteral("Restarting dead process")), 500);
}

void TestDBusFileProxy::advancedProcessEndsWithItsClient()
{
    const QString script = writeScript(QStringLiteral("kept.sh"), QStringLiteral("exec sleep 300"));
    qint64 clientPid = 0;
    QProcess *client = startWaitingClient(QStringLiteral("requestAdvancedExecute"),
                                          {QStringLiteral("s:") + script, QStringLiteral("as:"), QStringLiteral("b:false"),
                                           QStringLiteral("b:true"), QStringLiteral("b:false"), QStringLiteral("i:0"),
                                           QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"),
                                           QStringLiteral("b:false")},
                                          &clientPid);
    const qint64 child = m_lastAnswer.section(QLatin1Char(' '), 1, 1).toLongLong();
    QVERIFY2(child > 0, qPrintable(m_lastAnswer));
    QTRY_VERIFY(SystemSpecific::isProcessRunning(static_cast<int>(child)));
    client->kill();
    client->waitForFinished();
    QVERIFY(m_watchdog->waitForLog(
        QStringLiteral("Killing process of parent with pid %1 as it's not running anymore").arg(clientPid)));
    QTRY_VERIFY(!SystemSpecific::isProcessRunning(static_cast<int>(child)));
    QTest::qWait(1500);
    QCOMPARE(m_watchdog->count(QStringLiteral("Restarting dead process")), 0);
}

void TestDBusFileProxy::runAsRootOnlyForTrustedPrograms()
{
    const QString outsideScript = m_files.filePath(QStringLiteral("outside.sh"));
    QFile file(outsideScript);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexec sleep 300\n");
    file.close();
    ::chmod(QFile::encodeName(outsideScript).constData(), 0755);
    const CallResult result = fileCall(QStringLiteral("requestAdvancedExecute"),
                                       {QStringLiteral("s:") + outsideScript, QStringLiteral("as:"),
                                        QStringLiteral("b:false"), QStringLiteral("b:false"), QStringLiteral("b:false"),
                                        QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"),
                                        QStringLiteral("i:0"), QStringLiteral("b:true")});
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("is no program of the install root: it runs in the user's session")));
    const qint64 pid = result.answer.section(QLatin1Char(' '), 1, 1).toLongLong();
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void TestDBusFileProxy::killByExactName()
{
    const QString folder = m_files.filePath(QStringLiteral("kill"));
    QVERIFY(toolsclient::copyExecutable(ov::test::helperPath(QStringLiteral("watched_tool")), folder + QStringLiteral("/ovKillMe")));
    QVERIFY(toolsclient::copyExecutable(ov::test::helperPath(QStringLiteral("watched_tool")), folder + QStringLiteral("/ovKillMe2")));
    QProcess victim, other;
    victim.start(folder + QStringLiteral("/ovKillMe"), QStringList{});
    other.start(folder + QStringLiteral("/ovKillMe2"), QStringList{});
    QVERIFY(victim.waitForStarted() && other.waitForStarted());
    QTRY_VERIFY(SystemSpecific::getPidOfTool(QStringLiteral("ovKillMe2")) > 0);
    QCOMPARE(fileCall(QStringLiteral("requestPriviledgedKillByName"), {QStringLiteral("s:")}).answer,
             QStringLiteral("reply false"));
    QCOMPARE(fileCall(QStringLiteral("requestPriviledgedKillByName"), {QStringLiteral("s:x/y/ovKillMe")}).answer,
             QStringLiteral("reply true"));
    QTRY_COMPARE(victim.state(), QProcess::NotRunning);
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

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
    const QStringList before = QDir(m_files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const CallResult result = fileCall(QStringLiteral("requestWriteUdevRulesFile"),
                                       {QStringLiteral("s:") + name, QStringLiteral("s:rule")});
    QCOMPARE(result.answer, QStringLiteral("reply false"));
    QCOMPARE(QDir(m_files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{});
}

void TestDBusFileProxy::udevRulesFileKeptOrReplaced()
{
    const QString path = m_files.filePath(QStringLiteral("udev/99-ov.rules"));
    QFile::remove(path);
    const QStringList request{QStringLiteral("s:99-ov.rules"), QStringLiteral("s:SUBSYSTEM==\"usb\"\n")};
    QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"), request).answer, QStringLiteral("reply true"));
    struct stat first, second;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &first), 0);
    QTest::qWait(20);
    QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"), request).answer, QStringLiteral("reply true"));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &second), 0);
    QCOMPARE(second.st_ino, first.st_ino);
    QCOMPARE(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    QCOMPARE(fileCall(QStringLiteral("requestWriteUdevRulesFile"), {request.at(0), QStringLiteral("s:other\n")}).answer,
             QStringLiteral("reply true"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("other\n"));
}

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
    // The client cannot name its own pid in advance; "self" runs it through
    // a shell that passes its own pid on (exec keeps the pid).
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted());
    const QString childPid = pid == QLatin1String("child") ? QString::number(child.processId()) : pid;
    QString caller = callerPid;
    if (callerPid == QLatin1String("other"))
        caller = QString::number(child.processId());
    const QString command = QStringLiteral("exec '%1' %2 %3 requestWatchProcess i:%4 i:%5")
                                .arg(m_client, fileAccess, fileAccessInterface, childPid,
                                     caller == QLatin1String("self") ? QStringLiteral("$$") : caller);
    const ov::test::ProcessResult run = ov::test::runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    QVERIFY2(run.standardOutput.contains("reply false"), run.standardOutput.constData());
    child.kill();
    child.waitForFinished();
}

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
    writeSeat(nobody);
    QProcess child;
    if (ownProcess)
        child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), QStringLiteral("sleep"),
                                                QStringLiteral("300")});
    else
        child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted());
    QTRY_COMPARE(procfs::processExecutableName(static_cast<pid_t>(child.processId())), std::string("sleep"));
    const QString command = QStringLiteral("exec '%1' %2 %3 requestWatchProcess i:%4 i:$$")
                                .arg(m_client, fileAccess, fileAccessInterface)
                                .arg(child.processId());
    const ov::test::ProcessResult run = ov::test::runProgramAs(nobody, toolsaccount::groupId(), QStringLiteral("/bin/sh"),
                                                               {QStringLiteral("-c"), command}, m_bus->environment());
    QVERIFY2(run.standardOutput.contains(answer.toLatin1()), run.standardOutput.constData());
    child.kill();
    child.waitForFinished();
}

void TestDBusFileProxy::watchedChildEndsWithItsParent()
{
    // The client runs through a shell that exec's it, so "$$" is its pid.
    QProcess parent;
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(child.waitForStarted() && gone.waitForStarted());
    const QString command = QStringLiteral("exec '%1' %2 %3 requestWatchProcess i:%4 i:$$ wait")
                                .arg(m_client, fileAccess, fileAccessInterface);
    parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.arg(child.processId())});
    QProcess parent2;
    parent2.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.arg(gone.processId())});
    QVERIFY(parent.waitForStarted() && parent2.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += parent.readAllStandardOutput()).contains("reply true"), 20000);
    QByteArray out2;
    QTRY_VERIFY_WITH_TIMEOUT((out2 += parent2.readAllStandardOutput()).contains("reply true"), 20000);
    const qint64 childPid = child.processId();
    const qint64 parentPid = parent.processId();
    const qint64 gonePid = gone.processId();
    // A watched process that ended by itself is forgotten.
    gone.kill();
    gone.waitForFinished();
    QTest::qWait(800);
    parent2.kill();
    parent2.waitForFinished();
    parent.kill();
    parent.waitForFinished();
    QVERIFY(m_watchdog->waitForLog(
        QStringLiteral("Killing process with pid %1 of dead parent pid %2").arg(childPid).arg(parentPid)));
    QTRY_COMPARE(child.state(), QProcess::NotRunning);
    QCOMPARE(m_watchdog->count(QStringLiteral("Killing process with pid %1 ").arg(gonePid)), 0);
}

void TestDBusFileProxy::quitEndsPrivilegedAndWatchedProcesses()
{
    const QString privileged = writeScript(QStringLiteral("long.sh"), QStringLiteral("exec sleep 300"));
    const QString advanced = writeScript(QStringLiteral("stays.sh"), QStringLiteral("exec sleep 301"));
    qint64 clientPid = 0;
    startWaitingClient(QStringLiteral("requestPriviledgedExecute"),
                       {QStringLiteral("s:") + privileged, QStringLiteral("as:"), QStringLiteral("b:false")}, &clientPid);
    const qint64 privilegedPid = m_lastAnswer.section(QLatin1Char(' '), 1, 1).toLongLong();
    const CallResult kept = fileCall(QStringLiteral("requestAdvancedExecute"),
                                     {QStringLiteral("s:") + advanced, QStringLiteral("as:"), QStringLiteral("b:false"),
                                      QStringLiteral("b:false"), QStringLiteral("b:false"), QStringLiteral("i:0"),
                                      QStringLiteral("i:0"), QStringLiteral("i:0"), QStringLiteral("i:0"),
                                      QStringLiteral("b:true")});
    const qint64 advancedPid = kept.answer.section(QLatin1Char(' '), 1, 1).toLongLong();
    QVERIFY(privilegedPid > 0 && advancedPid > 0);
    QTRY_VERIFY(SystemSpecific::isProcessRunning(static_cast<int>(advancedPid)));
    QCOMPARE(m_watchdog->stop(), 0);
    QTRY_VERIFY(!SystemSpecific::isProcessRunning(static_cast<int>(privilegedPid)));
    QVERIFY(SystemSpecific::isProcessRunning(static_cast<int>(advancedPid)));
    ::kill(static_cast<pid_t>(advancedPid), SIGKILL);
}

void TestDBusFileProxy::boxResetIsRefusedHere()
{
    QCOMPARE(fileCall(QStringLiteral("performBoxreset"), {}).answer, QStringLiteral("reply false"));
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Performing boxreset. Goodbye!")));
}

OV_TEST_MAIN(TestDBusFileProxy)
#include "tst_dbusfileproxy.moc"
