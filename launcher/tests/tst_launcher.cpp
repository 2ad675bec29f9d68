/*
 * Runs the real launcher as a child process against tool and framework folders built in a
 * temporary box, then judges it by exit code, printed text and what the started tools recorded.
 * initTestCase fills the shared box with ovEnv and framework 5.15.8, and later tests lean on both.
 * Several tests add more tools to that box, while startupRule and listsInstalledVersions build a
 * box of their own and point the launcher at it through ORVANTA_PATH_PREFIX. Started tools are
 * copies of a helper program that write their arguments and environment to a record file, which
 * the tests read back. The bus and stop tests also look through /proc to see that nothing outlives
 * the launcher.
 */
#include "base/busaddress.h"
#include "base/paths.h"
#include "testsupport/boxroot.h"
#include "testsupport/passageforotherusers.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// The real ovLauncher against a box laid out in a temporary folder, with
// tool_recorder standing in for the tools.
class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test calls a _data function once before the test it is named after, then runs that test
    // once per row. The tests run in the order of these declarations.
    void standardSwitches_data();
    void standardSwitches();
    void startsToolWithFrameworkEnvironment();
    void refusesWhatCannotRun_data();
    void refusesWhatCannotRun();
    void startupRule_data();
    void startupRule();
    void ipcRunsTheBoxBus();
    void listsInstalledVersions_data();
    void listsInstalledVersions();
    void stopRequest_data();
    void stopRequest();

private:
    static QString root() { return ov::test::boxRoot().installRoot(); }
    static void makeFolder(const QString &path, bool withContent = false);
    static void installTool(const QString &installRoot, const QString &version, const QString &tool);
    static void makeFramework(const QString &installRoot, const QString &version);
    static QStringList recorded(const QString &file, const QString &prefix);
    static QString recordedVariable(const QString &file, const QString &name);
    static QList<qint64> busDaemonsFor(const QString &configPath);

    // Folder the recorder writes to in the tests on the shared box, one file per tool, named after
    // the tool. It lasts for the whole run, so a record stays visible to later tests.
    QTemporaryDir m_records;
};

// Qt Test runs this once before the first test and its data function, so rows may already refer to
// ovEnv and its framework.
void TestLauncher::initTestCase()
{
    QVERIFY(m_records.isValid());
    installTool(root(), QStringLiteral("1.0"), QStringLiteral("ovEnv"));
    makeFramework(root(), QStringLiteral("5.15.8"));
    QFile pin(root() + QStringLiteral("/tools/1.0/ovEnv/.qtinfo"));
    QVERIFY(pin.open(QIODevice::WriteOnly));
    // The spaces and the second line are there on purpose: startsToolWithFrameworkEnvironment
    // passes no -f and expects OV_FW_VERSION to be exactly "5.15.8", so the launcher has to take
    // the first line and trim it.
    pin.write(" 5.15.8 \nignored\n");
}

// mkpath also succeeds when the folder exists, so callers may ask for the same folder twice. A
// failed QVERIFY in a helper marks the test as failed but returns just from the helper; the caller
// goes on.
void TestLauncher::makeFolder(const QString &path, bool withContent)
{
    QVERIFY(QDir().mkpath(path));
    if (withContent) {
        QFile keep(path + QStringLiteral("/.keep"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
    }
}

// Puts a copy of the recorder in place under the tool's name. The name matters: the recorder
// derives its record file from argv[0], so a copy called ovPlayer leaves a record called ovPlayer.
void TestLauncher::installTool(const QString &installRoot, const QString &version, const QString &tool)
{
    const QString folder = installRoot + QStringLiteral("/tools/%1/%2").arg(version, tool);
    makeFolder(folder);
    const QString program = folder + QLatin1Char('/') + tool;
    // QFile::copy does not overwrite, so a program from an earlier call has to go first.
    QFile::remove(program);
    QVERIFY(QFile::copy(ov::test::helperPath(QStringLiteral("tool_recorder")), program));
    // The bits are added to those the copy already has. Group and others need them because
    // startupRule runs these programs as uid 65534, not as the owner.
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner
                                               | QFileDevice::ExeGroup | QFileDevice::ExeOther
                                               | QFileDevice::ReadOther));
}

