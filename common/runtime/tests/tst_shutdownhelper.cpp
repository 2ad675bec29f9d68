/*
 * Runs the shutdown_child helper program in various modes and judges the shutdown behaviour from
 * outside, by the child's log, exit status and exit code. A test starts a Child, usually waits
 * until its log says "ready", sets off the stop by a socket message or a signal, waits for the
 * process to end and then reads the log. Modes that end or crash unprompted skip the wait for
 * "ready". The order of the shutdown steps is proved by comparing the positions of their texts in
 * the log. Data tests put the row's tag or mode into the log name, so that rows don't read each
 * other's logs.
 */
#include "testsupport/childlog.h"
#include "testsupport/otheruser.h"

#include "platform/quitsocket_linux.h"
#include "runtime/shutdownhelper.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using ov::test::childLog;
using ov::test::childLogLines;

namespace {

// One tool process with a log of its own, ended at the end of the test.
class Child
{
public:
    // The log name goes to the child as its second argument and is kept here for reading, so both
    // sides use the same log. A failed start isn't reported here; it shows up in waitReady() or in
    // the test's own wait for the end.
    Child(const QString &mode, const QString &logName, bool startedByStarter)
        : logName(logName)
    {
        // This choice decides whether a quit socket is expected: signalStopsInOrder() requires one
        // with the starter's environment and none with the plain system environment.
        process.setProcessEnvironment(startedByStarter ? ov::test::environmentAsStarter()
                                                       : QProcessEnvironment::systemEnvironment());
        process.start(ov::test::helperPath(QStringLiteral("shutdown_child")), {mode, logName});
    }
    // A failing QVERIFY returns from the test at once, so the child may still be running here,
    // possibly stuck in a blocking quit handler. SIGKILL can't be caught, which is why it is used
    // instead of a polite stop.
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Returns false when the child can't be started, ends before it is ready, or hasn't logged
    // "ready" within ten seconds of its start. The socket and signal tests call this first, so
    // that they don't reach the child before it can react.
    bool waitReady()
    {
        // The child may log before QProcess has taken note of its start;
        // state() must say Running once the child is ready.
        if (!process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!childLog(logName).contains("ready")) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return false;
            // qWait() keeps the event loop running, which lets QProcess notice the end of the
            // child. With a plain sleep, state() would stay at Running and an early exit would
            // only be found at the deadline.
            QTest::qWait(20);
        }
        return true;
    }

    bool logHas(const char *text) const { return childLog(logName).contains(text); }

    std::string socketPath() const { return ShutdownHelper::quitSocketPath(process.processId()); }

    // True means only that the message was delivered. Whether the child obeyed, ignored or refused
    // it has to be read from its log. The size is passed along, so a NUL inside the message or at
    // its end is sent too.
    bool send(const QByteArray &message) const
    {
        return quitsocket::sendMessage(socketPath(), pid_t(process.processId()), message.constData(),
                                       std::size_t(message.size()))
               == quitsocket::SendResult::Sent;
    }

    // Needs a running child: processId() is 0 without one, and kill() with 0 signals the caller's
    // whole process group.
    void signal(int number) const { ::kill(pid_t(process.processId()), number); }

    QString logName;
    QProcess process;
};

} // namespace

// Qt Test finds the tests through the private slots. A slot whose name ends in _data fills the
// table for the slot of the same name without that ending, which then runs once per row.
class TestShutdownHelper : public QObject
{
    Q_OBJECT

private slots:
    void quitMessage_data();
    void quitMessage();
    void quitFromAnotherUserIsRefused();
    void blockingQuitHandlerEndsByForceQuit();
    void signalStopsInOrder_data();
    void signalStopsInOrder();
    void stopWithoutEventLoop();
    void secondInterruptExitsAtOnce();
    void earlyExitKeepsItsCode();
    void crashWritesTraceAndDiesBySignal_data();
    void crashWritesTraceAndDiesBySignal();
    void crashDuringShutdownStillWritesTrace();
    void crashAsksTheWatchdogForARestart();
};

