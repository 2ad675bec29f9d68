/*
 * Tests the session program from outside, as a separate process on a private bus and X display,
 * and judges it by its D-Bus answers, its log output and what happens to real windows.
 * initTestCase brings up the bus, the display, a caller installed in the tools folder and the
 * session program, which the test functions then share. Most requests go through call(), which
 * runs that caller and returns its printed answer, such as "reply true". Long-running programs are
 * held in Child, whose collected output the tests search. A test that replaces the session program
 * has to start the usual one again before it ends.
 */
#include "base/processutil.h"
#include "misc/directories.h"
#include "platform/folderpermissions.h"
#include "platform/toolsaccount.h"
#include "platform/windowplacement_x11.h"
#include "system/systemtools.h"
#include "testsupport/boxroot.h"
#include "testsupport/otheruser.h"
#include "testsupport/passageforotherusers.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

// The session program counts as started once this name is on the bus. usercontext_caller spells
// out the same name, so the two must change together.
const QString busName = QStringLiteral("com.orvanta.tools.ovUserContext");

// A child whose output is read as it comes.
class Child
{
public:
    // A program that does not start is not reported here; it shows later as output that never
    // comes.
    Child(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        // Log messages normally go to standard error and the helpers print to standard output;
        // merged, both can be found through output().
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        m_process.waitForStarted(5000);
    }
    ~Child()
    {
        // The window helpers run until they are ended, so they are killed rather than waited for.
        // Waiting afterwards keeps QProcess from being destroyed with its program still running.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    QProcess &process() { return m_process; }
    int pid() const { return int(m_process.processId()); }
    // readAll hands out bytes once only, so they are added to m_output and the whole text since
    // the start is returned. Tests can therefore search it repeatedly and count messages.
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    // A whole line equal to line has been printed, within 10 s.
    bool waitForLine(const QByteArray &line)
    {
        QDeadlineTimer deadline(10000);
        // The newline put in front lets the very first line match too: "ready\n" becomes
        // "\nready\n". Because both ends are compared, "state 1" is not found in "state 10", and a
        // line still being written does not count. Lines printed before the call do count, so
        // tests wait for values not seen earlier.
        while (!('\n' + output()).contains('\n' + line + '\n')) {
            if (deadline.hasExpired())
                return false;
            // A short wait, so that the deadline is checked again even when the program prints
            // nothing.
            m_process.waitForReadyRead(50);
        }
        return true;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

// ovUserContext on a private bus and a private X display with a window
// manager, called the way the box's tools call it: by a program inside the
// install root's tools folder.
class TestUserContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void placementFollowsTheCall();
    void minimizedWindowIsRestored();
    void processWithoutMainWindow_data();
    void processWithoutMainWindow();
    void secondInstanceEnds();
    void callerOutsideToolsIsRefused();
    void requestShellWithoutTerminal();
    void servesTheBoxWhenRunAsTheSessionUser();

private:
    // Starts the session program (command: the program, then its arguments)
    // once the last one has given up its name. Empty when it claims its name,
    // else what it printed.
    QString startUserContext(const QStringList &command, const QProcessEnvironment &environment);
    QProcessEnvironment userContextEnvironment() const;
    QByteArray call(const QStringList &arguments);
    // Set only when the window is the process's main window.
    void startMainWindow(std::unique_ptr<Child> &started);
    QByteArray windowState(const QByteArray &windowId);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_display;
    std::unique_ptr<Child> m_userContext;
    // Path of the caller's copy inside the tools folder, which call() runs.
    QString m_caller;
};

void TestUserContext::initTestCase()
{
    // The bus must be up before the first use of QDBusConnection::sessionBus(), which connects
    // once and keeps that connection.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_display = std::make_unique<ov::test::XvfbDisplay>(QStringList{}, true);
    QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorString()));
    // Needed by this process itself, since some tests call windowplacement and processutil
    // directly. Children get the display through the environment passed to them.
    qputenv("DISPLAY", m_display->display().toLatin1());

