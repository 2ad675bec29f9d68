/*
 * Tests the window operations of processutil against a real window on a private X display. The
 * display is started once, and a new window_child process is started for each test. The tests call
 * an operation with that process's id and then check the effect from outside, through the lines
 * the child prints and through xprop. The last test uses this process, which has no window, to
 * check the failure path.
 */
#include "platform/windowplacement_x11.h"
#include "runtime/processutil.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// What this process writes to standard output while it lives (the window
// operations report there).
class CapturedOutput
{
public:
    // Text still buffered is flushed first, so that it goes to the real output and not into the
    // file. The redirection works on the descriptor, so it catches whatever is written to standard
    // output, by stdio or directly.
    CapturedOutput()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~CapturedOutput() { restore(); }

    // Ends the capture, so later output isn't included. The file is opened a second time by name
    // in order to read from its start, as the writing handle stands at the end.
    QByteArray text()
    {
        restore();
        QFile file(m_file.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Runs from text() and again from the destructor; -1 in m_saved makes the second call do
    // nothing.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Must come before the descriptor is switched back, or captured text still in the buffer
        // would land on the real output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// Qt Test calls initTestCase() and cleanupTestCase() once around the whole run, but init() and
// cleanup() around each test and each data row, so no window state carries over.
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

private:
    bool waitForLine(const QByteArray &line);
    QByteArray windowState(const QByteArray &property);

    std::unique_ptr<ov::test::XvfbDisplay> m_display;
    std::unique_ptr<QProcess> m_window;
    // What the child has printed since init() or the last clear(); waitForLine() searches all of
    // it.
    QByteArray m_output;
    // The window's id as decimal text, just as the child printed it.
    QByteArray m_windowId;
};

void TestWindowPlacement::initTestCase()
{
    m_display = std::make_unique<ov::test::XvfbDisplay>(QStringList{}, true);
    QVERIFY2(m_display->isRunning(), qPrintable(m_display->errorString()));
    // The operations under test run in this process and need the display too; the child gets it
    // through its own environment.
    qputenv("DISPLAY", m_display->display().toLatin1());
}

void TestWindowPlacement::cleanupTestCase()
{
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
    // Each retry appends what has arrived since the last one, so a text split over two reads is
    // still found.
    QTRY_VERIFY2_WITH_TIMEOUT((m_output += m_window->readAllStandardOutput()).contains("shown "),
                              (m_output + m_window->readAllStandardError()).constData(), 10000);
    // Skips the six characters of "shown " and takes the rest of the line: "shown 4194311" gives
    // "4194311".
    const int at = m_output.indexOf("shown ") + 6;
    m_windowId = m_output.mid(at, m_output.indexOf('\n', at) - at);
    // The window manager's client list knows the window a moment after it
    // is shown.
    QTRY_VERIFY_WITH_TIMEOUT(windowplacement::mainWindow(int(m_window->processId())) != 0, 10000);
}

// Also called by init(), where m_window is still null the first time.
void TestWindowPlacement::cleanup()
{
    if (m_window) {
        m_window->kill();
        m_window->waitForFinished(5000);
        m_window.reset();
    }
}

// Waits up to ten seconds for a complete line. The newlines on both sides keep "size 300 200" from
// matching "size 300 2000", and the one put before m_output lets its first line match. Found lines
// aren't removed, so an old one satisfies a later call at once.
bool TestWindowPlacement::waitForLine(const QByteArray &line)
{
    const QByteArray wanted = '\n' + line + '\n';
    QDeadlineTimer deadline(10000);
    while (!('\n' + m_output).contains(wanted)) {
        if (deadline.hasExpired())
            return false;
        m_window->waitForReadyRead(50);
        m_output += m_window->readAllStandardOutput();
    }
    return true;
}

// Gives xprop's raw output at this moment. The window manager changes the state in its own time,
// so callers have to poll.
QByteArray TestWindowPlacement::windowState(const QByteArray &property)
{
    const auto result = ov::test::runProgram(QStringLiteral("xprop"),
                                             {QStringLiteral("-id"), QString::fromLatin1(m_windowId),
                                              QString::fromLatin1(property)},
                                             m_display->environment());
    return result.standardOutput;
}

// Position and size must come out as asked with the third argument both false and true. The
// numbers differ between the calls, so the first line can't pass for the second.
void TestWindowPlacement::setPositionMovesAndResizes()
{
    QVERIFY(processutil::setMainWindowPosition(int(m_window->processId()), false, false, 100, 120, 300, 200));
    QVERIFY2(waitForLine("frame 100 120 size 300 200"), m_output.constData());
    QVERIFY(processutil::setMainWindowPosition(int(m_window->processId()), false, true, 20, 30, 420, 310));
    QVERIFY2(waitForLine("frame 20 30 size 420 310"), m_output.constData());
}

void TestWindowPlacement::topmostFlagFollowsTheCall()
{
    const int pid = int(m_window->processId());
    QVERIFY(processutil::makeMainWindowTopmost(pid));
    QTRY_VERIFY(windowState("_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
    // The flag must be taken away as well as set: false in the second argument has to undo the
    // call before it.
    QVERIFY(processutil::setMainWindowPosition(pid, false, false, 10, 10, 200, 150));
    QTRY_VERIFY(!windowState("_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
    QVERIFY(processutil::setMainWindowPosition(pid, true, false, 10, 10, 200, 150));
    QTRY_VERIFY(windowState("_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
}

void TestWindowPlacement::stateOperations()
{
    const int pid = int(m_window->processId());
    QVERIFY(processutil::maximizeMainWindow(pid));
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowMaximized))), m_output.constData());
    QVERIFY(processutil::restoreMainWindow(pid));
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowNoState))), m_output.constData());
    // "state 0" is already in the output from the first restore. Without clearing it, the wait
    // after the second restore would succeed without a new line.
    m_output.clear();
    QVERIFY(processutil::minimizeMainWindow(pid));
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowMinimized))), m_output.constData());
    // A minimized window is still the process's main window.
    QVERIFY(processutil::placeMainWindowOnForeground(pid));
    QVERIFY(processutil::restoreMainWindow(pid));
    QVERIFY2(waitForLine("state " + QByteArray::number(int(Qt::WindowNoState))), m_output.constData());
    // xprop prints window ids in hexadecimal, while the child printed decimal: 4194311 is looked
    // for as 400007.
    QTRY_VERIFY(ov::test::runProgram(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")},
                                     m_display->environment())
                    .standardOutput.contains(QByteArray::number(m_windowId.toULongLong(), 16)));
}