// The "ignored" message must leave the child running, and an empty one means that none is sent;
// "quit" must then end it. An explicit length of 7 covers the six characters and the terminating
// NUL.
void TestShutdownHelper::quitMessage_data()
{
    QTest::addColumn<QByteArray>("ignored");
    QTest::addColumn<QByteArray>("quit");

    QTest::newRow("exact") << QByteArray() << QByteArray("ovEnd!", 7);
    QTest::newRow("question-mark-then-exact") << QByteArray("ovEnd?", 7) << QByteArray("ovEnd!", 7);
    // The first six characters equal the real message, so this row fails if only a prefix is
    // compared.
    QTest::newRow("longer-text-then-exact") << QByteArray("ovEnd!!", 8) << QByteArray("ovEnd!", 7);
    QTest::newRow("lower-case-then-exact") << QByteArray("ovend!", 7) << QByteArray("ovEnd!", 7);
    // Without an explicit length QByteArray stops before the NUL, so just six bytes are sent, and
    // they must work as well.
    QTest::newRow("without-nul") << QByteArray() << QByteArray("ovEnd!");
    // 15 bytes are 6 characters, the NUL and the 8 letters of "trailing". What follows the NUL
    // must not count.
    QTest::newRow("bytes-after-nul") << QByteArray() << QByteArray("ovEnd!\0trailing", 15);
    // 7 + 400 = 407 bytes with the quit text and its NUL in front: the excess must not keep the
    // child from stopping.
    QTest::newRow("longer-than-a-message")
        << QByteArray() << QByteArray("ovEnd!", 7) + QByteArray(400, 'x');
}

// Sends the row's messages to a child with a quit socket and checks that the right one leads to a
// complete, orderly stop with code 0, without help from the force quit.
void TestShutdownHelper::quitMessage()
{
    QFETCH(QByteArray, ignored);
    QFETCH(QByteArray, quit);
    Child child(QStringLiteral("run"), QStringLiteral("quit-") + QString::fromLatin1(QTest::currentDataTag()), true);
    QVERIFY(child.waitReady());
    QVERIFY(!child.logHas("Failed to open pipe"));

    if (!ignored.isEmpty()) {
        QVERIFY(child.send(ignored));
        // The child handles the message in its own time. Only after this line has appeared does
        // the missing "Exiting" below prove that the message was dropped and not just still
        // waiting.
        QTRY_VERIFY(child.logHas("Ignored a message on the quit socket."));
        QVERIFY(!child.logHas("Exiting"));
    }
    QVERIFY(child.send(quit));
    QVERIFY(child.process.waitForFinished(10000));
    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process.exitCode(), 0);
    // Read once after the process has ended, so the log is complete and the positions below belong
    // to the same text.
    const QByteArray log = childLog(child.logName);
    // The orderly stop in its order, then main returns from the event loop.
    const int exiting = log.indexOf("INFO 3:  shutdownhelper: Exiting ShutdownChild");
    // This check anchors the chain below. indexOf() gives -1 for a missing text, which can't be
    // greater than a valid position, so each later comparison proves both presence and order.
    QVERIFY2(exiting >= 0, log.constData());
    QVERIFY(log.indexOf("stop hook ran") > exiting);
    QVERIFY(log.indexOf("quit handler ran") > log.indexOf("stop hook ran"));
    QVERIFY(log.indexOf("event loop returned") > log.indexOf("quit handler ran"));
    QVERIFY(!log.contains("force quit timeout"));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(child.socketPath())));
}

// The text sent is the valid one, so a refusal can only come from who sent it. Afterwards the same
// text from the child's own user must still work.
void TestShutdownHelper::quitFromAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the sender as another user");
    Child child(QStringLiteral("run"), QStringLiteral("foreign"), true);
    QVERIFY(child.waitReady());
    // Let the other user reach the socket, so that only the peer test stands
    // in its way.
    const QString socket = QString::fromStdString(child.socketPath());
    // Passing through a path needs search permission on each folder, so the loop opens the
    // socket's folder and its parents as long as they lie under the test box, and touches nothing
    // above it. Connecting also needs write permission on the socket itself, hence the wider modes
    // that follow.
    const QString box = ov::test::boxRoot().prefix();
    for (QString folder = QFileInfo(socket).path(); folder.startsWith(box); folder = QFileInfo(folder).path())
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(QFileInfo(socket).path()).constData(), 0777);
    ::chmod(QFile::encodeName(socket).constData(), 0777);

    const auto sent = ov::test::runHelperAsNobody(QStringLiteral("quit_sender"), {socket, QStringLiteral("ovEnd!")});
    // The tool may close the connection before the sender has written, so
    // the sender's own outcome says nothing.
    QVERIFY(sent.started && sent.finished);
    QTRY_VERIFY(child.logHas("Refused quit message from process"));
    QVERIFY(!child.logHas("Exiting"));
    QCOMPARE(child.process.state(), QProcess::Running);

    // A refused sender must not use up or close the socket: the next message from the right user
    // still ends the child.
    QVERIFY(child.send(QByteArray("ovEnd!", 7)));
    QVERIFY(child.process.waitForFinished(10000));
    QVERIFY(child.logHas("Exiting ShutdownChild"));
}

