/*
 * Checks ServiceHandlingSCM by running its operations on a record folder on disk and on helper
 * processes that write their own event log. A typical case installs a helper as a service, starts
 * it, polls the log until the process has reported itself, and then compares three views: what the
 * call returned, what ServiceStore holds, and what the process logged. The log path travels to the
 * helpers through FAKE_SERVICE_LOG, so it has to be set before the first start. Printed text is
 * checked through StdoutCapture. The cases share one temporary folder, and cleanup() ends leftover
 * services and deletes the log between them.
 */
#include "base/paths.h"
#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "runtime/logger.h"
#include "services/servicecommandline.h"
#include "services/servicehandlingscm.h"
#include "services/serviceinstance.h"
#include "testsupport/boxroot.h"
#include "testsupport/otheruser.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "testsupport/stdoutcapture.h"

#include "fakeservicelog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>
#include <unistd.h>

using servicemanager::RunState;
using servicemanager::ServiceRecord;
using servicemanager::ServiceStore;

// Qt Test runs the private slots in the order of their declaration; a slot ending in _data
// supplies the rows for the slot of the same name, and that slot runs once per row.
class TestServiceHandlingScm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after each test function and after each data row, also when a check failed, so a case
    // may return early and leave its services running.
    void cleanup();

    void splitsCommandLines_data();
    void splitsCommandLines();
    void installBuildsCommandLine_data();
    void installBuildsCommandLine();
    void changeConfigOfMissingServiceInstalls();
    void startStatusAndStop();
    void stopStopsDependantsFirst();
    void stopGivesUpOnAServiceThatIgnoresIt();
    void ownStopEndsInOrder_data();
    void ownStopEndsInOrder();
    void failedStopOfRestartIsLoggedAboveLevelTwo_data();
    void failedStopOfRestartIsLoggedAboveLevelTwo();
    void launcherRunsWhateverTheInstallPrefix();
    void activateAndDeactivate();
    void restartOfOwnServiceIsRefused();
    void instanceRestartStartsAStoppedService();
    void reusedPidIsNotTheService();
    void bootStartsAutomaticServicesInDependencyOrder();
    void blanksInPathKeepArgumentsWhole();
    void pendingStopIsWaitedFor();
    void concurrentStartsStartOnce();
    void onlyAdministratorsChangeServices_data();
    void onlyAdministratorsChangeServices();

private:
    QStringList logLines() const;
    QString loggedPid(const QString &name) const;
    // Returns the result instead of checking it, because QVERIFY returns without a value and so
    // fits void functions alone; callers wrap the call in QVERIFY.
    bool installFake(const QString &name, const QStringList &extra = {}, bool dependsOnBus = false);
    // Opens a new store on the record folder per call, so the tests read what is on the disk and
    // not what a handling object remembers.
    ServiceStore records() const { return ServiceStore(ServiceHandlingSCM::recordFolder().toStdString()); }

    // Lives as long as the test object. Files put here by one case or row are still there for the
    // next; cleanup() takes away just the log.
    QTemporaryDir m_dir;
    QString m_log;
};

void TestServiceHandlingScm::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_log = m_dir.filePath(QStringLiteral("events.log"));
    // Child processes inherit the variable, which is how the fake services and the self-stopping
    // tool find the log.
    qputenv("FAKE_SERVICE_LOG", m_log.toLocal8Bit());
    // restartOfOwnServiceIsRefused() installs a service under this very name; the two have to stay
    // the same.
    QCoreApplication::setApplicationName(QStringLiteral("ovDownlink"));
}

void TestServiceHandlingScm::cleanup()
{
    // Services go before the log: one that is still alive could otherwise write into the log of
    // the next case.
    removeAllServices(records());
    QFile::remove(m_log);
    // Takes back the 1500 that three of the cases set to keep their timeouts short.
    ServiceHandlingSCM::setStopTimeoutForTesting(30000);
}

QStringList TestServiceHandlingScm::logLines() const
{
    return readFakeServiceLog(m_log);
}

