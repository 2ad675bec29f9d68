/*
 * Runs the watchdog as a separate process on a private session bus, calls its D-Bus methods and
 * checks the outcome against the pids and start counts of fake tools. The bus and the stored
 * settings are set up once; the player and the server are installed anew before each test. A test
 * starts the watchdog, usually waits for a tool to come up, then makes its calls, and the cleanup
 * stops the watchdog before it removes the fakes. Calls go through the tools client, whose answers
 * are text such as "reply true", or come straight from this process.
 */
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "overseer/dbushandler.h"
#include "services/serviceinstance.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "watchdogrun.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDomDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

const QString player = QStringLiteral("ovPlayer");
const QString server = QStringLiteral("ovServer");

// "name(in:s,in:b,out:b)" for every method of the watchdog's interface at
// "/" of whoever owns the watchdog's name.
QStringList introspectedMethods()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call);
    // A failed call leaves reply.value() empty. The document then has no elements and the result
    // is an empty list, which the caller has to rule out.
    QDomDocument document;
    document.setContent(reply.value());
    QStringList methods;
    const QDomNodeList interfaces = document.elementsByTagName(QStringLiteral("interface"));
    for (int i = 0; i < interfaces.size(); ++i) {
        const QDomElement interface = interfaces.at(i).toElement();
        if (interface.attribute(QStringLiteral("name")) != OverseerClient::interfaceName())
            continue;
        const QDomNodeList list = interface.elementsByTagName(QStringLiteral("method"));
        for (int m = 0; m < list.size(); ++m) {
            const QDomElement method = list.at(m).toElement();
            QStringList arguments;
            const QDomNodeList args = method.elementsByTagName(QStringLiteral("arg"));
            for (int a = 0; a < args.size(); ++a) {
                const QDomElement arg = args.at(a).toElement();
                // An argument without a direction counts as input, as the introspection format
                // defines it for methods, so both spellings give the same signature.
                arguments << arg.attribute(QStringLiteral("direction"), QStringLiteral("in")) + QLatin1Char(':')
                                 + arg.attribute(QStringLiteral("type"));
            }
            methods << method.attribute(QStringLiteral("name")) + QLatin1Char('(') + arguments.join(QLatin1Char(','))
                           + QLatin1Char(')');
        }
    }
    methods.sort();
    return methods;
}

// Through the tools client, which the watchdog serves.
QString inhibit(const QString &tool, bool inhibited)
{
    // The prefixes s: and b: name the bus type of each argument. The result is the client's text,
    // not a bool.
    return toolsclient::callWatchdog(
               QStringLiteral("inhibitCheckingSync"),
               {QStringLiteral("s:") + tool, inhibited ? QStringLiteral("b:true") : QStringLiteral("b:false")})
        .answer;
}

// Calls from this process and hands back the raw message, so that a test can tell an error from a
// reply before it reads the arguments. Blocks for up to 40 s without running the event loop.
QDBusMessage callWatchdog(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/"),
                                                       OverseerClient::interfaceName(), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 40000);
}

} // namespace