// The folders stay empty: a start needs them to exist, as the "no framework" and "no plug-ins"
// rows show for bin and plugins.
void TestLauncher::makeFramework(const QString &installRoot, const QString &version)
{
    for (const char *part : {"bin", "plugins", "qml"})
        makeFolder(installRoot + QStringLiteral("/frameworks/%1/%2").arg(version, QLatin1String(part)));
}

// Returns the rest of the lines that begin with the prefix, in file order: "arg=-n" with prefix
// "arg=" gives "-n". A record that cannot be opened gives an empty list, the same as a tool
// started without arguments, so a test that expects no values must check for the file itself.
QStringList TestLauncher::recorded(const QString &file, const QString &prefix)
{
    QFile record(file);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QStringList values;
    for (const QString &line : QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            values.append(line.mid(prefix.size()));
    }
    return values;
}

// The second "=" in the prefix ends the name, so PATH does not pick up a longer name that starts
// with PATH. The "<unset>" result keeps a variable that is absent apart from one set to an empty
// value.
QString TestLauncher::recordedVariable(const QString &file, const QString &name)
{
    const QStringList values = recorded(file, QStringLiteral("env=%1=").arg(name));
    return values.isEmpty() ? QStringLiteral("<unset>") : values.first();
}

// Finds running daemons by their command line, since the launcher starts them and the test never
// learns their pids. The config path belongs to this box, so a session bus or another box's daemon
// is not counted.
QList<qint64> TestLauncher::busDaemonsFor(const QString &configPath)
{
    QList<qint64> pids;
    const QByteArray needle = "--config-file=" + QFile::encodeName(configPath);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // /proc also lists folders that are not processes, such as "self"; their names do not
        // parse as numbers.
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // The kernel separates the arguments with NUL bytes, so splitting there compares the
        // needle with whole arguments instead of finding it inside a longer one. A process that
        // ended since the listing fails to open and is skipped.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(needle)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            // In the stat file the state letter follows the program name in parentheses. Z is a
            // process that has ended but has not been reaped by its parent; it counts as gone.
            if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
                pids.append(pid);
        }
    }
    return pids;
}

void TestLauncher::standardSwitches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("exact");
    // No tool x is installed here, so exit code 0 with the version shows that -c is answered
    // before the tool is looked for.
    QTest::newRow("-c before any check") << QStringList{QStringLiteral("-c"), QStringLiteral("-t"), QStringLiteral("x")}
                                         << 0 << QByteArray("11.3.2") << true;
    QTest::newRow("no -q") << QStringList{QStringLiteral("-q")} << 1 << QByteArray("PARSE ERROR") << false;
    QTest::newRow("banner") << QStringList{QStringLiteral("--help")} << 0
                            << QByteArray("Orvanta Launcher, Version 11.3.2") << false;
}

void TestLauncher::standardSwitches()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(bool, exact);
    const ov::test::ProcessResult result = ov::test::runProgram(QStringLiteral(OV_LAUNCHER_PATH), arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    // Rows that are not exact accept the text on either stream, so both are joined before the
    // search.
    const QByteArray printed = result.standardOutput + result.standardError;
    if (exact)
        QCOMPARE(result.standardOutput, output);
    else
        QVERIFY2(printed.contains(output), printed.constData());
}