// The quit handler never gives control back in this mode, so the process has to be ended by the
// timeout. That still counts as a normal exit with code 0, and the missing "event loop returned"
// shows that main wasn't reached again.
void TestShutdownHelper::blockingQuitHandlerEndsByForceQuit()
{
    Child child(QStringLiteral("block"), QStringLiteral("block"), true);
    QVERIFY(child.waitReady());
    QVERIFY(child.send(QByteArray("ovEnd!", 7)));
    QVERIFY(child.process.waitForFinished(10000));
    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process.exitCode(), 0);
    const QByteArray log = childLog(child.logName);
    QVERIFY(log.contains("Exiting ShutdownChild"));
    QVERIFY(log.contains("Terminating due to force quit timeout!\n"));
    QVERIFY(!log.contains("event loop returned"));
}

void TestShutdownHelper::signalStopsInOrder_data()
{
    QTest::addColumn<bool>("startedByHand");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("debugWord");

    QTest::newRow("by-hand-sigint") << true << int(SIGINT) << QStringLiteral("Interrupt signal received.")
                                    << QStringLiteral("SIGINT");
    QTest::newRow("by-starter-sigterm") << false << int(SIGTERM) << QStringLiteral("Terminate signal received.")
                                        << QStringLiteral("SIGTERM");
}

// Both signals must lead to the same orderly stop as the quit message, each with a single warning
// of its own, whichever way the child was started.
void TestShutdownHelper::signalStopsInOrder()
{
    QFETCH(bool, startedByHand);
    QFETCH(int, signalNumber);
    QFETCH(QString, warning);
    QFETCH(QString, debugWord);
    const QString logName = QStringLiteral("signal-") + QString::fromLatin1(QTest::currentDataTag());
    Child child(QStringLiteral("run"), logName, !startedByHand);
    QVERIFY(child.waitReady());
    // Started by hand nobody sends the quit message: no pipe, and no error.
    QCOMPARE(childLogLines(logName,
                           QStringLiteral("ERROR:   shutdownhelper: Failed to open pipe to listen for Service End."))
                 .size(),
             0);
    QCOMPARE(QFileInfo::exists(QString::fromStdString(child.socketPath())), !startedByHand);

    child.signal(signalNumber);
    QVERIFY(child.process.waitForFinished(10000));
    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process.exitCode(), 0);
    QCOMPARE(childLogLines(logName, QStringLiteral("WARNING: shutdownhelper: ") + warning).size(), 1);
    // The expected line repeats the signal's name, joined by single spaces: 11 times for SIGINT
    // and 10 times for SIGTERM. The prefix before it and the newline after it make the count
    // exact, so one word more or less fails.
    const QString words = QStringList(QVector<QString>(signalNumber == SIGINT ? 11 : 10, debugWord).toList())
                              .join(QLatin1Char(' '));
    QVERIFY(childLog(logName).contains(QByteArray("shutdownhelper: ") + words.toLatin1() + '\n'));
    QVERIFY(child.logHas("Exiting ShutdownChild"));
    QVERIFY(child.logHas("event loop returned"));
}

// Without an event loop to leave, the signal must still run the stop hook and the quit handler and
// then let main return by itself, before the force quit steps in.
void TestShutdownHelper::stopWithoutEventLoop()
{
    Child child(QStringLiteral("no-loop"), QStringLiteral("no-loop"), false);
    QVERIFY(child.waitReady());
    child.signal(SIGTERM);
    QVERIFY(child.process.waitForFinished(10000));
    QCOMPARE(child.process.exitCode(), 0);
    const QByteArray log = childLog(child.logName);
    QVERIFY(log.contains("Exiting ShutdownChild"));
    QVERIFY(log.indexOf("stop hook ran") > log.indexOf("Exiting ShutdownChild"));
    QVERIFY(log.indexOf("main returned") > log.indexOf("quit handler ran"));
    QVERIFY(!log.contains("force quit timeout"));
}

void TestShutdownHelper::secondInterruptExitsAtOnce()
{
    Child child(QStringLiteral("block"), QStringLiteral("twice"), false);
    QVERIFY(child.waitReady());
    child.signal(SIGINT);
    // The second signal may only go out once the first stop has begun. A signal that is already
    // pending isn't queued again, so two sent in quick succession could arrive as one.
    QTRY_VERIFY(child.logHas("Exiting ShutdownChild"));
    child.signal(SIGINT);
    QVERIFY(child.process.waitForFinished(10000));
    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process.exitCode(), 0);
    QVERIFY(child.logHas("shutdownhelper: Terminating\n"));
    // Shows that the second interrupt ended the blocked child, and not the timeout that ends it in
    // blockingQuitHandlerEndsByForceQuit().
    QVERIFY(!child.logHas("force quit timeout"));
}