class TestDBusHandler : public QObject
{
    Q_OBJECT

public slots:
    // Bound to the watchdog's signal by its signature string, so a changed name or parameter shows
    // only at run time.
    void onHeartbeat(const QString &toolName) { m_heartbeats.append(toolName); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void inhibitedAndStoppedToolStaysStopped_data();
    void inhibitedAndStoppedToolStaysStopped();
    void stoppedToolIsStartedAgain();
    void crashedToolIsRestartedAtOnce();
    void outsideCallersChangeNoTool();
    void synchronousRestartServesOnlyTheBoxServices_data();
    void synchronousRestartServesOnlyTheBoxServices();
    void requestsForUnknownToolsChangeNothing();
    void heartbeatsShowOnTheBus();
    void withoutSupervisionOnlyTheSynchronousCallsAct();
    void servesWhatTheFakeServes();
    void activeNetworkDevice();
    void noNetworkDeviceInAnEmptyNamespace();
    void cpuUsage();

private:
    QProcessEnvironment environment(const QString &workers = QStringLiteral("nomisc,nowatson,nonet,nosyslog")) const;
    bool startWatchdog(const QProcessEnvironment &env);

    // Declared before m_watchdog and so destroyed after it: the bus outlives the process that uses
    // it.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<WatchdogRun> m_watchdog;
    QTemporaryDir m_files;
    QStringList m_heartbeats;
};

// Prepares what the tests share. The bus must be up before the first use of sessionBus(), which
// keeps its connection from then on, and the settings must be stored before a watchdog starts.
void TestDBusHandler::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    faketools::useLog(m_files.filePath(QStringLiteral("tools.log")));
    QVERIFY(storeSetting(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("abc")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("HEARTBEAT_FACTOR"), QStringLiteral("1")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("HEARTBEAT_RESTART"), QStringLiteral("15")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_SCREEN_CONTROLLER"), QStringLiteral("false")));
    for (const char *tool : {"ENABLE_DOWNLINK", "ENABLE_UPDATER"})
        QVERIFY(storeSetting(QStringLiteral("Overseer"), QString::fromLatin1(tool), QStringLiteral("false")));
    QVERIFY(writeManifest({}));
}

void TestDBusHandler::init()
{
    for (const QString &tool : {player, server})
        QVERIFY(faketools::install(tool, {QStringLiteral("--heartbeat"), QStringLiteral("2000")}));
}

// The watchdog has to end first: while it runs it starts stopped tools again and would work
// against removeAll. A test that skips early leaves no watchdog, hence the check.
void TestDBusHandler::cleanup()
{
    if (m_watchdog)
        m_watchdog->stop();
    m_watchdog.reset();
    faketools::removeAll();
}

// Starts from the environment of the private bus so that the watchdog joins the same bus as the
// test. A pass every 1000 ms sets the scale for the waits in the tests: 1500 ms covers at least
// one pass, 3500 ms at least three.
QProcessEnvironment TestDBusHandler::environment(const QString &workers) const
{
    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_OVERSEER_SET"), workers);
    env.insert(QStringLiteral("OV_TESTRUN_PASS_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("OV_TESTRUN_STOP_MS"), QStringLiteral("2000"));
    env.insert(QStringLiteral("OV_TESTRUN_UPTIME"), QStringLiteral("1000"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool TestDBusHandler::startWatchdog(const QProcessEnvironment &env)
{
    m_watchdog = std::make_unique<WatchdogRun>(env);
    return m_watchdog->start();
}

void TestDBusHandler::inhibitedAndStoppedToolStaysStopped_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer");
    QTest::newRow("synchronous") << QStringLiteral("stopToolSync") << QStringLiteral("reply true");
    QTest::newRow("asynchronous") << QStringLiteral("stopTool") << QStringLiteral("reply");
}

// An inhibited tool that is stopped must stay down while passes go by, and come back once the
// inhibition is lifted. The start count is checked besides the pid, since it would also show a
// tool that came up briefly and ended again.
void TestDBusHandler::inhibitedAndStoppedToolStaysStopped()
{
    QFETCH(QString, method);
    QFETCH(QString, answer);
    QVERIFY(startWatchdog(environment()));
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(player), 10000);
    QCOMPARE(inhibit(player, true), QStringLiteral("reply true"));
    // Trimmed because a reply without a value reads "reply " with a trailing space.
    QCOMPARE(toolsclient::callWatchdog(method, {QStringLiteral("s:") + player}).answer.trimmed(), answer);
    QTRY_COMPARE_WITH_TIMEOUT(faketools::pid(player), 0, 10000);
    QTest::qWait(3500);
    QCOMPARE(faketools::starts(player), 1);
    QCOMPARE(faketools::pid(player), 0);
    (void)toolsclient::callWatchdog(QStringLiteral("inhibitChecking"),
                                    {QStringLiteral("s:") + player, QStringLiteral("b:false")});
    QTRY_COMPARE_WITH_TIMEOUT(faketools::starts(player), 2, 5000);
}

void TestDBusHandler::stoppedToolIsStartedAgain()
{
    QVERIFY(startWatchdog(environment()));
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(server), 10000);
    QCOMPARE(toolsclient::callWatchdog(QStringLiteral("stopToolSync"), {QStringLiteral("s:") + server}).answer,
             QStringLiteral("reply true"));
    QTRY_COMPARE_WITH_TIMEOUT(faketools::starts(server), 2, 5000);
    QTRY_VERIFY(DBusUtils::isToolRunning(server));
}

// A tool of the box that crashes asks the watchdog to restart it as it ends
// (its crash handling): it runs again at once, not only at the next pass.
void TestDBusHandler::crashedToolIsRestartedAtOnce()
{
    // The fake has to lie in the tools folder to count as a tool of the box. That no refusal is
    // logged, checked at the end, shows that its request was granted.
    const QString inside = QString::fromStdString(paths::getToolsDir()) + QStringLiteral("/11.3.2/ovServer/ovServer");
    QVERIFY(toolsclient::copyExecutable(ov::test::helperPath(QStringLiteral("watched_tool")), inside));
    QVERIFY(faketools::install(server, {QStringLiteral("--crash-after"), QStringLiteral("500")}, inside));
    QProcessEnvironment env = environment();
    // With 600000 ms, ten minutes, between passes, a second start within the 60 s allowed below
    // can't be the work of the next pass.
    env.insert(QStringLiteral("OV_TESTRUN_PASS_MS"), QStringLiteral("600000"));
    QVERIFY(startWatchdog(env));
    QTRY_COMPARE_WITH_TIMEOUT(faketools::starts(server), 2, 60000);
    QCOMPARE(m_watchdog->count(QStringLiteral("Cannot grant pid")), 0);
}

// A plain bus client asks the asynchronous forms to keep the player down: the
// player keeps running, and the watchdog still watches it.
void TestDBusHandler::outsideCallersChangeNoTool()
{
    QVERIFY(startWatchdog(environment()));
    QTRY_VERIFY_WITH_TIMEOUT(faketools::pidOnBus(player) > 0, 10000);
    const qint64 pid = faketools::pid(player);
    QDBusInterface *watchdog = OverseerClient::interface();
    OverseerClient::inhibitChecking(watchdog, player, true);
    OverseerClient::stopTool(watchdog, player);
    OverseerClient::restartTool(watchdog, player);
    QVERIFY(!OverseerClient::inhibitCheckingSync(watchdog, player, true));
    // One refusal is expected for each of the four calls above. The log is the sign that the
    // asynchronous ones were handled; without this wait the checks below could pass before the
    // watchdog had even seen them.
    QVERIFY(m_watchdog->waitForLog(QStringLiteral("Cannot grant pid %1 privileges").arg(::getpid()), 20000, 4));
    QTest::qWait(1500);
    QCOMPARE(faketools::pid(player), pid);
    QCOMPARE(faketools::starts(player), 1);
    // Still watched: a player that dies is started again.
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(faketools::starts(player), 2, 10000);
}

void TestDBusHandler::synchronousRestartServesOnlyTheBoxServices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("answer");
    QTest::newRow("own tool") << server << true;
    QTest::newRow("the watchdog itself") << QStringLiteral("ovOverseer") << false;
    QTest::newRow("unknown") << QStringLiteral("nope") << false;
    QTest::newRow("bus service") << QStringLiteral("ovdbus") << false;
    QTest::newRow("empty") << QString() << false;
}

// Asks for a synchronous restart of the named tool and checks by pid that the server is replaced
// only when it was the one named, and that the bus service keeps running in every row. Names
// refused here must be refused for a synchronous stop too.
void TestDBusHandler::synchronousRestartServesOnlyTheBoxServices()
{
    QFETCH(QString, name);
    QFETCH(bool, answer);
    // Records exist for every name, so a refusal is the watchdog's own.
    for (const QString &tool : {QStringLiteral("ovOverseer"), QStringLiteral("nope"), QStringLiteral("ovdbus")})
        QVERIFY(faketools::install(tool));
    // The bus service really runs here, so its pid can show that a refused call left it alone. The
    // instance is a temporary; the process it started goes on without it.
    QVERIFY(ServiceInstance(nullptr, QStringLiteral("ovdbus"), {}, {}, 0, {}, false).start());
    QVERIFY(startWatchdog(environment()));
    QTRY_VERIFY_WITH_TIMEOUT(faketools::pidOnBus(server) > 0, 10000);
    const qint64 serverPid = faketools::pid(server);
    const qint64 busPid = faketools::pid(QStringLiteral("ovdbus"));
    QTRY_VERIFY(busPid > 0);

    const QString expected = answer ? QStringLiteral("reply true") : QStringLiteral("reply false");
    QCOMPARE(toolsclient::callWatchdog(QStringLiteral("restartToolSync"), {QStringLiteral("s:") + name}).answer,
             expected);
    const qint64 serverNow = faketools::pid(server);
    // True exactly when the comparison below is about to fail: the pid changed for a foreign name,
    // or stayed the same for the server. The watchdog's log is printed then, as QCOMPARE would
    // show just two bools.
    if ((serverNow != serverPid) != (name == server)) {
        qInfo("server pid %lld before the call, %lld after it; the watchdog logged:", serverPid, serverNow);
        for (const QString &line : m_watchdog->logLines())
            qInfo("  %s", qUtf8Printable(line));
    }
    QCOMPARE(serverNow != serverPid, name == server);
    QCOMPARE(faketools::pid(QStringLiteral("ovdbus")), busPid);
    if (name != server) {
        QCOMPARE(toolsclient::callWatchdog(QStringLiteral("stopToolSync"), {QStringLiteral("s:") + name}).answer,
                 QStringLiteral("reply false"));
        QCOMPARE(faketools::pid(QStringLiteral("ovdbus")), busPid);
    }
}

void TestDBusHandler::requestsForUnknownToolsChangeNothing()
{
    QVERIFY(startWatchdog(environment()));
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(server), 10000);
    // Both tools must be up before the snapshot, or a late start would add to the log and look
    // like a change.
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(player), 10000);
    const QStringList before = faketools::log();
    QDBusInterface *watchdog = OverseerClient::interface();
    OverseerClient::heartbeat(watchdog, QStringLiteral("ovPlayer3"));
    QVERIFY(m_watchdog->waitForLog(QStringLiteral(": No watchdog for tool 'ovPlayer3' exists.")));
    QCOMPARE(inhibit(QStringLiteral("nope"), true), QStringLiteral("reply true"));

    // 102400 characters: an overlong name must be answered like any other unknown one and must not
    // bring the watchdog down.
    const QString huge(100 * 1024, QLatin1Char('x'));
    OverseerClient::heartbeat(watchdog, huge);
    for (const char *method : {"startTool", "restartTool"})
        QCOMPARE(toolsclient::callWatchdog(QString::fromLatin1(method), {QStringLiteral("s:") + huge}).answer,
                 QStringLiteral("reply "));
    QCOMPARE(inhibit(huge, true), QStringLiteral("reply true"));
    for (const char *method : {"stopToolSync", "restartToolSync"})
        QCOMPARE(toolsclient::callWatchdog(QString::fromLatin1(method), {QStringLiteral("s:") + huge}).answer,
                 QStringLiteral("reply false"));
    QTest::qWait(1500);
    QCOMPARE(faketools::log(), before);
    QVERIFY(m_watchdog->isRunning());
}

// A heartbeat sent to the watchdog comes back as its signal, even for a name that is not an
// installed tool here. The subscription must come first, since the bus keeps no signals for later.
void TestDBusHandler::heartbeatsShowOnTheBus()
{
    QVERIFY(startWatchdog(environment()));
    QVERIFY(QDBusConnection::sessionBus().connect(watchdogServiceName(), QStringLiteral("/"),
                                                  OverseerClient::interfaceName(),
                                                  QStringLiteral("heartbeatReceived"), this,
                                                  SLOT(onHeartbeat(QString))));
    m_heartbeats.clear();
    OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("ovVigil"));
    // Looks for the name instead of comparing the list, as heartbeats of the player and the server
    // may arrive too.
    QTRY_VERIFY(m_heartbeats.contains(QStringLiteral("ovVigil")));
}