void TestWindowPlacement::processWithoutWindow_data()
{
    QTest::addColumn<int>("operation");
    const char *names[] = {"topmost", "maximize", "minimize", "foreground", "restore", "position"};
    // The row's number is the index into the operations array of the test, so names and operations
    // must keep the same order and count.
    for (int operation = 0; operation < 6; ++operation)
        QTest::newRow(names[operation]) << operation;
}

void TestWindowPlacement::processWithoutWindow()
{
    QFETCH(int, operation);
    const int pid = int(::getpid());
    const std::function<bool()> operations[] = {
        [pid] { return processutil::makeMainWindowTopmost(pid); },
        [pid] { return processutil::maximizeMainWindow(pid); },
        [pid] { return processutil::minimizeMainWindow(pid); },
        [pid] { return processutil::placeMainWindowOnForeground(pid); },
        [pid] { return processutil::restoreMainWindow(pid); },
        [pid] { return processutil::setMainWindowPosition(pid, true, false, 0, 0, 10, 10); },
    };
    // Capturing covers just the one call. text() restores the output before the checks, so that a
    // failure report reaches the real output.
    CapturedOutput output;
    const bool result = operations[operation]();
    const QByteArray printed = output.text();
    QVERIFY(!result);
    QCOMPARE(printed, "Failed to create handle to the main window of process " + QByteArray::number(pid) + '\n');
}

OV_TEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
