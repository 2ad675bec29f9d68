#include "overseer/overseerconfig.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include "watchdogrun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

class TestOverseerMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shortVersionNeedsNoBus();
    void claimsItsNameAndEndsOnSigterm();
    void secondInstanceExits1();
    void missingBusExits1();
    void firewallRules_data();
    void firewallRules();
    void onePortPerMonitor();

private:
    QProcessEnvironment environment() const;
    // Starts the watchdog through the test runner and waits for its bus name.
    bool startWatchdog(const QProcessEnvironment &env);
    void stopWatchdog();
    void setSetting(const QString &module, const QString &key, const QString &value);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<FakePrograms> m_fakes;
    std::unique_ptr<WatchdogRun> m_watchdog;
    QTemporaryDir m_logind; // no seat, nobody logged on
};

void TestOverseerMain::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_fakes = std::make_unique<FakePrograms>();
    QVERIFY(m_fakes->addFakeNft());
}

void TestOverseerMain::init()
{
    QFile::remove(m_fakes->path(QStringLiteral("rules")));
    QFile::remove(m_fakes->path(QStringLiteral("calls.log")));
}

void TestOverseerMain::cleanup()
{
    stopWatchdog();
}

QProcessEnvironment TestOverseerMain::environment() const
{
    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), m_logind.path());
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nosrvc,nomisc,nowatson,nonet,nosyslog"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

bool TestOverseerMain::startWatchdog(const QProcessEnvironment &env)
{
    m_watchdog = std::make_unique<WatchdogRun>(env);
    return m_watchdog->start();
}

void TestOverseerMain::stopWatchdog()
{
    if (!m_watchdog)
        return;
    m_watchdog->stop();
    m_watchdog.reset();
    QTRY_VERIFY(!DBusUtils::isServiceRegistered(watchdogServiceName()));
}

void TestOverseerMain::setSetting(const QString &module, const QString &key, const QString &value)
{
    QVERIFY(storeSetting(module, key, value));
}

void TestOverseerMain::shortVersionNeedsNoBus()
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const ov::test::ProcessResult result =
        ov::test::runProgram(QStringLiteral(OV_OVERSEER_PROGRAM), {QStringLiteral("-c")}, env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, QByteArray("11.3.2"));
}

void TestOverseerMain::claimsItsNameAndEndsOnSigterm()
{
    QVERIFY(startWatchdog(environment()));
    const qint64 owner = DBusUtils::servicePid(watchdogServiceName());
    QCOMPARE(owner, m_watchdog->pid());
    QCOMPARE(m_watchdog->stop(), 0);
    QTRY_VERIFY(!DBusUtils::isServiceRegistered(watchdogServiceName()));
}

void TestOverseerMain::secondInstanceExits1()
{
    QVERIFY(startWatchdog(environment()));
    const ov::test::ProcessResult second =
        ov::test::runProgram(QStringLiteral(OV_OVERSEER_PROGRAM), {}, environment(), 20000);
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(DBusUtils::servicePid(watchdogServiceName()), m_watchdog->pid());
}

void TestOverseerMain::missingBusExits1()
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const ov::test::ProcessResult result = ov::test::runProgram(QStringLiteral(OV_OVERSEER_PROGRAM), {}, env, 20000);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
}

void TestOverseerMain::firewallRules_data()
{
    QTest::addColumn<QString>("publicPort");
    QTest::addColumn<QString>("syncPort");
    QTest::addColumn<QStringList>("rules");
    const QStringList programs{QStringLiteral("ovPlayer 11.3.2"), QStringLiteral("ovServer 11.3.2"),
                               QStringLiteral("ovWeb 11.3.2"), QStringLiteral("OVOpenPort8080")};
    QTest::newRow("own public port and sync")
        << QStringLiteral("9000") << QStringLiteral("56987")
        << programs + QStringList{QStringLiteral("OVOpenPort9000"), QStringLiteral("OVOpenPort23654"),
                                  QStringLiteral("OVOpenPort56987")};
    QTest::newRow("default public port, no sync")
        << QStringLiteral("8080") << QString() << programs + QStringList{QStringLiteral("OVOpenPort23654")};
}

void TestOverseerMain::firewallRules()
{
    QFETCH(QString, publicPort);
    QFETCH(QString, syncPort);
    QFETCH(QStringList, rules);
    setSetting(QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT"), publicPort);
    setSetting(QStringLiteral("Player"), QStringLiteral("SYNC_UDP_PORT"), syncPort);
    QVERIFY(startWatchdog(environment()));
    QCOMPARE(m_fakes->nftRules(), rules);
    const QStringList udp = m_fakes->nftCalls().filter(QStringLiteral(" udp dport "));
    QCOMPARE(udp.size(), syncPort.isEmpty() ? 0 : 1);
}

void TestOverseerMain::onePortPerMonitor()
{
    ov::test::XvfbDisplay x({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!x.isRunning())
        QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + x.errorString()));
    ov::test::MonitorLayout layout(x.display(), {{QStringLiteral("A"), QRect(0, 0, 640, 1080)},
                                                 {QStringLiteral("B"), QRect(640, 0, 640, 1080)},
                                                 {QStringLiteral("C"), QRect(1280, 0, 640, 1080)}});
    QVERIFY(layout.isOk());
    setSetting(QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT"), QString());
    setSetting(QStringLiteral("Player"), QStringLiteral("SYNC_UDP_PORT"), QString());
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    QVERIFY(startWatchdog(env));
    QCOMPARE(m_fakes->nftRules().filter(QStringLiteral("OVOpenPort236")),
             (QStringList{QStringLiteral("OVOpenPort23654"), QStringLiteral("OVOpenPort23655"),
                          QStringLiteral("OVOpenPort23656")}));
}

OV_TEST_MAIN(TestOverseerMain)
#include "tst_overseermain.moc"
