/*
 * Runs the watchdog program as a process of its own on a private session bus and judges it from
 * outside: by exit code, output, the owner of its bus name and the firewall rules that a fake nft
 * received. The bus and the fake programs are made once and shared, while each case or data row
 * starts with the fake's files removed and ends with the watchdog stopped. Stored settings outlast
 * a case, so the port cases first clear them, then store their own, and only then start the
 * watchdog.
 */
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

namespace {

// Every setting the firewall rules follow, as "<module>/<key>".
const QStringList allPortSettings{QStringLiteral("Server/PUBLIC_PORT"),
                                  QStringLiteral("Server/WEBSOCKET_PORT"),
                                  QStringLiteral("Server/ENABLE_WEBSOCKET"),
                                  QStringLiteral("Server/FILESERVER_PUBLIC"),
                                  QStringLiteral("Server/LOCAL_PORT"),
                                  QStringLiteral("Player/SYNC_GROUP"),
                                  QStringLiteral("Player/SYNC_UDP_PORT"),
                                  QStringLiteral("Player/USE_WEBENGINE_DEBUG"),
                                  QStringLiteral("Player/WEBENGINE_DEBUG_ADDRESS")};

} // namespace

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
    void clearPortSettings();

    // Members are destroyed in reverse order, so a watchdog still held here goes before the fake
    // programs and the bus it was started with.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<FakePrograms> m_fakes;
    std::unique_ptr<WatchdogRun> m_watchdog;
    QTemporaryDir m_logind; // no seat, nobody logged on
};

// A failure here makes Qt Test skip the cases, so they can use m_bus and m_fakes without checking
// them.
void TestOverseerMain::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_fakes = std::make_unique<FakePrograms>();
    QVERIFY(m_fakes->addFakeNft());
}

// Runs before each data row as well, so that firewallRules() compares only what its own watchdog
// produced. Before the first run the files may not exist; remove() then returns false, which is
// ignored.
void TestOverseerMain::init()
{
    QFile::remove(m_fakes->path(QStringLiteral("rules")));
    QFile::remove(m_fakes->path(QStringLiteral("calls.log")));
}

// Qt Test calls this after a failed case too, so a check that returns early can't leave a watchdog
// behind that still owns the bus name.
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
    // The number of monitors decides how many debugging ports are opened, so the display of
    // whoever runs the test must not leak in. onePortPerMonitor() puts its own display back.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

bool TestOverseerMain::startWatchdog(const QProcessEnvironment &env)
{
    // The object stays in m_watchdog even if start() fails, so that cleanup() still stops it.
    m_watchdog = std::make_unique<WatchdogRun>(env);
    return m_watchdog->start();
}

void TestOverseerMain::stopWatchdog()
{
    // Null after cases that run the program directly, such as missingBusExits1().
    if (!m_watchdog)
        return;
    m_watchdog->stop();
    m_watchdog.reset();
    // The next watchdog can claim the name only once it is free; with the name taken, the program
    // exits with 1, as secondInstanceExits1() shows.
    QTRY_VERIFY(!DBusUtils::isServiceRegistered(watchdogServiceName()));
}

// A failing QVERIFY returns from this helper only: the case is marked as failed, but its remaining
// lines still run.
void TestOverseerMain::setSetting(const QString &module, const QString &key, const QString &value)
{
    QVERIFY(storeSetting(module, key, value));
}

void TestOverseerMain::clearPortSettings()
{
    // The part before the slash is the module and the rest is the key: "Server/PUBLIC_PORT" gives
    // "Server" and "PUBLIC_PORT". A setting used in a new row of firewallRules_data() has to be in
    // the list as well, or its value would carry over into the following rows.
    for (const QString &setting : allPortSettings)
        setSetting(setting.section(QLatin1Char('/'), 0, 0), setting.section(QLatin1Char('/'), 1), QString());
}

void TestOverseerMain::shortVersionNeedsNoBus()
{
    QProcessEnvironment env = environment();
    // Nothing can listen at this address, so exit code 0 shows that -c is answered without a bus.
    // missingBusExits1() uses the same address without the option and expects 1.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const ov::test::ProcessResult result =
        ov::test::runProgram(QStringLiteral(OV_OVERSEER_PROGRAM), {QStringLiteral("-c")}, env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, QByteArray("11.3.2"));
}

void TestOverseerMain::claimsItsNameAndEndsOnSigterm()
{
    QVERIFY(startWatchdog(environment()));
    // Comparing process ids shows that the started process itself owns the name, not a leftover
    // from another case.
    const qint64 owner = DBusUtils::servicePid(watchdogServiceName());
    QCOMPARE(owner, m_watchdog->pid());
    QCOMPARE(m_watchdog->stop(), 0);
    QTRY_VERIFY(!DBusUtils::isServiceRegistered(watchdogServiceName()));
}

void TestOverseerMain::secondInstanceExits1()
{
    QVERIFY(startWatchdog(environment()));
    // The second instance gets the same environment and therefore the same bus. It has 20 s to
    // give up; finished is checked first so that one that keeps running isn't judged by its exit
    // code.
    const ov::test::ProcessResult second =
        ov::test::runProgram(QStringLiteral(OV_OVERSEER_PROGRAM), {}, environment(), 20000);
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 1);
    // The first instance must still own the name: the second may neither take it over nor queue in
    // its place.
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