// Gives the pid from the oldest start line of the service, so after a restart it still names the
// first process. An empty result means that no start has been logged yet, which is what the
// callers poll on.
QString TestServiceHandlingScm::loggedPid(const QString &name) const
{
    // The blank at the end keeps a name from matching a longer one that begins with it. For
    // ovServer the prefix has 17 characters, so "started ovServer 4711" yields "4711".
    const QString prefix = QStringLiteral("started %1 ").arg(name);
    for (const QString &line : logLines())
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

bool TestServiceHandlingScm::installFake(const QString &name, const QStringList &extra, bool dependsOnBus)
{
    // The name given to the process must equal the service name, since the log lines are looked up
    // by it. The parts are joined without quotes, so an extra argument that contains a blank would
    // arrive as two.
    QString commandLine = ov::test::helperPath(QStringLiteral("fake_service")) + QStringLiteral(" --name ") + name;
    for (const QString &argument : extra)
        commandLine += QLatin1Char(' ') + argument;
    ServiceHandlingSCM handling;
    // With the launcher flag false the command line is stored as given, so the process that runs
    // is fake_service itself.
    return handling.install(name, name + QStringLiteral(" service"), QStringLiteral("11.3.2"), commandLine,
                            dependsOnBus, false);
}

void TestServiceHandlingScm::splitsCommandLines_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("arguments");
    // The program is not quoted although its path has a blank: it reaches up to the first blank
    // followed by a dash, here before "-t". Quoted values such as "-n 1" stay one argument and
    // lose their quotes.
    QTest::newRow("launcher-with-blanks-in-root")
        << QStringLiteral("/opt/my box/ovLauncher -t ovPlayer -u 1000 -b \"/opt/my box/tools\" -a \"-n 1\"")
        << QStringList{QStringLiteral("/opt/my box/ovLauncher"),
                       QStringLiteral("-t"),
                       QStringLiteral("ovPlayer"),
                       QStringLiteral("-u"),
                       QStringLiteral("1000"),
                       QStringLiteral("-b"),
                       QStringLiteral("/opt/my box/tools"),
                       QStringLiteral("-a"),
                       QStringLiteral("-n 1")};
    // Without any option after it the whole line is the program, so the blank does not split it.
    QTest::newRow("program-only-with-blank")
        << QStringLiteral("/opt/my box/prog") << QStringList{QStringLiteral("/opt/my box/prog")};
    // A quoted program ends at its closing quote, so x counts as an argument here even without a
    // dash before it.
    QTest::newRow("quoted-program") << QStringLiteral("\"/opt/a b/prog\" x \"y z\"")
                                    << QStringList{QStringLiteral("/opt/a b/prog"), QStringLiteral("x"),
                                                   QStringLiteral("y z")};
    // An empty line gives an empty list, not a list with one empty program.
    QTest::newRow("empty") << QString() << QStringList();
}

void TestServiceHandlingScm::splitsCommandLines()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, arguments);
    QCOMPARE(splitServiceCommandLine(commandLine), arguments);
}

void TestServiceHandlingScm::installBuildsCommandLine_data()
{
    QTest::addColumn<bool>("useLauncher");
    QTest::addColumn<bool>("userSession");
    QTest::addColumn<bool>("dependsOnBus");
    QTest::newRow("launcher") << true << false << true;
    // The user session is the case that adds "-u 1000" to the launcher's arguments.
    QTest::newRow("launcher-user-session") << true << true << false;
    QTest::newRow("as-given") << false << false << false;
}