// With nosrvc the watchdog starts no tools, so the test starts the server by hand. startTool must
// then have no effect, while the synchronous inhibit and stop still act on the running server.
void TestDBusHandler::withoutSupervisionOnlyTheSynchronousCallsAct()
{
    QVERIFY(ServiceInstance(nullptr, server, {}, {}, 0, {}, true).start());
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(server), 10000);
    QVERIFY(startWatchdog(environment(QStringLiteral("nosrvc,nomisc,nowatson,nonet,nosyslog"))));
    (void)toolsclient::callWatchdog(QStringLiteral("startTool"), {QStringLiteral("s:") + player});
    OverseerClient::heartbeat(OverseerClient::interface(), server);
    QCOMPARE(inhibit(server, true), QStringLiteral("reply true"));
    QCOMPARE(toolsclient::callWatchdog(QStringLiteral("stopToolSync"), {QStringLiteral("s:") + server}).answer,
             QStringLiteral("reply true"));
    QCOMPARE(faketools::pid(server), 0);
    QTest::qWait(1500);
    QCOMPARE(faketools::starts(player), 0);
    QCOMPARE(faketools::starts(server), 1);
}

// Each method of the fake must exist in the watchdog with the same argument types and directions;
// the watchdog may have more. The fake lives in a block of its own because both use the same bus
// name.
void TestDBusHandler::servesWhatTheFakeServes()
{
    QStringList fake;
    {
        ov::test::FakeOverseer overseer;
        QVERIFY(overseer.isRunning());
        fake = introspectedMethods();
    }
    // The name has to be free before the watchdog starts, or the second introspection could still
    // reach the fake.
    QTRY_VERIFY(!DBusUtils::isServiceRegistered(watchdogServiceName()));
    // An empty list would let the loop below pass without checking anything.
    QVERIFY(!fake.isEmpty());
    QVERIFY(startWatchdog(environment()));
    const QStringList real = introspectedMethods();
    for (const QString &method : fake)
        QVERIFY2(real.contains(method), qPrintable(method));
    QVERIFY(real.contains(QStringLiteral("cpuUsage(out:d)")));
    QVERIFY(real.contains(QStringLiteral("activeNetworkDevice(out:s)")));
}

