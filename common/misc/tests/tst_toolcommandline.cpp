/*
 * Runs a child program with different switches and compares its exit code and output. A separate
 * process is needed because a handled switch such as -q ends the program with std::exit(). The
 * private bus started in initTestCase() supplies the environment for the processes, so -q finds
 * only instances that a test has started there.
 */
#include "base/paths.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

QString child()
{
    return ov::test::helperPath(QStringLiteral("toolcommandline_child"));
}

} // namespace

class TestToolCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void switches_data();
    void switches();
    void quitEndsRunningInstance();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestToolCommandLine::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

void TestToolCommandLine::switches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("platformFromEnvironment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("short-version") << QStringList{QStringLiteral("-c")} << true << 0 << QByteArray("11.3.2");
    // ToolCommandLine lets the shared switches act before it looks at -q, so the version is
    // printed and nothing is killed.
    QTest::newRow("short-version-wins-over-quit")
        << QStringList{QStringLiteral("--shortversion"), QStringLiteral("--quit")} << true << 0 << QByteArray("11.3.2");
    QTest::newRow("qt-arguments-after-separator")
        << QStringList{QStringLiteral("--"), QStringLiteral("-platform"), QStringLiteral("offscreen")} << false << 0
        << QByteArray("argv=CHILD|-platform|offscreen\nterminated=1\nplatform=offscreen\nreboot=0\n");
    QTest::newRow("qt-arguments-without-separator")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} << false << 1 << QByteArray();
    // The expected argv has -R before the debugger argument although it was passed after it: the
    // child does not see the given order.
    QTest::newRow("qml-debugger-passes")
        << QStringList{QStringLiteral("-qmljsdebugger=port:1234"), QStringLiteral("-R")} << true << 0
        << QByteArray("argv=CHILD|-R|-qmljsdebugger=port:1234\nterminated=1\nplatform=offscreen\nreboot=1\n");
    QTest::newRow("own-switch-stays-visible")
        << QStringList{QStringLiteral("-R")} << true << 0
        << QByteArray("argv=CHILD|-R\nterminated=1\nplatform=offscreen\nreboot=1\n");
    QTest::newRow("unknown-switch") << QStringList{QStringLiteral("--frobnicate")} << true << 1 << QByteArray();
    // With no registered instance killRunningInstance() returns true, hence exit code 0.
    QTest::newRow("quit-without-instance") << QStringList{QStringLiteral("-q")} << true << 0 << QByteArray();
}

void TestToolCommandLine::switches()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, platformFromEnvironment);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QProcessEnvironment env = m_bus->environment();
    // Without the variable, "platform=offscreen" in the output can only stem from the arguments.
    if (!platformFromEnvironment)
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const auto result = ov::test::runProgram(child(), arguments, env);
    QCOMPARE(result.exitCode, exitCode);
    // For rows that expect a failure only the exit code is compared; their empty output column is
    // not used.
    if (exitCode == 0) {
        // CHILD stands for the path of the helper, which is known only at run time.
        output.replace("CHILD", child().toLocal8Bit());
        QCOMPARE(result.standardOutput, output);
    }
    // The standard switches act before anything of the program exists.
    QVERIFY(!QDir(QString::fromStdString(paths::getLogsDir())).exists());
}

void TestToolCommandLine::quitEndsRunningInstance()
{
    QProcess instance;
    instance.setProcessEnvironment(m_bus->environment());
    instance.start(ov::test::helperPath(QStringLiteral("fake_peer")), {QStringLiteral("instance"), QStringLiteral("ovToolCmd")});
    // The peer must have reported "ready" before -q runs. An instance not yet on the bus would
    // count as absent: the child would exit with 0 and the peer would live on.
    QVERIFY(instance.waitForReadyRead(10000));
    QCOMPARE(instance.readAllStandardOutput(), QByteArray("ready\n"));
    const auto result = ov::test::runProgram(child(), {QStringLiteral("-q")}, m_bus->environment());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(instance.waitForFinished(10000));
}

OV_TEST_MAIN(TestToolCommandLine)
#include "tst_toolcommandline.moc"