    // The caller must run from the tools folder to be served.
    const QString toolsBin = ov::test::boxRoot().installRoot() + QStringLiteral("/tools/1.0/ovCaller");
    QVERIFY(QDir().mkpath(toolsBin));
    m_caller = toolsBin + QStringLiteral("/usercontext_caller");
    // A real copy, because the session program compares canonical paths: a symbolic link would
    // resolve to the helper's own folder and be refused.
    QVERIFY(QFile::copy(ov::test::helperPath(QStringLiteral("usercontext_caller")), m_caller));
    // Installed programs: every user may run them.
    QVERIFY(QFile::setPermissions(m_caller,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString error = startUserContext({QStringLiteral(OV_USERCONTEXT_PATH)}, userContextEnvironment());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QProcessEnvironment TestUserContext::userContextEnvironment() const
{
    QProcessEnvironment environment = m_display->environment();
    environment.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    // Turns on the debug messages of the command proxy, such as "Setting main window position for
    // pid", which placementFollowsTheCall looks for.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("dbuscmdproxy.debug=true"));
    return environment;
}

QString TestUserContext::startUserContext(const QStringList &command, const QProcessEnvironment &environment)
{
    // The old program is ended and its name seen to vanish before the new one starts. Otherwise
    // the second wait could be satisfied by the old registration, and the new program would end as
    // a second instance does.
    m_userContext.reset();
    if (!QTest::qWaitFor([] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(busName); },
                         10000))
        return QStringLiteral("the last session program still holds its name");
    m_userContext = std::make_unique<Child>(command.first(), command.mid(1), environment);
    if (!QTest::qWaitFor([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value(); },
                         10000))
        return QString::fromLocal8Bit(m_userContext->output());
    return QString();
}

void TestUserContext::cleanupTestCase()
{
    // Taken down in the reverse order of initTestCase, so the session program is gone before the
    // display and the bus it uses.
    m_userContext.reset();
    m_display.reset();
    m_bus.reset();
}

QByteArray TestUserContext::call(const QStringList &arguments)
{
    // The caller itself gives up on a D-Bus reply after 10 s, so the 15 s here leave it time to
    // print the error.
    const ov::test::ProcessResult result = ov::test::runProgram(m_caller, arguments, m_display->environment(), 15000);
    return result.standardOutput.trimmed();
}

// The QTRY macros leave a function by a plain return, so this one must be void and hands its
// window out through the parameter. After a failure started stays empty, which is why callers
// follow with QVERIFY(window).
void TestUserContext::startMainWindow(std::unique_ptr<Child> &started)
{
    auto window = std::make_unique<Child>(ov::test::helperPath(QStringLiteral("window_child")), QStringList(),
                                          m_display->environment());
    QTRY_VERIFY_WITH_TIMEOUT(window->output().contains("shown "), 10000);
    // The program's own "shown" line does not prove that the lookup by process id finds the window
    // yet, so that is awaited separately.
    QTRY_VERIFY_WITH_TIMEOUT(windowplacement::mainWindow(window->pid()) != 0, 10000);
    started = std::move(window);
}

QByteArray TestUserContext::windowState(const QByteArray &windowId)
{
    // Asks xprop, so the state is read from the X server and not taken from the session program's
    // word.
    return ov::test::runProgram(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), QString::fromLatin1(windowId), QStringLiteral("_NET_WM_STATE")},
                                m_display->environment())
        .standardOutput;
}

// Turns typed values into the caller's command line: {7, true, 10} becomes "7", "true", "10". The
// caller sends "true" and "false" as bool and the rest as int, which has to fit the slot's
// signature.
static QStringList args(const char *method, std::initializer_list<QVariant> values)
{
    QStringList list{QString::fromLatin1(method)};
    for (const QVariant &value : values)
        list << value.toString();
    return list;
}

void TestUserContext::placementFollowsTheCall()
{
    std::unique_ptr<Child> window;
    startMainWindow(window);
    QVERIFY(window);
    const QByteArray output = window->output();
    // Skips the six characters of "shown " and takes the rest of the line: in "shown 123\n" the id
    // starts at 6, the newline is at 9, and three characters are kept.
    const int at = output.indexOf("shown ") + 6;
    const QByteArray windowId = output.mid(at, output.indexOf('\n', at) - at);
    const int pid = window->pid();

    QCOMPARE(call(args("setMainWindowPosition", {pid, true, false, 10, 20, 300, 200})), QByteArray("reply true"));
    // The window reports its own geometry, so this proves the move took place and not just that
    // the call answered true.
    QVERIFY2(window->waitForLine("frame 10 20 size 300 200"), window->output().constData());
    QTRY_VERIFY(windowState(windowId).contains("_NET_WM_STATE_ABOVE"));
    QTRY_VERIFY(m_userContext->output().contains("Setting main window position for pid " + QByteArray::number(pid)));

    // Same geometry with topmost off: the state set by the first call has to be cleared, not
    // merely left unset.
    QCOMPARE(call(args("setMainWindowPosition", {pid, false, false, 10, 20, 300, 200})), QByteArray("reply true"));
    QTRY_VERIFY(!windowState(windowId).contains("_NET_WM_STATE_ABOVE"));

    // Full screen asks for nothing more: the small geometry stands.
    QCOMPARE(call(args("setMainWindowPosition", {pid, false, true, 30, 40, 320, 240})), QByteArray("reply true"));
    // These numbers differ from the earlier ones, so a line already printed cannot satisfy the
    // wait.
    QVERIFY2(window->waitForLine("frame 30 40 size 320 240"), window->output().constData());
    QVERIFY(!windowState(windowId).contains("_NET_WM_STATE_FULLSCREEN"));

    QCOMPARE(call(args("makeMainWindowTopmost", {pid})), QByteArray("reply true"));
    // The calls before left the window not topmost, so the state seen here comes from
    // makeMainWindowTopmost.
    QTRY_VERIFY(windowState(windowId).contains("_NET_WM_STATE_ABOVE"));
}