// The child exits on its own with code 3. The shutdown steps must still run and must not replace
// that code with 0.
void TestShutdownHelper::earlyExitKeepsItsCode()
{
    Child child(QStringLiteral("exit3"), QStringLiteral("exit3"), false);
    QVERIFY(child.process.waitForFinished(10000));
    QCOMPARE(child.process.exitCode(), 3);
    QVERIFY(child.logHas("Exiting ShutdownChild"));
    QVERIFY(child.logHas("quit handler ran"));
}

void TestShutdownHelper::crashWritesTraceAndDiesBySignal_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("message");

    QTest::newRow("segmentation-fault") << QStringLiteral("crash") << int(SIGSEGV)
                                        << QStringLiteral("Segmentation fault found, please send log files to support!");
    QTest::newRow("abort") << QStringLiteral("abort") << int(SIGABRT)
                           << QStringLiteral("abort() has been called, please send log files to support!");
}

// The child must log its trace and run its hooks, yet still die by the original signal, so that
// its parent sees a crash. For a CrashExit the signal number is expected as the exit code.
void TestShutdownHelper::crashWritesTraceAndDiesBySignal()
{
    QFETCH(QString, mode);
    QFETCH(int, signalNumber);
    QFETCH(QString, message);
    Child child(mode, QStringLiteral("crash-") + mode, false);
    QVERIFY(child.process.waitForFinished(20000));
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.process.exitCode(), signalNumber);

    const QStringList frames = childLogLines(child.logName, QStringLiteral("ERROR:   stacktracer: "));
    QCOMPARE(frames.size(), 100);
    // Each line holds date, time with milliseconds, the captured frame number, a name that isn't
    // blank and a hexadecimal address in square brackets at the very end.
    const QRegularExpression frameLine(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} - "
                                                      "ERROR:   stacktracer: (\\d+): \\S.*\\[0x[0-9a-f]+\\]$"));
    for (int i = 0; i < frames.size(); ++i) {
        const auto match = frameLine.match(frames.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(frames.at(i)));
        QCOMPARE(match.captured(1).toInt(), 99 - i);
    }
    // Deep recursion shows up by name (the programs export their symbols).
    QVERIFY(frames.filter(QStringLiteral("crashDeep")).size() > 50);

    const QByteArray log = childLog(child.logName);
    const int critical =
        log.indexOf((QStringLiteral("ERROR:   shutdownhelper: ") + message + QLatin1Char('\n')).toLatin1());
    // Frame 0 closes the trace, so the message has to come after the whole of it. From there the
    // order is the message again at INFO 5, the crash hook and, after the hook, the regular exit.
    QVERIFY(critical > log.lastIndexOf("stacktracer: 0: "));
    QVERIFY(log.indexOf((QStringLiteral("INFO 5:  shutdownhelper: ") + message).toLatin1()) > critical);
    QVERIFY(log.indexOf("crash hook ran") > critical);
    QVERIFY(log.indexOf("Exiting ShutdownChild") > log.indexOf("crash hook ran"));
}

// The crash happens while a SIGTERM stop is already under way. Trace and message are still
// written, but the crash hook is left out and the process ends normally with code 0, not by the
// signal.
void TestShutdownHelper::crashDuringShutdownStillWritesTrace()
{
    Child child(QStringLiteral("crash-on-quit"), QStringLiteral("crash-on-quit"), false);
    QVERIFY(child.waitReady());
    child.signal(SIGTERM);
    QVERIFY(child.process.waitForFinished(10000));
    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process.exitCode(), 0);
    QVERIFY(!childLogLines(child.logName, QStringLiteral("stacktracer: 0: ")).isEmpty());
    QVERIFY(child.logHas("Segmentation fault found"));
    QVERIFY(!child.logHas("crash hook ran"));
}

// The bus must run before the fake overseer can join it, and both must be up before the child
// crashes. Locals are destroyed in reverse order, so the child goes first and the bus last.
void TestShutdownHelper::crashAsksTheWatchdogForARestart()
{
    ov::test::PrivateBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer::True, bus.environment());
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));

    Child child(QStringLiteral("crash-restart"), QStringLiteral("crash-restart"), false);
    QVERIFY(child.process.waitForFinished(20000));
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.process.exitCode(), int(SIGSEGV));
    // The request must name the tool and go on with its caller; on a mismatch all recorded calls
    // are printed.
    const QString call = watchdog.waitForCall(QStringLiteral("restartTool "));
    QVERIFY2(call.startsWith(QStringLiteral("restartTool crash-restart caller=")), qPrintable(watchdog.calls().join(QLatin1Char('|'))));
    QVERIFY(child.logHas("Segmentation fault found, please send log files to support!"));
}

OV_TEST_MAIN(TestShutdownHelper)
#include "tst_shutdownhelper.moc"