// The ports the web server and the players listen on for other machines, as
// their settings give them; "<module>/<key>=<value>" rows, the others empty.
void TestOverseerMain::firewallRules_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("ports");
    // The number of nft calls that open a UDP port. Only the sync port is expected to be UDP, so
    // the row with a valid sync group has 1 and the others 0.
    QTest::addColumn<int>("udpRules");
    QTest::newRow("nothing set: the defaults")
        << QStringList() << QStringList{QStringLiteral("OVOpenPort8080"), QStringLiteral("OVOpenPort8888")} << 0;
    QTest::newRow("own public and WebSocket ports, no 8080")
        << QStringList{QStringLiteral("Server/PUBLIC_PORT=47001"), QStringLiteral("Server/WEBSOCKET_PORT=47003")}
        << QStringList{QStringLiteral("OVOpenPort47001"), QStringLiteral("OVOpenPort47003")} << 0;
    QTest::newRow("WebSocket off, file server public")
        << QStringList{QStringLiteral("Server/ENABLE_WEBSOCKET=false"), QStringLiteral("Server/FILESERVER_PUBLIC=true"),
                       QStringLiteral("Server/LOCAL_PORT=9191")}
        << QStringList{QStringLiteral("OVOpenPort8080"), QStringLiteral("OVOpenPort9191")} << 0;
    QTest::newRow("sync group, default sync port")
        << QStringList{QStringLiteral("Player/SYNC_GROUP=3")}
        << QStringList{QStringLiteral("OVOpenPort8080"), QStringLiteral("OVOpenPort8888"),
                       QStringLiteral("OVOpenPort56987")}
        << 1;
    // A sync port alone opens nothing: with group -1, port 56000 must not appear in the rules.
    QTest::newRow("sync port without a sync group")
        << QStringList{QStringLiteral("Player/SYNC_UDP_PORT=56000"), QStringLiteral("Player/SYNC_GROUP=-1")}
        << QStringList{QStringLiteral("OVOpenPort8080"), QStringLiteral("OVOpenPort8888")} << 0;
    QTest::newRow("debugging on loopback")
        << QStringList{QStringLiteral("Player/USE_WEBENGINE_DEBUG=true"),
                       QStringLiteral("Player/WEBENGINE_DEBUG_ADDRESS=127.0.0.1")}
        << QStringList{QStringLiteral("OVOpenPort8080"), QStringLiteral("OVOpenPort8888")} << 0;
    QTest::newRow("debugging for others")
        << QStringList{QStringLiteral("Player/USE_WEBENGINE_DEBUG=true"),
                       QStringLiteral("Player/WEBENGINE_DEBUG_ADDRESS=0.0.0.0")}
        << QStringList{QStringLiteral("OVOpenPort8080"), QStringLiteral("OVOpenPort8888"),
                       QStringLiteral("OVOpenPort23654")}
        << 0;
}

void TestOverseerMain::firewallRules()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, ports);
    QFETCH(int, udpRules);
    clearPortSettings();
    for (const QString &setting : settings) {
        // "Server/PUBLIC_PORT=47001" is cut at the equals sign into "Server/PUBLIC_PORT" and
        // "47001"; the name is then cut at the slash into module and key.
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        setSetting(name.section(QLatin1Char('/'), 0, 0), name.section(QLatin1Char('/'), 1),
                   setting.section(QLatin1Char('='), 1));
    }
    QVERIFY(startWatchdog(environment()));
    const QStringList programs{QStringLiteral("ovPlayer 11.3.2"), QStringLiteral("ovServer 11.3.2"),
                               QStringLiteral("ovWeb 11.3.2")};
    // The whole list is compared, order included: the three program rules, then the ports in the
    // order of the row. There is no retry, so the rules have to be in place by the time the
    // watchdog has its bus name.
    QCOMPARE(m_fakes->nftRules(), programs + ports);
    QCOMPARE(m_fakes->nftCalls().filter(QStringLiteral(" udp dport ")).size(), udpRules);
}

void TestOverseerMain::onePortPerMonitor()
{
    ov::test::XvfbDisplay x({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!x.isRunning())
        QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + x.errorString()));
    // Three monitors of 640 pixels side by side fill the 1920 pixels of the one X screen, so the
    // watchdog has to count monitors and not screens.
    ov::test::MonitorLayout layout(x.display(), {{QStringLiteral("A"), QRect(0, 0, 640, 1080)},
                                                 {QStringLiteral("B"), QRect(640, 0, 640, 1080)},
                                                 {QStringLiteral("C"), QRect(1280, 0, 640, 1080)}});
    QVERIFY(layout.isOk());
    clearPortSettings();
    setSetting(QStringLiteral("Player"), QStringLiteral("USE_WEBENGINE_DEBUG"), QStringLiteral("true"));
    setSetting(QStringLiteral("Player"), QStringLiteral("WEBENGINE_DEBUG_ADDRESS"), QStringLiteral("0.0.0.0"));
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    QVERIFY(startWatchdog(env));
    // The filter matches part of a rule's name and so drops the program rules and ports 8080 and
    // 8888. The three monitors leave 23654, 23655 and 23656, one port up for each further monitor.
    QCOMPARE(m_fakes->nftRules().filter(QStringLiteral("OVOpenPort236")),
             (QStringList{QStringLiteral("OVOpenPort23654"), QStringLiteral("OVOpenPort23655"),
                          QStringLiteral("OVOpenPort23656")}));
}

OV_TEST_MAIN(TestOverseerMain)
#include "tst_overseermain.moc"
