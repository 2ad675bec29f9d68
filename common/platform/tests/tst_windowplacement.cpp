/*
 * Tests window placement by process id on private Xvfb displays. For each test init() starts a
 * helper program with one window on a display that has a window manager, and reads the window's id
 * from the helper's output. The tests then request a change and wait until the helper's output or
 * xprop shows it, because the window manager acts some time after the call returns. States that
 * last only a moment under a window manager are built by hand with FakeClient, on a second display
 * without one.
 */
#include "platform/windowplacement_x11.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using windowplacement::Action;
using windowplacement::Result;

// Drops the error code, so that a test can compare the result in one expression.
Result apply(int pid, Action action)
{
    int error = 0;
    return windowplacement::apply(pid, action, &error);
}

Result setPosition(int pid, bool topmost, int x, int y, int width, int height)
{
    int error = 0;
    return windowplacement::setPosition(pid, topmost, x, y, width, height, &error);
}

// A client as the window manager leaves it for a moment while it shows or
// hides it: in the client list, with its WM_STATE, the window itself mapped
// or not inside a frame that is not mapped. Made on the display that DISPLAY
// names, which must have no window manager.
class FakeClient
{
public:
    // xcb_connect() returns a connection object even when it fails, so the destructor may
    // disconnect in either case. After a failure m_window stays XCB_NONE and isValid() returns
    // false.
    FakeClient(std::uint32_t wmState, bool mapped, std::uint32_t pid)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // The frame is never mapped, so the client inside it is not visible on screen even when it
        // is mapped itself.
        const xcb_window_t frame = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, frame, root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, frame, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (mapped)
            xcb_map_window(m_connection, m_window);
        const xcb_atom_t wmStateAtom = atom("WM_STATE");
        // WM_STATE holds two 32-bit values, the state and an icon window, and uses its own atom as
        // the property's type.
        const std::uint32_t stateValue[] = {wmState, XCB_NONE};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, wmStateAtom, wmStateAtom, 32, 2,
                            stateValue);
        // This property ties the window to a process; the test passes its own id.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        // Normally the window manager keeps this list on the root window. Here it is replaced by a
        // list with this one client.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                            32, 1, &m_window);
        // A round trip: everything above is done when it returns.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~FakeClient() { xcb_disconnect(m_connection); }
    // Each object owns its connection; a copy would disconnect it a second time.
    FakeClient(const FakeClient &) = delete;
    FakeClient &operator=(const FakeClient &) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_window != XCB_NONE; }
    xcb_window_t window() const { return m_window; }

private:
    xcb_atom_t atom(const char *name)
    {
        // The 0 asks the server to create the atom if it does not exist, as may be the case on a
        // fresh display where no window manager has used these names. The caller has to free the
        // reply.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = XCB_NONE;
};

} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void setPositionMovesAndResizes();
    void topmostFlagFollowsTheCall();
    void stateOperations();
    void processWithoutWindow_data();
    void processWithoutWindow();
    void clientBetweenStatesIsStillTheMainWindow_data();
    void clientBetweenStatesIsStillTheMainWindow();

private:
    bool waitForLine(const QByteArray &line);
    QByteArray windowState(const QByteArray &property);

    std::unique_ptr<ov::test::XvfbDisplay> m_display;
    std::unique_ptr<QProcess> m_window;
    // What the helper has printed since the last clear. Lines stay in it after they are matched,
    // so an old line can satisfy a later wait.
    QByteArray m_output;
    // The window id as the decimal text the helper printed.
    QByteArray m_windowId;
};

void TestWindowPlacement::initTestCase()
{
    // The second argument asks for a window manager, which keeps the client list and carries out
    // the state changes.
    m_display = std::make_unique<ov::test::XvfbDisplay>(QStringList{}, true);
    QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorString()));
    // The placement functions take no display, so the test process has to name it in its
    // environment; the helper gets its own environment in init().
    qputenv("DISPLAY", m_display->display().toLatin1());
}