void TestLauncher::startsToolWithFrameworkEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without an inherited PATH the expected value at the end can be written out in full, whatever
    // machine runs the test.
    environment.remove(QStringLiteral("PATH"));
    // A foreign address goes in, and the record must show busaddress::defaultAddress() instead:
    // the launcher replaces an inherited bus address.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("tcp:host=localhost,port=8245"));
    environment.insert(QStringLiteral("OV_RECORD_DIR"), m_records.path());
    // The launcher itself returns 0 or 1, so 3 can come from nowhere but the tool.
    environment.insert(QStringLiteral("OV_RECORD_EXIT"), QStringLiteral("3"));
    const ov::test::ProcessResult result = ov::test::runProgram(
        QStringLiteral(OV_LAUNCHER_PATH),
        {QStringLiteral("-p"), QStringLiteral("1.0"), QStringLiteral("-t"), QStringLiteral("ovEnv"),
         QStringLiteral("-a"), QStringLiteral("-n 1"), QStringLiteral("--"), QStringLiteral("after")},
        environment);
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitCode, 3);

    const QString record = m_records.filePath(QStringLiteral("ovEnv"));
    // The single -a value "-n 1" reaches the tool as two arguments, and "after", which follows
    // "--", does not reach it at all.
    QCOMPARE(recorded(record, QStringLiteral("arg=")), (QStringList{QStringLiteral("-n"), QStringLiteral("1")}));
    const QString framework = root() + QStringLiteral("/frameworks/5.15.8");
    QCOMPARE(recordedVariable(record, QStringLiteral("OV_FW_VERSION")), QStringLiteral("5.15.8"));
    QCOMPARE(recordedVariable(record, QStringLiteral("OV_TOOL_VERSION")), QStringLiteral("1.0"));
    QCOMPARE(recordedVariable(record, QStringLiteral("QTDIR")), framework);
    QCOMPARE(recordedVariable(record, QStringLiteral("QT_PLUGIN_PATH")), framework + QStringLiteral("/plugins"));
    QCOMPARE(recordedVariable(record, QStringLiteral("QML2_IMPORT_PATH")), framework + QStringLiteral("/qml"));
    QCOMPARE(recordedVariable(record, QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
             QString::fromStdString(busaddress::defaultAddress()));
    // The order decides which program is found first: the tool's own folder, then the framework's
    // bin, then the two folders under tools/current. The comparison is literal, so the slash after
    // ovLauncher counts.
    QCOMPARE(recordedVariable(record, QStringLiteral("PATH")),
             QStringLiteral("%1/tools/1.0/ovEnv:%2/bin:%1/tools/current/ovLauncher/:%1/tools/current/bin")
                 .arg(root(), framework));
}