void TestServiceHandlingScm::installBuildsCommandLine()
{
    QFETCH(bool, useLauncher);
    QFETCH(bool, userSession);
    QFETCH(bool, dependsOnBus);
    // The blank in the folder name shows that the path stays one argument, both as the launcher's
    // -b value and as the program itself.
    const QString folder = m_dir.filePath(QStringLiteral("tool folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/ovWeb.bin");
    QFile file(program);
    // An empty file will do, as the service is never started. Opening it for writing also works in
    // later rows, where the file exists already.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // Whether the service belongs to the user session is chosen in the constructor, not in
    // install(); the record has to carry it all the same.
    ServiceHandlingSCM handling(userSession);
    QVERIFY(handling.install(QStringLiteral("ovWeb"), QString(), QStringLiteral("11.3.2"), program, dependsOnBus,
                             useLauncher));
    QVERIFY(handling.exists(QStringLiteral("ovWeb")));
    QVERIFY(!handling.isActivated(QStringLiteral("ovWeb")));
    // A second install of the same name is refused.
    QTest::ignoreMessage(QtCriticalMsg, "Creating service failed.");
    // The bus flag is false here, while the launcher row installed with true. As the dependency is
    // checked further down, that row also shows that the refused call left the first record alone.
    QVERIFY(!handling.install(QStringLiteral("ovWeb"), QString(), QString(), program, false, useLauncher));

    ServiceRecord record;
    QVERIFY(records().read("ovWeb", &record));
    // install() was given an empty display name, for which the service name stands in.
    QCOMPARE(record.displayName, std::string("ovWeb"));
    QCOMPARE(record.userSession, userSession);
    QCOMPARE(record.dependsOn, dependsOnBus ? std::vector<std::string>{"ovdbus"} : std::vector<std::string>{});
    // The whole vector is compared, so the order counts too: -t, then -u for a user session, then
    // -b with the folder of the program. The path of the program itself does not appear in the
    // launcher's command line.
    std::vector<std::string> expected;
    if (useLauncher) {
        expected = {paths::getLauncherExecutable(), "-t", "ovWeb"};
        if (userSession)
            expected.insert(expected.end(), {"-u", "1000"});
        expected.insert(expected.end(), {"-b", folder.toStdString()});
    } else {
        expected = {program.toStdString()};
    }
    QCOMPARE(record.commandLine, expected);
}

void TestServiceHandlingScm::changeConfigOfMissingServiceInstalls()
{
    ServiceHandlingSCM handling;
    // For a name without a record the given path is dropped: the checks below expect the
    // launcher's command line, without -b, and the dependency on the bus.
    QVERIFY(handling.changeConfig(QStringLiteral("ovUpdater"), QStringLiteral("Updater"), QStringLiteral("1"),
                                  QStringLiteral("/ignored/path"), false));
    ServiceRecord record;
    QVERIFY(records().read("ovUpdater", &record));
    QCOMPARE(record.commandLine, (std::vector<std::string>{paths::getLauncherExecutable(), "-t", "ovUpdater"}));
    QCOMPARE(record.dependsOn, std::vector<std::string>{"ovdbus"});
    QVERIFY(!handling.isActivated(QStringLiteral("ovUpdater")));

    // An existing service takes the given command line and display name.
    QVERIFY(handling.changeConfig(QStringLiteral("ovUpdater"), QStringLiteral("New name"), QString(),
                                  QStringLiteral("/bin/prog -x 1"), false));
    QVERIFY(records().read("ovUpdater", &record));
    QCOMPARE(record.displayName, std::string("New name"));
    // The same rule as for unquoted programs applies: the program ends before " -x", and the rest
    // is split at blanks.
    QCOMPARE(record.commandLine, (std::vector<std::string>{"/bin/prog", "-x", "1"}));
}

void TestServiceHandlingScm::startStatusAndStop()
{
    QVERIFY(installFake(QStringLiteral("ovServer")));
    ServiceHandlingSCM handling;
    QVERIFY(!handling.isRunning(QStringLiteral("ovServer")));
    // status() gives the pid of a running service and -1 for one that is not running.
    QCOMPARE(handling.status(QStringLiteral("ovServer")), -1);

    QVERIFY(handling.start(QStringLiteral("ovServer")));
    // The process writes its line in its own time after the start, so the log is polled. The pid
    // in it comes from the process itself and is an independent check on status().
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovServer")).isEmpty());
    QVERIFY(handling.isRunning(QStringLiteral("ovServer")));
    QCOMPARE(QString::number(handling.status(QStringLiteral("ovServer"))), loggedPid(QStringLiteral("ovServer")));
    // A running service is not started twice.
    QVERIFY(!handling.start(QStringLiteral("ovServer")));

    {
        // The inner block ends this capture, so that the later one holds nothing but the output of
        // the second stop and can be compared exactly.
        StdoutCapture out;
        QVERIFY(handling.stop(QStringLiteral("ovServer")));
        QVERIFY(out.text().contains("Service stopped successfully\n"));
    }
    // Read without polling: a successful stop has waited for the end of the service, so its last
    // line must be in the log by now.
    QVERIFY(logLines().contains(QStringLiteral("stopped ovServer")));
    QVERIFY(!handling.isRunning(QStringLiteral("ovServer")));
    QCOMPARE(handling.status(QStringLiteral("ovServer")), -1);

    StdoutCapture out;
    QVERIFY(!handling.stop(QStringLiteral("ovServer")));
    QCOMPARE(out.text(), QByteArray("Service is already stopped.\n"));
}

void TestServiceHandlingScm::stopStopsDependantsFirst()
{
    // The fake bus needs the name ovdbus, because that is the dependency which the bus flag writes
    // into a record.
    QVERIFY(installFake(QStringLiteral("ovdbus")));
    QVERIFY(installFake(QStringLiteral("ovPlayer"), {}, true));
    QVERIFY(installFake(QStringLiteral("ovWeb"), {}, true));
    ServiceHandlingSCM handling;
    // Starting a tool starts the bus it depends on.
    QVERIFY(handling.start(QStringLiteral("ovPlayer")));
    QVERIFY(handling.isRunning(QStringLiteral("ovdbus")));
    QVERIFY(handling.start(QStringLiteral("ovWeb")));
    for (const char *name : {"ovdbus", "ovPlayer", "ovWeb"})
        QTRY_VERIFY(!loggedPid(QLatin1String(name)).isEmpty());

    // By now all three have logged their start. A service that is stopped while still coming up
    // might leave no "stopped" line, and the count of three would fail.
    StdoutCapture out;
    QVERIFY(handling.stop(QStringLiteral("ovdbus")));
    QVERIFY(out.text().contains("Service stopped successfully\n"));
    QStringList stops = logLines().filter(QStringLiteral("stopped "));
    QCOMPARE(stops.size(), 3);
    // Just the bus has a fixed place, the last one. Which of the two tools stops first is left
    // open.
    QCOMPARE(stops.last(), QStringLiteral("stopped ovdbus"));
    for (const char *name : {"ovdbus", "ovPlayer", "ovWeb"})
        QVERIFY(!handling.isRunning(QLatin1String(name)));
}

void TestServiceHandlingScm::stopGivesUpOnAServiceThatIgnoresIt()
{
    QVERIFY(installFake(QStringLiteral("ovVigil"), {QStringLiteral("--ignore-term")}));
    ServiceHandlingSCM handling;
    QVERIFY(handling.start(QStringLiteral("ovVigil")));
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovVigil")).isEmpty());
    // Kept from before the stop, because the process is looked up by this pid afterwards; a start
    // time of 0 then means that there is no such process.
    const pid_t pid = loggedPid(QStringLiteral("ovVigil")).toInt();
    // The service ignores the request to end, so the stop runs into its full timeout; the short
    // value keeps the case quick.
    ServiceHandlingSCM::setStopTimeoutForTesting(1500);

    StdoutCapture out;
    QVERIFY(!handling.stop(QStringLiteral("ovVigil")));
    QVERIFY(out.text().endsWith("Wait timed out\n"));
    // It does not outlive the failed stop.
    QTRY_COMPARE(procfs::processStartTime(pid), uint64_t(0));
    QVERIFY(!handling.isRunning(QStringLiteral("ovVigil")));
}

// A tool that stops its own service (the watchdog on a player's terminate
// key), run as the service's program itself or, as a box's tools run, by the
// service's launcher: the stop returns at once, and the tool ends by its
// orderly stop, never by its force-quit timer while it waits for its own end.
void TestServiceHandlingScm::ownStopEndsInOrder_data()
{
    QTest::addColumn<bool>("underLauncher");
    QTest::newRow("service program") << false;
    QTest::newRow("under its launcher") << true;
}

void TestServiceHandlingScm::ownStopEndsInOrder()
{
    QFETCH(bool, underLauncher);
    // self_stopping_tool has this name built in and asks for the run state of that service, so
    // another name here would leave it waiting forever.
    const QString name = QStringLiteral("ovSelfStop");
    const QString install = ov::test::boxRoot().installRoot();
    const QString folder = install + QStringLiteral("/tools/1.0/") + name;
    const QString tool = folder + QLatin1Char('/') + name;
    QVERIFY(QDir().mkpath(folder));
    // QFile::copy does not overwrite, and the second row finds the copy made by the first one.
    QFile::remove(tool);
    QVERIFY(QFile::copy(ov::test::helperPath(QStringLiteral("self_stopping_tool")), tool));
    if (underLauncher) {
        // The launcher row needs the layout of an installed box: the launcher in its version
        // folder, the "current" link and the framework folders.
        const QString launcher = install + QStringLiteral("/tools/1.0/ovLauncher/ovLauncher");
        QVERIFY(QDir().mkpath(QFileInfo(launcher).path()));
        QFile::remove(launcher);
        QVERIFY(QFile::copy(QStringLiteral(OV_LAUNCHER_PATH), launcher));
        QFile::remove(install + QStringLiteral("/tools/current"));
        // The link target is relative, so it resolves to the 1.0 folder beside the link.
        QVERIFY(QFile::link(QStringLiteral("1.0"), install + QStringLiteral("/tools/current")));
        for (const char *part : {"bin", "plugins"})
            QVERIFY(QDir().mkpath(install + QStringLiteral("/frameworks/current/") + QLatin1String(part)));
    }
    ServiceHandlingSCM handling;
    QVERIFY(handling.install(name, QString(), QStringLiteral("11.3.2"), tool, false, underLauncher));
    QVERIFY(handling.start(name));

    QTRY_VERIFY2_WITH_TIMEOUT(logLines().contains(QStringLiteral("ended ") + name),
                              qPrintable(logLines().join(QLatin1Char('\n'))), 10000);
    // The exact list proves the order: the stop returned while the tool's event loop was still
    // running, and the loop ended afterwards. An end by the force-quit timer would leave out the
    // second line.
    QCOMPARE(logLines(),
             QStringList({QStringLiteral("stop returned %1 yes").arg(name), QStringLiteral("ended ") + name}));
    // The tool writes "ended" just before it leaves main(), and a launcher may outlive it for a
    // moment, so the run state is polled.
    QTRY_VERIFY(!handling.isRunning(name));
}

void TestServiceHandlingScm::failedStopOfRestartIsLoggedAboveLevelTwo_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("logged");
    QTest::newRow("level-2") << 2 << false;
    QTest::newRow("level-3") << 3 << true;
}