void TestWindowPlacement::cleanupTestCase()
{
    // Runs after the last cleanup(), so the helper is gone before its display.
    m_display.reset();
}

void TestWindowPlacement::init()
{
    cleanup();
    m_output.clear();
    m_window = std::make_unique<QProcess>();
    m_window->setProcessEnvironment(m_display->environment());
    m_window->start(ov::test::helperPath(QStringLiteral("window_child")), QStringList());
    QVERIFY(m_window->waitForStarted(5000));
    // The condition is evaluated again on each poll, and each time it appends what has newly
    // arrived to m_output.
    QTRY_VERIFY2_WITH_TIMEOUT((m_output += m_window->readAllStandardOutput()).contains("shown "),
                              (m_output + m_window->readAllStandardError()).constData(), 10000);
    // Skips the six characters of "shown " and takes the rest of the line: for "shown 4194311" at
    // the start, at is 6 and the id is the seven characters up to the line break.
    const int at = m_output.indexOf("shown ") + 6;
    m_windowId = m_output.mid(at, m_output.indexOf('\n', at) - at);
    // The window manager's client list knows the window a moment after it
    // is shown.
    QTRY_VERIFY_WITH_TIMEOUT(windowplacement::mainWindow(int(m_window->processId())) != 0, 10000);
}

void TestWindowPlacement::cleanup()
{
    if (m_window) {
        m_window->kill();
        // Waits for the end, because a QProcess should not be destroyed while its program still
        // runs.
        m_window->waitForFinished(5000);
        m_window.reset();
    }
}

bool TestWindowPlacement::waitForLine(const QByteArray &line)
{
    // Line breaks on both sides make this match whole lines only, so "state 1" is not found in
    // "state 10". The one put before m_output lets its first line match too.
    const QByteArray wanted = '\n' + line + '\n';
    QDeadlineTimer deadline(10000);
    while (!('\n' + m_output).contains(wanted)) {
        if (deadline.hasExpired())
            return false;
        // Besides waiting, this lets QProcess take in data from the pipe, since no event loop runs
        // here. The short limit brings the deadline check round again.
        m_window->waitForReadyRead(50);
        m_output += m_window->readAllStandardOutput();
    }
    return true;
}

QByteArray TestWindowPlacement::windowState(const QByteArray &property)
{
    const auto result = ov::test::runProgram(QStringLiteral("xprop"),
                                             {QStringLiteral("-id"), QString::fromLatin1(m_windowId),
                                              QString::fromLatin1(property)},
                                             m_display->environment());
    return result.standardOutput;
}

void TestWindowPlacement::setPositionMovesAndResizes()
{
    QCOMPARE(setPosition(int(m_window->processId()), false, 100, 120, 300, 200), Result::Done);
    QVERIFY2(waitForLine("frame 100 120 size 300 200"), m_output.constData());
    // All four numbers differ from the first call, so the line printed for that one cannot satisfy
    // this wait.
    QCOMPARE(setPosition(int(m_window->processId()), false, 20, 30, 420, 310), Result::Done);
    QVERIFY2(waitForLine("frame 20 30 size 420 310"), m_output.constData());
}