// Each row is a start that must fail, with the stream and the full text of its message. The
// folders are prepared here because the expected texts contain their paths.
void TestLauncher::refusesWhatCannotRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("onStandardOutput");
    QTest::addColumn<QString>("text");
    const QString tools = root() + QStringLiteral("/tools");
    makeFolder(tools + QStringLiteral("/1.0/ovEmpty"));
    QFile plain(tools + QStringLiteral("/1.0/ovPlain/ovPlain"));
    makeFolder(tools + QStringLiteral("/1.0/ovPlain"));
    if (plain.open(QIODevice::WriteOnly))
        plain.write("not a program");
    plain.close();
    // No execute bit is left for anyone. That matters when the tests run as root, who may execute
    // a file as soon as one such bit is set.
    plain.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // This framework has bin but no plugins, so a start gets past the check for bin and stops at
    // the one for plugins.
    makeFolder(root() + QStringLiteral("/frameworks/binonly/bin"));

    const auto tool = [](const char *name, const char *version = "1.0") {
        return QStringList{QStringLiteral("-p"), QLatin1String(version), QStringLiteral("-t"), QLatin1String(name)};
    };
    // Of these rows this is the one whose message goes to standard output; the others use standard
    // error.
    QTest::newRow("no tool folder") << tool("ovEnv", "9.9") << true
                                    << QStringLiteral("ERROR: directory %1/9.9/ovEnv does not exist, bailing.\n")
                                           .arg(tools);
    QTest::newRow("no program") << tool("ovEmpty") << false
                                << QStringLiteral("ERROR: File %1/1.0/ovEmpty/ovEmpty does not exist, bailing.\n")
                                       .arg(tools);
    QTest::newRow("not executable") << tool("ovPlain") << false
                                    << QStringLiteral("ERROR: %1/1.0/ovPlain/ovPlain is not executable, bailing.\n")
                                           .arg(tools);
    // The version is passed with a line end, yet the message must show a plain 9.9 in the path:
    // the launcher strips it before building the path.
    QTest::newRow("no framework") << tool("ovEnv") + QStringList{QStringLiteral("-f"), QStringLiteral("9.9\r\n")}
                                  << false
                                  << QStringLiteral("ERROR: Framework library path %1/frameworks/9.9/bin does not "
                                                    "exist, bailing.\n")
                                         .arg(root());
    // A tool folder from a setting the group writes: its text leads to the
    // installed tool, the kernel past the group's link to the group's copy.
    const QString open = root() + QStringLiteral("/open");
    makeFolder(open + QStringLiteral("/a/b"));
    makeFolder(open + QStringLiteral("/tools/1.0/ovEnv"));
    QFile::link(open + QStringLiteral("/a/b"), open + QStringLiteral("/hop"));
    QFile::copy(tools + QStringLiteral("/1.0/ovEnv/ovEnv"), open + QStringLiteral("/tools/1.0/ovEnv/ovEnv"));
    // Read as text, "open/hop/../.." drops hop and open and ends at the install root, so the path
    // names the installed tools/1.0/ovEnv. The kernel follows hop to open/a/b first, and two steps
    // up from there is open, so it reaches open/tools/1.0/ovEnv.
    const QString throughLink = open + QStringLiteral("/hop/../../tools/1.0/ovEnv");
    QVERIFY(ov::test::makeInstalledFolder(ov::test::boxRoot().prefix(), open + QStringLiteral("/a/b")));
    // The group's write bit goes on open itself, the folder the message must name, and is set
    // after the tree below it is complete.
    QVERIFY(QFile::setPermissions(open, QFile::permissions(open) | QFileDevice::WriteGroup));
    // The message quotes the tool folder as it was given but the writable folder with its links
    // resolved, hence canonicalFilePath for the second part.
    QTest::newRow("tool folder through '..' after a link")
        << QStringList{QStringLiteral("-b"), throughLink, QStringLiteral("-t"), QStringLiteral("ovEnv")} << false
        << QStringLiteral("ERROR: Refusing to start ovEnv from %1: '%2' can be written by its group\n")
               .arg(throughLink, QFileInfo(open).canonicalFilePath());
    QTest::newRow("no plug-ins") << tool("ovEnv") + QStringList{QStringLiteral("-f"), QStringLiteral("binonly")}
                                 << false
                                 << QStringLiteral("ERROR: Framework plugin path %1/frameworks/binonly/plugins does "
                                                   "not exist, bailing.\n")
                                        .arg(root());
}

void TestLauncher::refusesWhatCannotRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, onStandardOutput);
    QFETCH(QString, text);
    const ov::test::ProcessResult result = ov::test::runProgram(QStringLiteral(OV_LAUNCHER_PATH), arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(QString::fromUtf8(onStandardOutput ? result.standardOutput : result.standardError), text);
    // The stream that is not named must stay empty, so a message printed twice or on the wrong
    // stream fails the row.
    QVERIFY((onStandardOutput ? result.standardError : result.standardOutput).isEmpty());
}

// The tool name has to be the last argument of a row: startupRule uses arguments.last() as the
// name of the record to look for. The rows differ in one point each from the first, which is the
// one that starts ovStartup.
void TestLauncher::startupRule_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("startsStartup");
    QTest::newRow("player with -u 0")
        << QStringList{QStringLiteral("-u"), QStringLiteral("0"), QStringLiteral("-t"), QStringLiteral("ovPlayer")}
        << true;
    QTest::newRow("-n") << QStringList{QStringLiteral("-u"), QStringLiteral("0"), QStringLiteral("-n"),
                                       QStringLiteral("-t"), QStringLiteral("ovPlayer")}
                        << false;
    QTest::newRow("agent") << QStringList{QStringLiteral("-u"), QStringLiteral("0"), QStringLiteral("-t"),
                                          QStringLiteral("ovDownlink")}
                           << false;
}