void TestServiceHandlingScm::failedStopOfRestartIsLoggedAboveLevelTwo()
{
    QFETCH(int, level);
    QFETCH(bool, logged);
    QVERIFY(installFake(QStringLiteral("ovVigil"), {QStringLiteral("--ignore-term")}));
    ServiceHandlingSCM handling;
    QVERIFY(handling.start(QStringLiteral("ovVigil")));
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovVigil")).isEmpty());
    ServiceHandlingSCM::setStopTimeoutForTesting(1500);

    // The message handler is a plain function pointer, so its lambda cannot capture anything and
    // needs a static list. It is cleared because the rows share it.
    static QStringList messages;
    messages.clear();
    const int previous = Logger::setLevel(level);
    const QtMessageHandler handler = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { messages << message; });
    StdoutCapture out;
    // The result is kept and checked only after the handler and the log level are back in place; a
    // failing QVERIFY here would return with both still changed.
    const bool restarted = handling.restart(QStringLiteral("ovVigil"));
    qInstallMessageHandler(handler);
    Logger::setLevel(previous);

    QVERIFY(!restarted);
    // Level 2 must not show the message and level 3 must, so the presence of the line is compared
    // with the expected flag.
    QCOMPARE(messages.contains(QStringLiteral("Could not stop service 'ovVigil'")), logged);
}