void TestWindowPlacement::topmostFlagFollowsTheCall()
{
    const int pid = int(m_window->processId());
    QCOMPARE(apply(pid, Action::Topmost), Result::Done);
    QTRY_VERIFY(windowState("_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
    // Each setPosition() call starts from the opposite state, so neither check can pass if the
    // call leaves the flag alone.
    QCOMPARE(setPosition(pid, false, 10, 10, 200, 150), Result::Done);
    QTRY_VERIFY(!windowState("_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
    QCOMPARE(setPosition(pid, true, 10, 10, 200, 150), Result::Done);
    QTRY_VERIFY(windowState("_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
}

void TestWindowPlacement::stateOperations()
{
    const int pid = int(m_window->processId());
    QCOMPARE(apply(pid, Action::Maximize), Result::Done);
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowMaximized))), m_output.constData());
    QCOMPARE(apply(pid, Action::Restore), Result::Done);
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowNoState))), m_output.constData());
    // The first Restore left its "state 0" line in m_output; without this clear the wait after the
    // second Restore would match that line at once.
    m_output.clear();
    QCOMPARE(apply(pid, Action::Minimize), Result::Done);
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowMinimized))), m_output.constData());
    // A minimized window is still the process's main window.
    QCOMPARE(apply(pid, Action::Foreground), Result::Done);
    QCOMPARE(apply(pid, Action::Restore), Result::Done);
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowNoState))), m_output.constData());
    // xprop prints window ids in hexadecimal while the helper prints decimal, so the id is
    // converted: 4194311 is looked for as 400007.
    QTRY_VERIFY(ov::test::runProgram(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")},
                                     m_display->environment())
                    .standardOutput.contains(QByteArray::number(m_windowId.toULongLong(), 16)));
}

void TestWindowPlacement::processWithoutWindow_data()
{
    QTest::addColumn<int>("operation");
    const char *names[] = {"topmost", "maximize", "minimize", "foreground", "restore", "position"};
    // The number is an index into the operations array of the test, so both lists must keep the
    // same order.
    for (int operation = 0; operation < 6; ++operation)
        QTest::newRow(names[operation]) << operation;
}

void TestWindowPlacement::processWithoutWindow()
{
    QFETCH(int, operation);
    // The test process has no window of its own here, but the helper's window is on the display:
    // NoWindow also shows that another process's window is not taken instead.
    const int pid = int(::getpid());
    const std::function<Result()> operations[] = {
        [pid] { return apply(pid, Action::Topmost); },
        [pid] { return apply(pid, Action::Maximize); },
        [pid] { return apply(pid, Action::Minimize); },
        [pid] { return apply(pid, Action::Foreground); },
        [pid] { return apply(pid, Action::Restore); },
        [pid] { return setPosition(pid, true, 0, 0, 10, 10); },
    };
    QCOMPARE(operations[operation](), Result::NoWindow);
}

void TestWindowPlacement::clientBetweenStatesIsStillTheMainWindow_data()
{
    QTest::addColumn<uint>("wmState");
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<bool>("found");
    // ICCCM's WM_STATE values: 0 withdrawn, 1 normal, 3 iconic.
    QTest::newRow("normal-in-unmapped-frame") << 1u << true << true;
    QTest::newRow("normal-not-yet-mapped") << 1u << false << true;
    QTest::newRow("iconic-unmapped") << 3u << false << true;
    // This client is in the list and has the right process id, so only its WM_STATE can rule it
    // out.
    QTest::newRow("withdrawn") << 0u << false << false;
}

void TestWindowPlacement::clientBetweenStatesIsStillTheMainWindow()
{
    QFETCH(uint, wmState);
    QFETCH(bool, mapped);
    QFETCH(bool, found);
    // A display of its own, without a window manager to rewrite the client
    // list.
    const ov::test::XvfbDisplay bare(QStringList{}, false);
    QVERIFY2(bare.isRunning(), qPrintable(bare.errorString()));
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", bare.display().toLatin1());
    // Runs on every way out, including a failed check, since later calls need the first display.
    // It is declared after the bare display, so the variable is restored before that server goes
    // away.
    const auto restore = qScopeGuard([&previous] { qputenv("DISPLAY", previous); });

    const std::uint32_t pid = std::uint32_t(::getpid());
    const FakeClient client(wmState, mapped, pid);
    QVERIFY(client.isValid());
    QCOMPARE(windowplacement::mainWindow(int(pid)), found ? client.window() : std::uint32_t(0));
    // No window manager is here to answer, so Done does not show that one has activated the
    // window.
    QCOMPARE(apply(int(pid), Action::Foreground), found ? Result::Done : Result::NoWindow);
}

OV_TEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