void TestLauncher::startupRule()
{
    if (::geteuid() != 0)
        QSKIP("Running the launcher as another user takes root");
    QFETCH(QStringList, arguments);
    QFETCH(bool, startsStartup);

    // A box that "nobody" can reach, with its own copy of the launcher: the
    // start-up program is started in the user's session, which for an
    // unprivileged launcher is its own.
    QTemporaryDir box;
    QVERIFY(box.isValid());
    // QTemporaryDir makes a folder that its owner alone may enter, so uid 65534 would not get to
    // anything inside.
    QVERIFY(QFile::setPermissions(box.path(), QFile::permissions(box.path()) | QFileDevice::ExeOther
                                                  | QFileDevice::ReadOther));
    const QString installRoot = box.path() + QStringLiteral("/opt/orvanta");
    for (const char *tool : {"ovPlayer", "ovDownlink", "ovStartup"})
        installTool(installRoot, QStringLiteral("1.0"), QLatin1String(tool));
    makeFolder(installRoot + QStringLiteral("/tools/1.0/ovLauncher"));
    const QString launcher = installRoot + QStringLiteral("/tools/1.0/ovLauncher/ovLauncher");
    QVERIFY(QFile::copy(QStringLiteral(OV_LAUNCHER_PATH), launcher));
    QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFileDevice::ExeOther
                                                | QFileDevice::ReadOther));
    // The link target is relative and resolves beside the link, giving tools/1.0 inside this box.
    QVERIFY(QFile::link(QStringLiteral("1.0"), installRoot + QStringLiteral("/tools/current")));
    makeFramework(installRoot, QStringLiteral("5.15.8"));
    QVERIFY(QFile::link(QStringLiteral("5.15.8"), installRoot + QStringLiteral("/frameworks/current")));
    for (const QString &folder : {installRoot, installRoot + QStringLiteral("/data")}) {
        makeFolder(folder);
        // mkdir permissions are cut by the umask, so the mode is set with chmod. The launcher runs
        // as uid 65534 here and could not create anything in these folders otherwise.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    }
    QTemporaryDir records;
    // The recorder creates a temporary file here and renames it, and both need write access to the
    // folder itself.
    QVERIFY(::chmod(QFile::encodeName(records.path()).constData(), 0777) == 0);
    // The folders made above follow the umask.
    QStringList reached;
    for (const char *folder :
         {"tools/1.0/ovPlayer", "tools/1.0/ovDownlink", "tools/1.0/ovStartup", "tools/1.0/ovLauncher",
          "frameworks/5.15.8/bin", "frameworks/5.15.8/plugins", "frameworks/5.15.8/qml"})
        reached.append(installRoot + QLatin1Char('/') + QLatin1String(folder));
    const ov::test::PassageForOtherUsers passage(box.path(), reached);
    QVERIFY(passage.isValid());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    environment.insert(QStringLiteral("OV_RECORD_DIR"), records.path());
    // The tool waits for the start-up program's record, briefly when none is
    // expected, so that a late start would still be seen.
    environment.insert(QStringLiteral("OV_RECORD_WAIT_FOR"), records.filePath(QStringLiteral("ovStartup")));
    // 10000 ms is a ceiling: the recorder polls every 10 ms and ends once the file is there. The
    // 1500 ms are waited in full when no ovStartup is expected, and add that much to each such
    // row.
    environment.insert(QStringLiteral("OV_RECORD_WAIT_MS"), startsStartup ? QStringLiteral("10000")
                                                                           : QStringLiteral("1500"));
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    // In a sanitizer build a leak report changes the exit code of a process, and this test needs
    // the 0 that comes from the tool.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // setpriv switches user and group and drops the supplementary groups, so no group of root's
    // still grants access. Its "--" keeps it from reading the launcher's -p as an option of its
    // own.
    const ov::test::ProcessResult result = ov::test::runProgram(
        QStringLiteral("setpriv"),
        QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                    QStringLiteral("--"), launcher, QStringLiteral("-p"), QStringLiteral("1.0")}
            + arguments,
        environment);
    QVERIFY2(result.finished && result.exitCode == 0, (result.standardOutput + result.standardError).constData());
    // Checked before the start-up program: without proof that the tool ran, an absent ovStartup
    // record would say nothing about the rule.
    QVERIFY(QFile::exists(records.filePath(arguments.last())));
    QCOMPARE(QFile::exists(records.filePath(QStringLiteral("ovStartup"))), startsStartup);
}