void TestServiceHandlingScm::launcherRunsWhateverTheInstallPrefix()
{
    // A box whose install prefix reads like an option once the launcher's
    // path is put unquoted into one line.
    QTemporaryDir box;
    // Read as one unquoted line, the launcher's path would end after "srv/box", and
    // "-2/opt/orvanta..." would pass for an option.
    const QString prefix = box.filePath(QStringLiteral("srv/box -2"));
    QVERIFY(ov::test::makeInstalledFolder(box.path(), prefix + QStringLiteral("/opt/orvanta")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The prefix is set for the child process alone, which is why the operation runs in
    // service_admin; this test keeps its own box root.
    environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), prefix);
    const ov::test::ProcessResult result = ov::test::runProgram(
            ov::test::helperPath(QStringLiteral("service_admin")),
            {QStringLiteral("launcher"), QStringLiteral("ovWeb")}, environment);
    QVERIFY2(result.exitCode == 0, result.standardError.constData());

    const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'));
    // Takes all that follows the first blank, so the blank inside the path survives: "launcher
    // /x/box -2/y" gives "/x/box -2/y".
    const QString launcher = lines.value(0).section(QLatin1Char(' '), 1);
    QVERIFY2(launcher.startsWith(prefix + QLatin1Char('/')), qPrintable(launcher));
    // service_admin joins the arguments with "|". A path broken at its blank would show up as
    // "box|-2" and fail the comparison, after the install as well as after the update.
    const QString expected = launcher + QStringLiteral("|-t|ovWeb");
    QCOMPARE(lines.value(1), QStringLiteral("installed ") + expected);
    QCOMPARE(lines.value(2), QStringLiteral("updated ") + expected);
}

