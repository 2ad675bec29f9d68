/*
 * Checks the DBusUtils helpers against a private bus daemon that is started once for the whole
 * run. Separate bustool_child processes claim names on that bus while this process asks about
 * them, so both sides of a call are real. Children started through startTool() stay in m_tools
 * until cleanup() ends them after each test, which frees their names for the next one. Tests that
 * need a child's exit code or error output run it to its end instead. The environment given to a
 * child decides which bus it talks to.
 */
#include "bus/busdaemonconfig.h"
#include "bus/dbusutils.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/otheruser.h"
#include "testsupport/passageforotherusers.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using ov::test::PrivateBus;

// Qt Test runs the private slots: initTestCase() once, cleanup() after each test function and each
// data row, and a slot ending in _data() first, to fill the table of its test. Helpers such as
// startTool() therefore stay out of that section.
class TestDBusUtils : public QObject
{
    Q_OBJECT

private:
    // A running bustool_child that holds its bus name until cleanup().
    QProcess *startTool(const QString &program, int instance, const QProcessEnvironment &env)
    {
        // Owned locally until the registration is confirmed: on an early return the QProcess
        // destructor kills the child, so a failed start leaves no process behind.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(ov::test::helperPath(QStringLiteral("bustool_child")),
                       {QStringLiteral("register"), program, QString::number(instance)});
        if (!process->waitForStarted(10000))
            return nullptr;
        // Output may arrive in pieces, so this waits for a whole line. The 10 s limit applies to
        // each wait, and a child that exits without printing ends the loop through the failed
        // wait.
        while (!process->canReadLine()) {
            if (!process->waitForReadyRead(10000)) {
                qWarning() << "tool did not register:" << process->readAllStandardError();
                return nullptr;
            }
        }
        if (!process->readLine().startsWith("registered "))
            return nullptr;
        // The vector owns the process from here. The returned pointer stays valid when the vector
        // grows, because only the unique_ptr moves, and it dangles after cleanup().
        m_tools.push_back(std::move(process));
        return m_tools.back().get();
    }

    // Instance -1 stands for a tool without a number, so its bus name gets no suffix.
    QProcess *startTool(const QString &program, int instance = -1)
    {
        return startTool(program, instance, m_bus->environment());
    }

    // Declared before m_tools and so destroyed after it: tools that are still running lose their
    // processes before the bus goes away.
    std::unique_ptr<PrivateBus> m_bus;
    std::vector<std::unique_ptr<QProcess>> m_tools;