// Follows the box's bus through its whole life: start, a tool registering on it, a call from a
// second client, a stop by SIGTERM, and a second launcher that is killed outright.
void TestLauncher::ipcRunsTheBoxBus()
{
    QProcess launcher;
    launcher.start(QStringLiteral(OV_LAUNCHER_PATH), {QStringLiteral("--ipc")});
    QVERIFY(launcher.waitForStarted());
    const QString socket = QString::fromStdString(busaddress::socketPath());
    const QString config = ov::test::boxRoot().dataRoot() + QStringLiteral("/run/ovbus.conf");
    // The launcher has only been started at this point; the socket's appearance is the sign that
    // the daemon is up, so the config file is checked after it.
    QTRY_VERIFY(QFile::exists(socket));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(config).constData(), &info), 0);
    // The mask removes the file type from st_mode and leaves the permission bits.
    QCOMPARE(info.st_mode & 07777, 0640u);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busaddress::defaultAddress()));
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(ov::test::helperPath(QStringLiteral("bustool_child")),
               {QStringLiteral("register"), QStringLiteral("ovX"), QStringLiteral("-1")});
    QVERIFY(tool.waitForStarted());
    QByteArray printed;
    // The condition runs again on each poll and each read drains the pipe, so the output is
    // collected in printed; a "registered" that arrives in two pieces is still found.
    QTRY_VERIFY2((printed += tool.readAllStandardOutput() + tool.readAllStandardError()).contains("registered"),
                 printed.constData());

    {
        // This handle lives in an inner scope because a connection stays open while a
        // QDBusConnection still refers to it; it has to be gone before disconnectFromBus for the
        // bus to be left.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(busaddress::defaultAddress()), QStringLiteral("box"));
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        // The bus itself names the process that owns the service, which proves that the tool
        // registered on this bus and not on the user's session bus.
        QCOMPARE(bus.interface()->servicePid(QStringLiteral("com.orvanta.tools.ovX")).value(),
                 static_cast<uint>(tool.processId()));
        // The tool sees this process's real pid as the caller.
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("com.orvanta.tools.ovX"), QStringLiteral("/"), QStringLiteral("com.orvanta.test.Probe"),
            QStringLiteral("CallerPid")));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toUInt(), static_cast<uint>(::getpid()));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("box"));
    // The tool gets no signal; closing its standard input is what makes it finish.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(10000));

    // Exactly one daemon must be found while it runs, or the later checks for an empty list would
    // also pass with a search that finds nothing.
    QCOMPARE(busDaemonsFor(config).size(), 1);
    // A stop (SIGTERM, as the service manager sends it) ends the daemon; so
    // does the launcher's own end.
    QVERIFY(::kill(static_cast<pid_t>(launcher.processId()), SIGTERM) == 0);
    QVERIFY(launcher.waitForFinished(5000));
    QTRY_VERIFY(busDaemonsFor(config).isEmpty());
    QProcess again;
    again.start(QStringLiteral(OV_LAUNCHER_PATH), {QStringLiteral("--ipc")});
    QVERIFY(again.waitForStarted());
    // Waits for the process and not for the socket file, which the first run could have left
    // behind.
    QTRY_COMPARE(busDaemonsFor(config).size(), 1);
    // SIGKILL cannot be caught, so the endAllJobs calls in main do not run. The daemon must still
    // go away with the launcher.
    QVERIFY(::kill(static_cast<pid_t>(again.processId()), SIGKILL) == 0);
    QVERIFY(again.waitForFinished(5000));
    QTRY_VERIFY(busDaemonsFor(config).isEmpty());
}