void TestUserContext::minimizedWindowIsRestored()
{
    std::unique_ptr<Child> window;
    startMainWindow(window);
    QVERIFY(window);
    const int pid = window->pid();
    // Minimized directly by this process, without the session program, so that only the restoring
    // is asked for over the bus.
    QVERIFY(processutil::minimizeMainWindow(pid));
    // Qt::WindowMinimized is 1 and Qt::WindowNoState is 0, so the window prints "state 1" here and
    // "state 0" once restored.
    QVERIFY2(window->waitForLine("state " + QByteArray::number(int(Qt::WindowMinimized))), window->output().constData());
    QCOMPARE(call(args("restoreMainWindow", {pid})), QByteArray("reply true"));
    QVERIFY2(window->waitForLine("state " + QByteArray::number(int(Qt::WindowNoState))), window->output().constData());
    QCOMPARE(call(args("placeMainWindowOnForeground", {pid})), QByteArray("reply true"));
}

void TestUserContext::processWithoutMainWindow_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("transient") << QStringLiteral("transient");
    QTest::newRow("unmapped") << QStringLiteral("unmapped");
}

void TestUserContext::processWithoutMainWindow()
{
    QFETCH(QString, mode);
    Child window(ov::test::helperPath(QStringLiteral("usercontext_window")), {mode}, m_display->environment());
    // For the transient window "ready" follows its mapping, so the calls below meet a window that
    // is really shown and still must not be taken for a main window.
    QVERIFY2(window.waitForLine("ready"), window.output().constData());
    const int pid = window.pid();
    const QByteArray message = "Failed to create handle to the main window of process " + QByteArray::number(pid);
    const QList<QStringList> calls{args("setMainWindowPosition", {pid, true, false, 10, 20, 300, 200}),
                                   args("makeMainWindowTopmost", {pid}),
                                   args("placeMainWindowOnForeground", {pid}), args("restoreMainWindow", {pid})};
    for (const QStringList &arguments : calls) {
        // Output accumulates over the calls and rows, so the number of messages is compared before
        // and after: each call must add exactly one.
        const int before = int(m_userContext->output().count(message));
        QCOMPARE(call(arguments), QByteArray("reply false"));
        QTRY_COMPARE(int(m_userContext->output().count(message)), before + 1);
    }
}

void TestUserContext::secondInstanceEnds()
{
    const ov::test::ProcessResult second =
        ov::test::runProgram(QStringLiteral(OV_USERCONTEXT_PATH), {}, m_display->environment(), 20000);
    // Tells a program that ended by itself from one still running when the 20 s were over.
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 1);
    // The first one still serves.
    QCOMPARE(call(args("restoreMainWindow", {int(::getpid())})), QByteArray("reply false"));
}

void TestUserContext::callerOutsideToolsIsRefused()
{
    std::unique_ptr<Child> window;
    startMainWindow(window);
    QVERIFY(window);
    const int pid = window->pid();
    // Sent by the test program itself, whose executable lies outside the tools folder. Running as
    // the same user does not help it, because its executable can be read and its path is what
    // fails.
    QDBusMessage message = QDBusMessage::createMethodCall(busName, QStringLiteral("/Cmd"),
                                                          QStringLiteral("com.orvanta.tools.ovUserContext.Cmd"),
                                                          QStringLiteral("setMainWindowPosition"));
    // Position 500, 510 is asked for nowhere else in this test, so finding it in the window's
    // output could only mean that the refused call was carried out.
    message << pid << false << false << 500 << 510 << 300 << 200;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    QTRY_VERIFY(m_userContext->output().contains("Cannot grant pid " + QByteArray::number(::getpid()) + " privileges"));
    // The window manager handles requests in order: once the allowed one is
    // done, a refused one carried out would have shown before it.
    QCOMPARE(call(args("setMainWindowPosition", {pid, false, false, 60, 70, 300, 200})), QByteArray("reply true"));
    QVERIFY2(window->waitForLine("frame 60 70 size 300 200"), window->output().constData());
    QVERIFY(!window->output().contains("frame 500 510"));
}