private slots:
    // When this fails, Qt Test runs none of the test functions. The last check shows that this
    // process itself is on a bus, not only its children.
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        QVERIFY(DBusUtils::isConnected());
    }

    void cleanup()
    {
        // A tool stopped by SIGSTOP can't notice that its input has closed, so each one is
        // continued first; for a running tool the signal changes nothing.
        for (auto &tool : m_tools) {
            ::kill(pid_t(tool->processId()), SIGCONT);
            // The child reads end of file on standard input and leaves its event loop in the
            // normal way. It is killed only if that takes more than 10 s.
            tool->closeWriteChannel();
            if (!tool->waitForFinished(10000))
                tool->kill();
        }
        // The QProcess destructor returns only when its process has ended, so no tool is left
        // running when the next test starts.
        m_tools.clear();
    }

    // Instance -1 gives the bare tool name; instance 2 is appended to it without a separator,
    // giving "ovBusTool2".
    void registersNameAndDetails_data()
    {
        QTest::addColumn<int>("instance");
        QTest::addColumn<QString>("busName");
        QTest::newRow("no-instance") << -1 << QStringLiteral("com.orvanta.tools.ovBusTool");
        QTest::newRow("second-player") << 2 << QStringLiteral("com.orvanta.tools.ovBusTool2");
    }

    void registersNameAndDetails()
    {
        QFETCH(int, instance);
        QFETCH(QString, busName);
        QProcess *tool = startTool(QStringLiteral("ovBusTool"), instance);
        QVERIFY(tool);

        QVERIFY(DBusUtils::isServiceRegistered(busName));
        // The plain tool name says nothing about a numbered instance.
        QCOMPARE(DBusUtils::isToolRunning(QStringLiteral("ovBusTool")), instance == -1);
        // A matching pid shows that the child owns the name, not just that somebody does.
        QCOMPARE(DBusUtils::servicePid(busName), tool->processId());
        // The child exports nothing but its probe object itself, so /CommonDetails must have come
        // from registerService().
        const QVariant version = DBusUtils::getProperty(busName, QStringLiteral("/CommonDetails"),
                                                        QStringLiteral("com.orvanta.CommonDetails"),
                                                        QStringLiteral("Version"));
        QCOMPARE(version, QVariant(QStringLiteral("11.3.2")));
    }

    void secondInstanceIsRefused()
    {
        QProcess *first = startTool(QStringLiteral("ovBusTool"));
        QVERIFY(first);

        // "-1" is also what startTool() passes by default, so both processes want the same name.
        // With different instances both registrations would succeed.
        const ov::test::ProcessResult second = ov::test::runProgram(
            ov::test::helperPath(QStringLiteral("bustool_child")),
            {QStringLiteral("register"), QStringLiteral("ovBusTool"), QStringLiteral("-1")},
            m_bus->environment());
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.standardError.contains(
                     "Could not register service 'com.orvanta.tools.ovBusTool'. Maybe another "
                     "instance is already running?"),
                 second.standardError.constData());
        // The refused attempt must not have taken the name over from its first owner.
        QCOMPARE(DBusUtils::servicePid(QStringLiteral("com.orvanta.tools.ovBusTool")), first->processId());
    }

    void callerPidIsTheSendersPid()
    {
        QVERIFY(startTool(QStringLiteral("ovBusTool")));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.orvanta.tools.ovBusTool"), QStringLiteral("/"),
            QStringLiteral("com.orvanta.test.Probe"), QStringLiteral("CallerPid"));
        // The child handles this call and looks up the pid of its sender, so the expected value is
        // this process's pid and not the child's.
        const QDBusMessage reply = DBusUtils::sessionBus().call(call);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // value(0) on an empty argument list gives an invalid QVariant that converts to 0, so a
        // reply without arguments fails the comparison and doesn't crash the test.
        QCOMPARE(reply.arguments().value(0).toLongLong(), QCoreApplication::applicationPid());
    }

    void servicePidOfAbsentNameIsMinusOne()
    {
        // Must come before the call that logs. The test also fails when the message never appears.
        // The trailing ".+" accepts any error text after the fixed part.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error occured while trying to read DBus "
                                                               "information of service 'com.orvanta."
                                                               "tools.ovAbsent': .+")));
        QCOMPARE(DBusUtils::servicePid(QStringLiteral("com.orvanta.tools.ovAbsent")), qint64(-1));
        QVERIFY(!DBusUtils::isServiceRegistered(QStringLiteral("com.orvanta.tools.ovAbsent")));
    }

    // One row for each level at which a lookup can fail: no such bus name, no such property, no
    // such interface.
    void getPropertyGivesInvalidOnFailure_data()
    {
        QTest::addColumn<QString>("busName");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QString>("property");
        QTest::newRow("absent-program") << QStringLiteral("com.orvanta.tools.ovAbsent")
                                        << QStringLiteral("com.orvanta.CommonDetails") << QStringLiteral("Version");
        QTest::newRow("unknown-property") << QStringLiteral("com.orvanta.tools.ovBusTool")
                                          << QStringLiteral("com.orvanta.CommonDetails") << QStringLiteral("Colour");
        QTest::newRow("unknown-interface") << QStringLiteral("com.orvanta.tools.ovBusTool")
                                           << QStringLiteral("com.orvanta.Other") << QStringLiteral("Version");
    }

    void getPropertyGivesInvalidOnFailure()
    {
        QFETCH(QString, busName);
        QFETCH(QString, interfaceName);
        QFETCH(QString, property);
        // The tool runs for every row, so the last two rows reach a live program and fail on the
        // name they ask for, not on a missing owner.
        QVERIFY(startTool(QStringLiteral("ovBusTool")));
        const QVariant value = DBusUtils::getProperty(busName, QStringLiteral("/CommonDetails"), interfaceName,
                                                      property);
        QVERIFY(!value.isValid());
    }

    void getPropertyOfHungProgramGivesUpEarly()
    {
        QProcess *tool = startTool(QStringLiteral("ovBusTool"));
        QVERIFY(tool);
        // A stopped process keeps its connection and its bus name but answers nothing, so only a
        // time-out can end the property read. cleanup() lets it continue afterwards.
        QCOMPARE(::kill(pid_t(tool->processId()), SIGSTOP), 0);
        // The 15 s bound below lies well between the two time-outs in question, so a slow machine
        // doesn't fail the test while a fall-back to the default still does.
        QElapsedTimer timer;
        timer.start();
        const QVariant value = DBusUtils::getProperty(QStringLiteral("com.orvanta.tools.ovBusTool"),
                                                      QStringLiteral("/CommonDetails"),
                                                      QStringLiteral("com.orvanta.CommonDetails"),
                                                      QStringLiteral("Version"));
        QVERIFY(!value.isValid());
        // Its own 2 s limit, not Qt's 25 s default.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void unreachableBusIsReported()
    {
        QProcessEnvironment env = m_bus->environment();
        // Only the address differs from the normal environment. The child keeps an address that is
        // already set, so it tries this socket and finds nothing there.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/ovbus"));
        const ov::test::ProcessResult result = ov::test::runProgram(
            ov::test::helperPath(QStringLiteral("bustool_child")),
            {QStringLiteral("register"), QStringLiteral("ovBusTool"), QStringLiteral("-1")}, env);
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.standardError.contains("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/ovbus"));
        QVERIFY(result.standardError.contains("Could not connect to the dbus daemon."));
        // A failed connection and a refused name both end with exit code 1. The error text tells
        // them apart, and a bus that can't be reached must not be reported as a taken name.
        QVERIFY(!result.standardError.contains("Could not register service"));
    }

    void defaultAddressIsTheBoxSocket()
    {
        QProcessEnvironment env = m_bus->environment();
        // Without the variable the child has to work out the address itself.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const ov::test::ProcessResult result = ov::test::runProgram(
            ov::test::helperPath(QStringLiteral("bustool_child")), {QStringLiteral("address")}, env);
        QCOMPARE(result.exitCode, 0);
        // The child prints the address on the first line and the octal mode of the run folder on
        // the second. value() gives an empty entry for a missing line, so short output fails the
        // comparison.
        const QList<QByteArray> lines = result.standardOutput.split('\n');
        QCOMPARE(QString::fromLocal8Bit(lines.value(0)),
                 QStringLiteral("unix:path=") + ov::test::boxRoot().dataRoot() + QStringLiteral("/run/ovbus"));
        // Full access for the owner, read and enter for the group, nothing for others. If the
        // folder can't be examined the child prints -1 in octal, which is a much longer number.
        QCOMPARE(lines.value(1), QByteArray("750"));

        // The private bus listens there, so a tool without an address finds it.
        QVERIFY(startTool(QStringLiteral("ovBusTool"), -1, env));
        QVERIFY(DBusUtils::isToolRunning(QStringLiteral("ovBusTool")));
    }

    void addressAlreadySetIsKept()
    {
        QProcessEnvironment env = m_bus->environment();
        // Nothing has to listen at this address: in "address" mode the child prints it without
        // connecting.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("tcp:host=localhost,port=8245"));
        const ov::test::ProcessResult result = ov::test::runProgram(
            ov::test::helperPath(QStringLiteral("bustool_child")), {QStringLiteral("address")}, env);
        QCOMPARE(result.standardOutput.split('\n').value(0), QByteArray("tcp:host=localhost,port=8245"));
    }

    void escapesAddressValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain-path") << QByteArray("/opt/orvanta/data/run/ovbus")
                                    << QByteArray("/opt/orvanta/data/run/ovbus");
        // Comma, semicolon and equals sign separate the parts of a D-Bus address, so inside a
        // value they must be escaped: the blank becomes %20, the others %2c, %3b and %3d. The
        // slash stays.
        QTest::newRow("blank-comma-semicolon") << QByteArray("/a b,c;d=e") << QByteArray("/a%20b%2cc%3bd%3de");
        // Escaping works byte by byte: the two UTF-8 bytes c3 and ae become %c3%ae. The \xae
        // escape in the literal ends before "te" because t is no hex digit.
        QTest::newRow("non-ascii") << QByteArray("/bo\xc3\xaete") << QByteArray("/bo%c3%aete");
    }

    void escapesAddressValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, escaped);
        QCOMPARE(busdaemonconfig::escapeAddressValue(value), escaped);
    }

    void reloadRequestReachesTheSystemBus()
    {
        // A second daemon stands in for the system bus (libdbus takes its
        // address from DBUS_SYSTEM_BUS_ADDRESS).
        const PrivateBus system(ov::test::boxRoot().prefix() + QStringLiteral("/system/bus"));
        QVERIFY2(system.isRunning(), qPrintable(system.errorString()));
        // Runs the child on the normal session bus and changes only the system bus address, so
        // each step below picks the daemon that gets the request.
        const auto reload = [&](const QString &systemAddress) {
            QProcessEnvironment env = m_bus->environment();
            env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemAddress);
            return ov::test::runProgram(ov::test::helperPath(QStringLiteral("bustool_child")),
                                        {QStringLiteral("reload")}, env);
        };
        const QByteArray warning = "Unable to send config reload request to the system bus.";

        // The child exits with 0 whatever becomes of the request, so its error output is what
        // tells the three cases apart.
        ov::test::ProcessResult result = reload(system.address());
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(!result.standardError.contains(warning), result.standardError.constData());

        // With no system bus to reach, the request is dropped without a warning.
        result = reload(QStringLiteral("unix:path=/nonexistent/system_bus_socket"));
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(!result.standardError.contains(warning), result.standardError.constData());

        // The daemon refuses to reload a broken file, and says so.
        QFile config(system.configFile());
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("not a configuration");
        // Closing flushes the buffered text to disk; the daemon has to find the broken content
        // when it reads the file again.
        config.close();
        result = reload(system.address());
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.standardError.contains(warning), result.standardError.constData());
    }

    void orderlyStopReleasesTheName()
    {
        // Started by hand because startTool() can't pass the "stop" argument. As a local object it
        // also kills the child when a check below fails.
        QProcess tool;
        tool.setProcessEnvironment(m_bus->environment());
        tool.start(ov::test::helperPath(QStringLiteral("bustool_child")),
                   {QStringLiteral("register"), QStringLiteral("ovBusTool"), QStringLiteral("-1"), QStringLiteral("stop")});
        QVERIFY(tool.waitForStarted(10000));
        while (!tool.canReadLine())
            QVERIFY2(tool.waitForReadyRead(10000), tool.readAllStandardError().constData());
        QVERIFY(tool.readLine().startsWith("registered "));
        QVERIFY(DBusUtils::isToolRunning(QStringLiteral("ovBusTool")));

        // SIGTERM sets off the child's shutdown handling, whose quit handler asks the bus whether
        // the name still has an owner and prints the answer.
        QCOMPARE(::kill(pid_t(tool.processId()), SIGTERM), 0);
        QVERIFY(tool.waitForFinished(10000));
        // Released by the stop itself, before the program's last step.
        QVERIFY2(tool.readAllStandardOutput().contains("owned at quit: false"), tool.readAllStandardError().constData());
    }

    void crashAsksTheWatchdogToRestartTheInstance()
    {
        // Has to be on the bus before the tool starts, because the crash follows directly on the
        // registration.
        ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer::True, m_bus->environment());
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        QProcess tool;
        tool.setProcessEnvironment(m_bus->environment());
        tool.start(ov::test::helperPath(QStringLiteral("bustool_child")),
                   {QStringLiteral("register"), QStringLiteral("ovBusTool"), QStringLiteral("2"), QStringLiteral("crash")});
        // The child crashes before it prints "registered", so this waits for its end and not for a
        // line.
        QVERIFY(tool.waitForFinished(20000));
        // The process must still die from the signal after asking for the restart, not turn the
        // crash into a normal exit.
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        const QString call = watchdog.waitForCall(QStringLiteral("restartTool"));
        // Instance 2 must show up in the tool name, or the wrong player would be restarted. The
        // comparison stops at "caller=" because QProcess no longer gives a pid once the process
        // has ended.
        QVERIFY2(call.startsWith(QStringLiteral("restartTool ovBusTool2 caller=")),
                 qPrintable(watchdog.calls().join(QLatin1Char('|'))));
    }

    void otherUserCannotOwnToolName()
    {
        if (::geteuid() != 0)
            QSKIP("Running a client as another user takes root");
        // Open the way to the socket for "nobody" for this test only: the box
        // root is private to its test and the run folder to the tools.
        const ov::test::PassageForOtherUsers passage(ov::test::boxRoot().prefix(),
                                                     {ov::test::boxRoot().dataRoot() + QStringLiteral("/run")});
        QVERIFY(passage.isValid());

        const ov::test::ProcessResult result = ov::test::runHelperAsNobody(
            QStringLiteral("bustool_child"), {QStringLiteral("register"), QStringLiteral("ovIntruder"), QStringLiteral("-1")},
            m_bus->environment());
        QVERIFY2(result.finished, result.standardError.constData());
        // A failed connection gives this exit code too, so the two text checks below are what
        // prove that the name was refused.
        QCOMPARE(result.exitCode, 1);
        // Connected, and refused only the name.
        QVERIFY2(!result.standardError.contains("Could not connect"), result.standardError.constData());
        QVERIFY2(result.standardError.contains("Could not register service 'com.orvanta.tools.ovIntruder'"),
                 result.standardError.constData());
        QVERIFY(!DBusUtils::isToolRunning(QStringLiteral("ovIntruder")));
    }
};

OV_TEST_MAIN(TestDBusUtils)
#include "tst_dbusutils.moc"