void TestServiceHandlingScm::activateAndDeactivate()
{
    ServiceHandlingSCM handling;
    QTest::ignoreMessage(QtWarningMsg, "Tried to activate service 'ovNothing' before it was installed");
    QVERIFY(!handling.activate(QStringLiteral("ovNothing")));
    // Unlike activate(), this call has no message announced for it; just the refusal is checked.
    QVERIFY(!handling.deactivate(QStringLiteral("ovNothing")));

    QVERIFY(installFake(QStringLiteral("ovOverseer")));
    QVERIFY(handling.activate(QStringLiteral("ovOverseer")));
    QVERIFY(handling.isActivated(QStringLiteral("ovOverseer")));
    QVERIFY(handling.deactivate(QStringLiteral("ovOverseer")));
    QVERIFY(!handling.isActivated(QStringLiteral("ovOverseer")));
}

void TestServiceHandlingScm::restartOfOwnServiceIsRefused()
{
    QVERIFY(installFake(QStringLiteral("ovDownlink")));
    ServiceHandlingSCM handling;
    QVERIFY(handling.start(QStringLiteral("ovDownlink")));
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovDownlink")).isEmpty());
    const int pid = handling.status(QStringLiteral("ovDownlink"));

    QVERIFY(!handling.restart(QStringLiteral("ovDownlink")));
    // The same pid and no "stopped" line show that the refusal came before anything was done to
    // the running service.
    QCOMPARE(handling.status(QStringLiteral("ovDownlink")), pid);
    QVERIFY(!logLines().contains(QStringLiteral("stopped ovDownlink")));
}

void TestServiceHandlingScm::instanceRestartStartsAStoppedService()
{
    QVERIFY(installFake(QStringLiteral("ovScreenController")));
    ServiceInstance instance(nullptr, QStringLiteral("ovScreenController"), QString(), QStringLiteral("1"), 0,
                             QString(), false);
    // An empty display name falls back to the service name, as it does in install().
    QCOMPARE(instance.displayName(), QStringLiteral("ovScreenController"));
    QVERIFY(instance.restart());
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovScreenController")).isEmpty());
    const QString first = loggedPid(QStringLiteral("ovScreenController"));

    StdoutCapture out;
    QVERIFY(instance.restart());
    QVERIFY(logLines().contains(QStringLiteral("stopped ovScreenController")));
    QTRY_COMPARE(logLines().filter(QStringLiteral("started ovScreenController")).size(), 2);
    // The last start line belongs to the new process, whereas loggedPid() would give the first.
    // Split at blanks, "started ovScreenController 4711" has the pid as its part 2, counted from
    // 0.
    QCOMPARE(QString::number(instance.status()),
             logLines().filter(QStringLiteral("started ovScreenController")).last().section(QLatin1Char(' '), 2));
    QVERIFY(QString::number(instance.status()) != first);
}

void TestServiceHandlingScm::reusedPidIsNotTheService()
{
    QVERIFY(installFake(QStringLiteral("ovStartup")));
    // A state left behind by a process whose pid now belongs to another
    // process (this test): same pid, other start time.
    RunState stale;
    stale.pid = ::getpid();
    // The pid has to belong to a live process, and that of the test is sure to. One added to its
    // start time is enough to make the pair a different process.
    stale.startTime = procfs::processStartTime(::getpid()) + 1;
    QVERIFY(records().writeRunState("ovStartup", stale));

    ServiceHandlingSCM handling;
    QVERIFY(!handling.isRunning(QStringLiteral("ovStartup")));
    QCOMPARE(handling.status(QStringLiteral("ovStartup")), -1);
    StdoutCapture out;
    // Were the pid alone trusted, this stop would hit the test itself. The cleanup depends on the
    // same rule, since it kills any pid that runState() reports.
    QVERIFY(!handling.stop(QStringLiteral("ovStartup")));
    QCOMPARE(out.text(), QByteArray("Service is already stopped.\n"));
}