void TestLauncher::listsInstalledVersions_data()
{
    QTest::addColumn<QString>("layout"); // folders, "name>target" for links; "@" the box's install root
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    // This text and the next are expected on standard output in spite of their wording, and the
    // exit code stays 0. The warning about a target outside the install directory is the one that
    // goes to standard error.
    const QString invalid = QStringLiteral("Error: 'current' is not valid. Tool will not run without fixing the 'current' "
                                           "direction. This is not supported!\n");
    const QString missing = QStringLiteral("Warning: 'current' does not exist. Tool will not run without specifying a "
                                           "version. This is not supported!\n");
    // A real folder called current is reported as invalid and is still listed among the versions.
    QTest::newRow("plain current folder") << QStringLiteral("tools/1.0 tools/current") << QStringLiteral("tools")
                                          << invalid + QStringLiteral("* 1.0\n* current\n") << QString();
    // The version shown is the last part of the link's target, 9. The folder tools comes before
    // the link in the layout because creating a link does not create its parent; it holds no
    // version, so no starred line follows.
    QTest::newRow("current outside tools") << QStringLiteral("elsewhere/9 tools tools/current>@/elsewhere/9")
                                           << QStringLiteral("tools") << QStringLiteral("Current version: 9\n")
                                           << QStringLiteral("Warning: the 'current' version is pointing to a package "
                                                             "outside of the install directory. This is strongly "
                                                             "discouraged and not supported!\n");
    // The link exists but its target 2.0 does not, so current is reported as not existing and is
    // left out of the list.
    QTest::newRow("dangling") << QStringLiteral("tools/1.0 tools/current>@/tools/2.0") << QStringLiteral("tools")
                              << missing + QStringLiteral("* 1.0\n") << QString();
    // Add-ons sit one level deeper, tool, then add-on, then version, and the output is indented to
    // match. The current link does not appear among the starred versions.
    QTest::newRow("addon") << QStringLiteral("addons/ovPlayer/A/3 addons/ovPlayer/A/current>@/addons/ovPlayer/A/3")
                           << QStringLiteral("addons")
                           << QStringLiteral("ovPlayer:\n    A: Current version: 3\n\n        * 3\n") << QString();
    QTest::newRow("no addons") << QString() << QStringLiteral("addons") << QStringLiteral("No addons installed\n")
                               << QString();
    // The three lists follow one another without headings: tools, add-ons, frameworks. The layout
    // has no frameworks/current, hence the warning before 5.15.8.
    QTest::newRow("all") << QStringLiteral("tools/1.0 tools/current>@/tools/1.0 frameworks/5.15.8")
                         << QStringLiteral("all")
                         << QStringLiteral("Current version: 1.0\n* 1.0\nNo addons installed\n") + missing
                                + QStringLiteral("* 5.15.8\n")
                         << QString();
}

void TestLauncher::listsInstalledVersions()
{
    QFETCH(QString, layout);
    QFETCH(QString, kind);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QTemporaryDir box;
    const QString installRoot = box.path() + QStringLiteral("/opt/orvanta");
    // Entries are handled in order. The empty layout of "no addons" gives no entries, so in that
    // row the install root itself does not exist.
    for (const QString &entry : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char('>'));
        // An entry with ">" splits into link and target: "tools/current>@/tools/1.0" makes
        // installRoot/tools/current point to installRoot/tools/1.0. A target need not exist, which
        // the "dangling" row relies on.
        if (parts.size() == 2) {
            QString target = parts.at(1);
            QVERIFY(QFile::link(target.replace(QLatin1Char('@'), installRoot), installRoot + QLatin1Char('/') + parts.at(0)));
        } else {
            makeFolder(installRoot + QLatin1Char('/') + entry);
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    const ov::test::ProcessResult result =
        ov::test::runProgram(QStringLiteral(OV_LAUNCHER_PATH), {QStringLiteral("-l"), kind}, environment);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QString::fromUtf8(result.standardOutput), output);
    QCOMPARE(QString::fromUtf8(result.standardError), errors);
}