void TestDBusHandler::activeNetworkDevice()
{
    QVERIFY(startWatchdog(environment()));
    const QDBusMessage reply = callWatchdog(QStringLiteral("activeNetworkDevice"), {});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString text = reply.arguments().value(0).toString();
    if (text.isEmpty())
        QSKIP("this machine has no connected network adapter");
    QStringList keys;
    // Matches a quoted word followed at once by a colon, which picks out keys and not values:
    // "mac":"aa:bb" gives just mac, as the value's colon stands inside its quotes.
    const QRegularExpression key(QStringLiteral("\"(\\w+)\":"));
    for (auto match = key.globalMatch(text); match.hasNext();)
        keys << match.next().captured(1);
    QCOMPARE(keys, (QStringList{QStringLiteral("dns"), QStringLiteral("gateway"), QStringLiteral("ipAddress"),
                                QStringLiteral("mac"), QStringLiteral("netInterface"), QStringLiteral("netmask")}));
}

// A fresh network namespace has just a loopback device that is down, so the watchdog must answer
// with empty text and not with an error.
void TestDBusHandler::noNetworkDeviceInAnEmptyNamespace()
{
    if (::geteuid() != 0)
        QSKIP("a network namespace needs root");
    // Built here because startWatchdog has no way to put unshare in front of the command.
    m_watchdog = std::make_unique<WatchdogRun>(environment(), QStringList{QStringLiteral("unshare"), QStringLiteral("-n")});
    QVERIFY(m_watchdog->start());
    const QDBusMessage reply = callWatchdog(QStringLiteral("activeNetworkDevice"), {});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toString(), QString());
}

void TestDBusHandler::cpuUsage()
{
    QVERIFY(startWatchdog(environment()));
    const QDBusMessage reply = callWatchdog(QStringLiteral("cpuUsage"), {});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const double usage = reply.arguments().value(0).toDouble();
    QVERIFY(usage >= 0.0 && usage <= 100.0);
}

OV_TEST_MAIN(TestDBusHandler)
#include "tst_dbushandler.moc"