void TestServiceHandlingScm::bootStartsAutomaticServicesInDependencyOrder()
{
    // Names sort against the dependency order, so order by name would fail.
    QVERIFY(installFake(QStringLiteral("aTool"), {QStringLiteral("--after"), QStringLiteral("zBus")}));
    QVERIFY(installFake(QStringLiteral("zBus")));
    QVERIFY(installFake(QStringLiteral("manualTool")));
    ServiceHandlingSCM handling;
    QVERIFY(handling.changeConfig(QStringLiteral("aTool"), QString(), QString(),
                                  ov::test::helperPath(QStringLiteral("fake_service"))
                                      + QStringLiteral(" --name aTool --after zBus"),
                                  false));
    ServiceRecord record;
    QVERIFY(records().read("aTool", &record));
    // install() can express just the dependency on ovdbus, so one on zBus is written into the
    // record directly. The record is read first so that its other fields are kept.
    record.dependsOn = {"zBus"};
    QVERIFY(records().write(record));
    QVERIFY(handling.activate(QStringLiteral("aTool")));
    // manualTool is left out on purpose: it shows that the automatic start passes over services
    // that are not activated.
    QVERIFY(handling.activate(QStringLiteral("zBus")));

    QVERIFY(handling.startAutomaticServices());
    QVERIFY(handling.isRunning(QStringLiteral("aTool")));
    QVERIFY(handling.isRunning(QStringLiteral("zBus")));
    QVERIFY(!handling.isRunning(QStringLiteral("manualTool")));
    // aTool writes this line itself, through its --after option, so the order is judged from
    // inside the dependant.
    QTRY_VERIFY(logLines().contains(QStringLiteral("after aTool zBus yes")));
    // A second boot finds everything running.
    QVERIFY(handling.startAutomaticServices());
    // Still one start, so the second call left the running service alone and yet reported success.
    QCOMPARE(logLines().filter(QStringLiteral("started aTool")).size(), 1);
}

void TestServiceHandlingScm::blanksInPathKeepArgumentsWhole()
{
    const QString folder = m_dir.filePath(QStringLiteral("a folder with blanks"));
    QVERIFY(ov::test::makeInstalledFolder(m_dir.path(), folder));
    // Folder and program name both have blanks. The unquoted path therefore relies on the rule
    // that the program reaches up to the first option, here " --name".
    const QString program = folder + QStringLiteral("/fake service");
    QVERIFY(QFile::copy(ov::test::helperPath(QStringLiteral("fake_service")), program));
    ServiceHandlingSCM handling;
    QVERIFY(handling.install(QStringLiteral("ovBlank"), QString(), QString(),
                             program + QStringLiteral(" --name ovBlank -b \"") + folder + QStringLiteral("\" -x"),
                             false, false));
    QVERIFY(handling.start(QStringLiteral("ovBlank")));
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovBlank")).isEmpty());
    // The process logs the arguments it received, joined with "|". The folder between two bars
    // shows that it arrived whole and without its quotes, not merely that the record looks right.
    QVERIFY(logLines().contains(QStringLiteral("argv ovBlank --name|ovBlank|-b|") + folder + QStringLiteral("|-x")));
    QVERIFY(handling.stop(QStringLiteral("ovBlank")));
}

void TestServiceHandlingScm::pendingStopIsWaitedFor()
{
    QVERIFY(installFake(QStringLiteral("ovUserContext"), {QStringLiteral("--ignore-term")}));
    ServiceHandlingSCM handling;
    QVERIFY(handling.start(QStringLiteral("ovUserContext")));
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovUserContext")).isEmpty());
    // Another caller's stop is under way and the service has not ended yet.
    RunState state = records().runState("ovUserContext");
    // Only the flag is changed in the state just read. Pid and start time must stay, or the
    // service would no longer count as running.
    state.stopRequested = true;
    QVERIFY(records().writeRunState("ovUserContext", state));
    QVERIFY(handling.isRunning(QStringLiteral("ovUserContext")));
    ServiceHandlingSCM::setStopTimeoutForTesting(1500);

    StdoutCapture out;
    QVERIFY(!handling.stop(QStringLiteral("ovUserContext")));
    const QByteArray printed = out.text();
    // This path has its own messages: it begins with the pending notice and ends with a timeout
    // text that differs from the one of a stop which sent the request itself.
    QVERIFY(printed.startsWith("Service stop pending...\n"));
    QVERIFY(printed.endsWith("Service stop timed out.\n"));
    // The waiting caller sends nothing of its own.
    QVERIFY(handling.isRunning(QStringLiteral("ovUserContext")));
}