void TestLauncher::stopRequest_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("atLeastMs");
    // ovFake quits on its starter's "ovEnd!"; the recorder never listens and
    // is ended with the launcher 5 s after the stop.
    QTest::newRow("tool that quits") << QStringLiteral("ovFake") << 0 << 0;
    // The expected 0 is not the tool's exit code: once the 5000 ms are over, main leaves with the
    // record's exitCode, which starts at 0.
    QTest::newRow("tool that ignores it") << QStringLiteral("ovDeaf") << 0 << 5000;
}

// Starts a tool through the launcher, sends the launcher SIGTERM and checks how it ends, how long
// that takes and that the tool is gone too.
void TestLauncher::stopRequest()
{
    QFETCH(QString, tool);
    QFETCH(int, exitCode);
    QFETCH(int, atLeastMs);
    const QString folder = root() + QStringLiteral("/tools/1.0/") + tool;
    makeFolder(folder);
    const QString program = folder + QLatin1Char('/') + tool;
    QFile::remove(program);
    QVERIFY(QFile::copy(ov::test::helperPath(tool == QLatin1String("ovFake") ? QStringLiteral("fake_tool")
                                                                             : QStringLiteral("tool_recorder")),
                        program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
    QFile pin(folder + QStringLiteral("/.qtinfo"));
    QVERIFY(pin.open(QIODevice::WriteOnly));
    // No -f is passed, so this names the framework that initTestCase made.
    pin.write("5.15.8\n");
    pin.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OV_RECORD_DIR"), m_records.path());
    // Nothing creates this file, so the recorder waits its full 60 s. That is far beyond the 5 s a
    // stop allows, so it is still running when the launcher gives up.
    environment.insert(QStringLiteral("OV_RECORD_WAIT_FOR"), m_records.filePath(QStringLiteral("never")));
    environment.insert(QStringLiteral("OV_RECORD_WAIT_MS"), QStringLiteral("60000"));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(OV_LAUNCHER_PATH), {QStringLiteral("-p"), QStringLiteral("1.0"), QStringLiteral("-t"), tool});
    QVERIFY(launcher.waitForStarted());
    // The tool is up: its quit socket (root's in the run folder, any other
    // user's in its session folder), or its record.
    const QString run = ov::test::boxRoot().dataRoot() + (::geteuid() == 0 ? QStringLiteral("/run")
                                                                          : QStringLiteral("/run/session"));
    // A signal sent too early would meet a launcher without a tool. QDir::System is needed because
    // QDir lists sockets under that filter. The recorder renames its record into place, so once
    // the file exists it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(tool == QLatin1String("ovFake")
                                 ? !QDir(run).entryList({QStringLiteral("ovLauncher_*")}, QDir::System).isEmpty()
                                 : QFileInfo::exists(m_records.filePath(tool)),
                             10000);
    QElapsedTimer stopping;
    // Started before the signal is sent, so the measured time covers the whole stop and cannot
    // come out below the 5 s wait.
    stopping.start();
    QVERIFY(::kill(static_cast<pid_t>(launcher.processId()), SIGTERM) == 0);
    QVERIFY(launcher.waitForFinished(10000));
    // A process ended by an unhandled SIGTERM would show as CrashExit; NormalExit means the
    // launcher took the signal and left by itself.
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), exitCode);
    QVERIFY(stopping.elapsed() >= atLeastMs);
    // For ovFake the limit is 4000 ms, below the 5 s wait, so it must have quit on request. For
    // ovDeaf the window runs from 5000 to 9000 ms.
    QVERIFY(stopping.elapsed() < atLeastMs + 4000);
    // The lambda is called again on each poll until no process has this program as its executable.
    // The tool's pid is not known here, so it is recognised by the path behind /proc/<pid>/exe.
    QTRY_VERIFY([&program] {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == program)
                return false;
        }
        return true;
    }());
}

// The Q_OBJECT class is declared in a .cpp file, so the moc output has to be included here, after
// the class.
OV_TEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