void TestUserContext::requestShellWithoutTerminal()
{
    // With a terminal installed the request would really open one, so the test runs only where
    // none is found.
    if (!findSystemToolCommand(Terminal).isEmpty())
        QSKIP("a terminal is installed on this machine");
    // The slot returns nothing, so the answer is the bare word "reply", even though no terminal
    // could be started. The call after it shows that the program still serves.
    QCOMPARE(call({QStringLiteral("requestShell")}), QByteArray("reply"));
    QCOMPARE(call(args("restoreMainWindow", {int(::getpid())})), QByteArray("reply false"));
}

// On a box the session program, the player and the other tools of the
// session run as the session's user, who is neither root nor the install
// root's owner: its tools are closed to debuggers, so the kernel shows their
// executables to no other process of that user, and root's to no one but
// root. The watchdog (root) and the player (the session's user) are served
// all the same; a third user is not.
void TestUserContext::servesTheBoxWhenRunAsTheSessionUser()
{
    if (::geteuid() != 0)
        QSKIP("Running the session program as another user takes root");
    constexpr unsigned sessionUser = 65534;
    // The bus lets in only users the machine knows.
    const struct passwd *third = ::getpwnam("daemon");
    if (!third)
        QSKIP("No user 'daemon' on this machine");
    // Copied out at once, since getpwnam returns static storage that a later lookup may overwrite.
    const unsigned thirdUser = third->pw_uid;
    // The tools' group may own the tools' bus names.
    const unsigned toolsGroup = toolsaccount::groupId();
    const QString installed =
        ov::test::boxRoot().installRoot() + QStringLiteral("/tools/1.0/ovUserContext/ovUserContext");
    QVERIFY(QDir().mkpath(QFileInfo(installed).path()));
    // QFile::copy does not overwrite, so a copy left from before has to go first.
    QFile::remove(installed);
    QVERIFY(QFile::copy(QStringLiteral(OV_USERCONTEXT_PATH), installed));
    // Takes over the caller's permissions, which let every user read and run the file.
    QVERIFY(QFile::setPermissions(installed, QFile::permissions(m_caller)));
    // The box's folders, writable for the tools' group, as the programs of
    // the session need them.
    for (const QString &folder :
         {ov::test::boxRoot().dataRoot(), ov::test::boxRoot().dataRoot() + QStringLiteral("/logs")}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(SystemSpecific::makeWritableForAll(folder.toStdString()));
    }
    createStandardDirectories(QStringLiteral("ovUserContext"));
    // A named object, so that it lasts until the function returns and covers all the calls made as
    // other users.
    const ov::test::PassageForOtherUsers passage(ov::test::boxRoot().prefix(),
                                                 {QFileInfo(installed).path(), QFileInfo(m_caller).path(),
                                                  ov::test::boxRoot().dataRoot() + QStringLiteral("/run")});
    QVERIFY(passage.isValid());

    const ov::test::CommandAs asSessionUser =
        ov::test::commandAs(sessionUser, toolsGroup, installed, {}, userContextEnvironment());
    // startUserContext takes the first entry as the program and the rest as its arguments, so the
    // command that switches user is joined into one list.
    QString error =
        startUserContext(QStringList{asSessionUser.program} + asSessionUser.arguments, asSessionUser.environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A process without a main window: served, the answer is false.
    const QStringList command = args("restoreMainWindow", {int(::getpid())});
    // Only the user changes between these calls; program, group and command stay the same, so a
    // different answer comes from the user alone.
    const auto callAs = [&](unsigned user) {
        return ov::test::runProgramAs(user, toolsGroup, m_caller, command, m_display->environment(), 15000)
            .standardOutput.trimmed();
    };
    // The caller closes itself to debuggers, so its executable is hidden from the session program.
    // It is served because its user id equals the session program's own.
    QCOMPARE(callAs(sessionUser), QByteArray("reply false"));
    // As root, as the watchdog calls.
    QCOMPARE(call(command), QByteArray("reply false"));
    // Hidden as well, but neither root nor the session's user, so it is refused.
    QCOMPARE(callAs(thirdUser), QByteArray("error org.freedesktop.DBus.Error.AccessDenied"));
    // The session program was started anew in this test and its output begins empty, so a refusal
    // logged in an earlier test cannot match.
    QTRY_VERIFY(m_userContext->output().contains("Cannot grant pid"));

    // Puts the usual session program back in place of the one run as another user, as the tests
    // share m_userContext.
    error = startUserContext({QStringLiteral(OV_USERCONTEXT_PATH)}, userContextEnvironment());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here
// at the end.
OV_TEST_MAIN(TestUserContext)
#include "tst_usercontext.moc"