void TestServiceHandlingScm::concurrentStartsStartOnce()
{
    QVERIFY(installFake(QStringLiteral("ovServer")));
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&started] {
            // Each thread has a handling object of its own, so the single start cannot come from a
            // lock inside a shared object.
            ServiceHandlingSCM handling;
            if (handling.start(QStringLiteral("ovServer")))
                ++started;
        });
    for (auto &thread : threads)
        thread.join();
    // One start may succeed; the other seven must be refused. The count of log lines at the end
    // confirms it from the side of the processes.
    QCOMPARE(started.load(), 1);
    QTRY_VERIFY(!loggedPid(QStringLiteral("ovServer")).isEmpty());
    ServiceHandlingSCM handling;
    QVERIFY(handling.stop(QStringLiteral("ovServer")));
    QCOMPARE(logLines().filter(QStringLiteral("started ovServer")).size(), 1);
}

void TestServiceHandlingScm::onlyAdministratorsChangeServices_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("allowed");
    // The tools' group is nogroup; nobody belongs to it, daemon does not.
    // Root runs what the records say: the group reads them, only root writes.
    QTest::newRow("root") << QStringLiteral("0") << QStringLiteral("0") << true;
    // The rows hold numeric user and group ids as text, because they are put straight into the
    // setpriv options.
    QTest::newRow("tools-group-member") << QStringLiteral("65534") << QStringLiteral("65534") << false;
    QTest::newRow("outsider") << QStringLiteral("1") << QStringLiteral("1") << false;
}

void TestServiceHandlingScm::onlyAdministratorsChangeServices()
{
    QFETCH(QString, user);
    QFETCH(QString, group);
    QFETCH(bool, allowed);
    // Changing to another user takes root, so the case is skipped elsewhere and not failed.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to run the operations as other users");
    // Set in this process for ensureFolder() below, and inherited by service_admin when it runs as
    // the other user.
    qputenv("ORVANTA_TOOLS_USER", "root");
    qputenv("ORVANTA_TOOLS_GROUP", "nogroup");
    // The folder is made by root, root's alone; the box root above it must
    // let the other users through.
    QVERIFY(QDir(ServiceHandlingSCM::recordFolder()).removeRecursively());
    QVERIFY(records().ensureFolder());
    QFileInfo folder(ServiceHandlingSCM::recordFolder());
    // Qt keeps the rights in four hex digits for owner, current user, group and others, which the
    // mask selects. Root is owner and current user at once, so both sets are expected; together
    // they are mode 0755.
    QCOMPARE(folder.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                 | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                 | QFile::ExeOther);
    QCOMPARE(folder.ownerId(), uint(0));
    // Walks from the record folder up to the box prefix and adds the execute right, which on a
    // folder means passing through. Without it the other users would fail on the way and not at
    // the check under test.
    for (QString path = folder.absolutePath(); path.startsWith(ov::test::boxRoot().prefix());
         path = QFileInfo(path).absolutePath())
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOther | QFile::ExeGroup));

    const QString name = QStringLiteral("ovBy") + user;
    const auto result = ov::test::runProgram(
        QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + group, QStringLiteral("--clear-groups"),
         ov::test::helperPathForOtherUsers(QStringLiteral("service_admin")), QStringLiteral("install"), name});
    // Unset before the result is checked, so a failed check below does not pass them on to later
    // cases.
    qunsetenv("ORVANTA_TOOLS_USER");
    qunsetenv("ORVANTA_TOOLS_GROUP");
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode == 0, allowed);
    // The exit code alone might mislead, so the store is asked as well: a refused user must not
    // have left a record behind.
    QCOMPARE(records().exists(name.toStdString()), allowed);
    if (allowed) {
        const QFileInfo record(ServiceHandlingSCM::recordFolder() + QLatin1Char('/') + name + QStringLiteral(".service"));
        // The record is expected with mode 0644: all may read it, and root alone may write it.
        QCOMPARE(record.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                     | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(record.ownerId(), uint(0));
    } else {
        // The message ties the failure to the refused access; a helper that could not run at all
        // would also have ended with a nonzero code.
        QVERIFY(result.standardError.contains("Opening SCManager failed, error:"));
    }
}

OV_TEST_MAIN(TestServiceHandlingScm)
#include "tst_servicehandlingscm.moc"
