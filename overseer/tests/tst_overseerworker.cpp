/*
 * Tests the supervision of the tools with fake tool programs that log each start. One group of
 * cases drives an OverseerWorker inside the test process and changes its configuration with local
 * values; the other runs the real watchdog as a separate process, which reads stored settings and
 * has its clocks moved by commands. Both share one private bus and one tool log, so cleanup()
 * removes the fakes, restores the stored settings and waits until no tool holds its bus name. The
 * case that ends the bus has to run last.
 */
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "overseer/overseerworker.h"
#include "overseer/watchdoginstance.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "stores/anmwriter.h"
#include "runtime/logger.h"
#include "system/processes.h"
#include "testsupport/subprocess.h"
#include "testsupport/fakescreencontroller.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include "messagelog.h"
#include "watchdogrun.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <signal.h>

namespace {

// The tools that installAll() fakes and whose bus names cleanup() waits for. A tool used in a case
// but missing here could live on into the next one.
const QStringList ownTools{QStringLiteral("ovPlayer"),         QStringLiteral("ovPlayer2"),
                           QStringLiteral("ovDownlink"),       QStringLiteral("ovUpdater"),
                           QStringLiteral("ovServer"),         QStringLiteral("ovScreenController"),
                           QStringLiteral("ovInitBox"),        QStringLiteral("ovVigil")};

// The first word of each log line is the tool's name. Sorting makes the result independent of the
// order in which the processes came up, so expected lists have to be sorted too. Duplicates stay:
// a tool started twice is listed twice.
QStringList startedTools()
{
    QStringList tools;
    for (const QString &line : faketools::log())
        tools.append(line.section(QLatin1Char(' '), 0, 0));
    tools.sort();
    return tools;
}

// Stores each (key, value) of the watchdog's module; false at the first that fails.
bool storeOverseerSettings(const QList<QPair<const char *, const char *>> &settings)
{
    // Pairs before the failing one stay stored; the callers wrap the call in QVERIFY and end
    // there.
    for (const auto &setting : settings)
        if (!storeSetting(QStringLiteral("Overseer"), QString::fromLatin1(setting.first),
                          QString::fromLatin1(setting.second)))
            return false;
    return true;
}

// What every case starts from; a case that changes one of them gets it back
// in cleanup(), also when it fails half-way.
const QList<QPair<const char *, const char *>> &baseSettings()
{
    // The clock jumps in the cases are matched to these values: 13 s of silence passes the 12 of
    // HEARTBEAT_WARN but not the 15 of HEARTBEAT_RESTART, and 3 s more passes both. A case may
    // store only keys of this module that are listed here, since cleanup() restores no others.
    static const QList<QPair<const char *, const char *>> settings{{"HEARTBEAT_FACTOR", "1"},
                                                                   {"HEARTBEAT_WARN", "12"},
                                                                   {"HEARTBEAT_RESTART", "15"},
                                                                   {"HEARTBEAT_REBOOT", "600"},
                                                                   {"HEARTBEAT_PENALTY", "10"},
                                                                   {"HEARTBEAT_MAX_PENALTY", "20"},
                                                                   {"ENABLE_PLAYER", "true"},
                                                                   {"ENABLE_DOWNLINK", "true"},
                                                                   {"ENABLE_UPDATER", "true"},
                                                                   {"ENABLE_SERVER", "true"},
                                                                   {"ENABLE_SCREEN_CONTROLLER", "false"}};
    return settings;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, not of their definition.
// wallClockJumpRestartsEachToolOnce() is defined below lostBusRestartsNothingAndEnds() but still
// runs before it, while the bus is there; new cases belong above that last slot.
class TestOverseerWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The tool list and the first pass, in this process.
    void firstPassStartsWhatTheBoxNeeds_data();
    void firstPassStartsWhatTheBoxNeeds();
    void playersFollowTheDisplays_data();
    void playersFollowTheDisplays();
    void userServicesFromTheManifest_data();
    void userServicesFromTheManifest();
    void unknownToolsChangeNothing();
    void clockJumpRestartsWhatRuns();
    void clockJumpSkipsPlayersWhileTheWizardRuns();
    void clockJumpBeforeInitialisationDoesNothing();
    void recoveryRestartsEachCheckableToolOnce();

    // The real watchdog with real tool processes.
    void killedToolIsBackInTheNextPass();
    void hungToolIsWarnedKilledAndStarted();
    void longSilencePilesUpPenaltiesUntilReboot();
    void playerRestartForItsHeartbeatIsNotified();
    void slowToolIsLeftToClaimItsName();
    void toolEndingAtStartIsStartedOncePerPass();
    void restartedWatchdogLeavesRunningToolsAlone();
    void wallClockJumpRestartsEachToolOnce();
    // Ends the test's bus daemon: last.
    void lostBusRestartsNothingAndEnds();

private:
    void setLocal(const QString &key, const QVariant &value);
    void installAll(const QStringList &arguments = {QStringLiteral("--heartbeat"), QStringLiteral("2000")});
    QProcessEnvironment watchdogEnvironment() const;
    int anmRows(int module, int eventCode);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    QTemporaryDir m_files;
};

void TestOverseerWorker::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("tst_overseerworker"));
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    faketools::useLog(m_files.filePath(QStringLiteral("tools.log")));
    // Holds for stops made by a worker in this process. The real watchdog is given the same 2 s
    // through OV_TESTRUN_STOP_MS.
    ServiceHandlingSCM::setStopTimeoutForTesting(2000);
    // A worker in this process picks its players by the displays it finds, so the developer's own
    // display must not be visible. playersFollowTheDisplays() sets the variable for a while.
    qunsetenv("DISPLAY");
    // The settings the real watchdog reads: an initialised box, timeouts
    // that a test can wait for, and heartbeats (every 2 s, one counted per
    // 10 s) well inside them.
    QVERIFY(storeSetting(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("abc")));
    QVERIFY(storeOverseerSettings(baseSettings()));
    OverseerConfig::instance();
}

void TestOverseerWorker::init()
{
    // A fixed uptime keeps the in-process cases independent of how long the machine has been
    // running. The real watchdog gets its own value from watchdogEnvironment().
    overseerclock::setUptimeForTesting(100);
    // userServicesFromTheManifest() leaves a broken manifest or none at all, so a valid one is
    // written before each case.
    QVERIFY(writeManifest({}));
    OverseerConfig *config = OverseerConfig::instance();
    // Loads the settings again before each case, after cleanup() has stored the base values.
    config->load();
}

namespace {

// The store knows only the last process of each service: an earlier one the
// watchdog was still ending (a hung tool it killed and started again) may hold
// the tool's bus name on. Whoever holds it is killed, so that the next case
// starts with none of them; true once nobody does.
bool endBusOwner(const QString &tool)
{
    // Meant to be called repeatedly. It returns false even right after the kill, because the bus
    // drops the name only when it notices the lost connection; a later call then finds nobody and
    // returns true.
    if (!DBusUtils::isToolRunning(tool))
        return true;
    const qint64 owner = DBusUtils::servicePid(DBusUtils::toolBusName(tool));
    // Both conditions protect more than the tool: kill() with 0 signals the whole process group
    // and with -1 every process it may reach, and the test's own process must not end itself if it
    // is the owner.
    if (owner > 0 && owner != QCoreApplication::applicationPid())
        ::kill(pid_t(owner), SIGKILL);
    return false;
}

} // namespace

// The case's local worker or watchdog object is already destroyed at this point. The fakes are
// removed first and the leftover name owners hunted down afterwards, for up to 30 s per tool; QTRY
// evaluates endBusOwner() anew on each try, so the kill is repeated as long as someone holds the
// name.
void TestOverseerWorker::cleanup()
{
    faketools::removeAll();
    QVERIFY(storeOverseerSettings(baseSettings()));
    for (const QString &tool : ownTools)
        QTRY_VERIFY_WITH_TIMEOUT(endBusOwner(tool), 30000);
}

// For cases with a worker in this process. The real watchdog is a separate process, so its cases
// use storeSetting() instead.
void TestOverseerWorker::setLocal(const QString &key, const QVariant &value)
{
    OverseerConfig::instance()->setLocalValue(key, value);
}

// By default each fake sends a heartbeat every 2000 ms and thus counts as healthy. Cases that need
// a silent, hanging or slow tool install it themselves with other arguments.
void TestOverseerWorker::installAll(const QStringList &arguments)
{
    for (const QString &tool : ownTools)
        QVERIFY(faketools::install(tool, arguments));
}

// Shortens the watchdog's times so that a case can wait for them: a pass each second and 2 s for a
// tool to stop. The waits in the cases are chosen to fit, so 1500 ms spans at least one pass and
// 2500 ms at least two. With nomisc in the set, a moved wall clock restarts nothing; the case
// about that jump replaces the set.
QProcessEnvironment TestOverseerWorker::watchdogEnvironment() const
{
    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nomisc,nowatson,nonet,nosyslog"));
    env.insert(QStringLiteral("OV_TESTRUN_PASS_MS"), QStringLiteral("1000"));
    env.insert(QStringLiteral("OV_TESTRUN_STOP_MS"), QStringLiteral("2000"));
    env.insert(QStringLiteral("OV_TESTRUN_UPTIME"), QStringLiteral("1000"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("worker.overseer.debug=false"));
    // With no display to look at, the watchdog is expected to run ovPlayer alone, as the lists of
    // running tools in the cases assume.
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

// Counts the stored notifications with this module and event code. A failed query gives -1, since
// 0 is a valid count.
int TestOverseerWorker::anmRows(int module, int eventCode)
{
    QSqlQuery query(AnmWriter::instance()->database());
    query.prepare(QStringLiteral("SELECT count(*) FROM notification WHERE module = :m AND eventCode = :e"));
    query.bindValue(QStringLiteral(":m"), module);
    query.bindValue(QStringLiteral(":e"), eventCode);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

void TestOverseerWorker::firstPassStartsWhatTheBoxNeeds_data()
{
    QTest::addColumn<QString>("boxId");
    QTest::addColumn<bool>("screenController");
    // Has to be in sorted order, because it is compared with startedTools().
    QTest::addColumn<QStringList>("started");
    // Without a box id only the wizard and the server come up, even though the display controller
    // is enabled.
    QTest::newRow("uninitialised") << QString() << true
                                   << QStringList{QStringLiteral("ovInitBox"), QStringLiteral("ovServer")};
    // While the display controller is watched, the first pass leaves the
    // players to it.
    QTest::newRow("initialised") << QStringLiteral("abc") << true
                                 << QStringList{QStringLiteral("ovDownlink"), QStringLiteral("ovScreenController"),
                                                QStringLiteral("ovServer"), QStringLiteral("ovUpdater")};
    QTest::newRow("without display controller")
        << QStringLiteral("abc") << false
        << QStringList{QStringLiteral("ovDownlink"), QStringLiteral("ovPlayer"), QStringLiteral("ovServer"),
                       QStringLiteral("ovUpdater")};
}

void TestOverseerWorker::firstPassStartsWhatTheBoxNeeds()
{
    QFETCH(QString, boxId);
    QFETCH(bool, screenController);
    QFETCH(QStringList, started);
    installAll();
    // Set before the worker is constructed and makes its first pass, so that both already see the
    // row's values.
    setLocal(QStringLiteral("BOXID"), boxId);
    setLocal(QStringLiteral("ENABLE_SCREEN_CONTROLLER"), screenController ? QStringLiteral("true") : QStringLiteral("false"));
    MessageLog log;
    OverseerWorker worker;
    worker.doWork();
    // The tools are processes of their own and write their log lines some time after doWork() has
    // returned, so the comparison is retried.
    QTRY_COMPARE(startedTools(), started);
    // Exactly one message per tool shows that the start came from the missing bus name and was not
    // tried twice.
    for (const QString &tool : started)
        QCOMPARE(log.count(QStringLiteral("The bus service of '%1' doesn't seem to be claimed yet. Starting tool...")
                               .arg(tool)),
                 1);
    for (const QString &tool : started)
        QTRY_VERIFY(DBusUtils::isToolRunning(tool));
}

void TestOverseerWorker::playersFollowTheDisplays_data()
{
    QTest::addColumn<int>("monitors");
    QTest::addColumn<QStringList>("started");
    // With 0 monitors no X server is started at all, and the worker is expected to go on as if
    // there were one display. The controller gives that display to the second player, so ovPlayer2
    // runs without ovPlayer.
    QTest::newRow("one display") << 0 << QStringList{QStringLiteral("ovPlayer2")};
    QTest::newRow("two monitors") << 2 << QStringList{QStringLiteral("ovPlayer"), QStringLiteral("ovPlayer2")};
}

void TestOverseerWorker::playersFollowTheDisplays()
{
    QFETCH(int, monitors);
    QFETCH(QStringList, started);
    // Declared outside the block because the display and its layout have to exist until doWork()
    // has looked at them. The layout is destroyed before the display it belongs to.
    std::unique_ptr<ov::test::XvfbDisplay> x;
    std::unique_ptr<ov::test::MonitorLayout> layout;
    if (monitors > 0) {
        x = std::make_unique<ov::test::XvfbDisplay>(
            QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
        if (!x->isRunning())
            QSKIP("no Xvfb");
        layout = std::make_unique<ov::test::MonitorLayout>(
            x->display(), QList<ov::test::MonitorLayout::Monitor>{{QStringLiteral("L"), QRect(0, 0, 640, 1024)},
                                                                  {QStringLiteral("R"), QRect(640, 0, 640, 1024)}});
        QVERIFY(layout->isOk());
        // Set in the environment of this process, because the worker under test runs here.
        qputenv("DISPLAY", x->display().toLocal8Bit());
    }
    QVERIFY(faketools::install(QStringLiteral("ovPlayer")));
    QVERIFY(faketools::install(QStringLiteral("ovPlayer2")));
    setLocal(QStringLiteral("BOXID"), QStringLiteral("abc"));
    setLocal(QStringLiteral("ENABLE_SCREEN_CONTROLLER"), QStringLiteral("false"));
    // The display controller says the first display belongs to the second
    // player.
    ov::test::FakeScreenController::Options options;
    options.firstDisplayIsPlayer2 = true;
    // Has to be up before doWork(), since its answer decides which player gets the first display.
    ov::test::FakeScreenController controller(options);
    QVERIFY(controller.isRunning());
    OverseerWorker worker;
    worker.doWork();
    // Comes before the comparison, which returns on failure and would leave the variable naming a
    // display that ends with this case.
    qunsetenv("DISPLAY");
    QTRY_COMPARE(startedTools(), started);
}

void TestOverseerWorker::userServicesFromTheManifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QStringList>("userServices");
    QTest::addColumn<QString>("warning");
    // The user services expected whenever the manifest gives no usable list. An empty list is
    // usable and gives no fallback, as the second row shows.
    const QStringList fallback{QStringLiteral("ovPlayer"), QStringLiteral("ovInitBox")};
    // An entry that isn't a string is kept as an empty name and not dropped, so the 7 yields a
    // third element.
    QTest::newRow("listed") << QByteArray(R"({"UserServices": ["ovPlayer", "ovVigil", 7]})")
                            << QStringList{QStringLiteral("ovPlayer"), QStringLiteral("ovVigil"), QString()}
                            << QString();
    QTest::newRow("empty list") << QByteArray(R"({"UserServices": []})") << QStringList{} << QString();
    QTest::newRow("key missing") << QByteArray(R"({"Type": "Tools"})") << fallback
                                 << QStringLiteral("User Services information missing in manifest file.");
    QTest::newRow("no json") << QByteArray("{nope") << fallback << QStringLiteral("does not contain valid json data");
    QTest::newRow("empty file") << QByteArray() << fallback << QStringLiteral("Got an empty manifest while reading.");
    // The "-" is a marker for the test itself and is never written: it has the file removed. The
    // row above writes a file of zero bytes, which has a warning of its own.
    QTest::newRow("no file") << QByteArray("-") << fallback << QStringLiteral("does not exist");
}

void TestOverseerWorker::userServicesFromTheManifest()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QStringList, userServices);
    QFETCH(QString, warning);
    const QString path = OverseerWorker::manifestPath();
    QVERIFY(path.endsWith(QStringLiteral("/tools/11.3.2/manifest.json")));
    if (manifest == "-") {
        QFile::remove(path);
    } else {
        // The file object ends with this block, which closes the file and writes out its buffer
        // before the worker reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(manifest);
    }
    MessageLog log;
    OverseerWorker worker;
    QCOMPARE(worker.userServices(), userServices);
    if (!warning.isEmpty()) {
        // Each fallback gives two warnings, one for the cause and one for the use of the built-in
        // list. Exactly one of each is allowed, although userServices() is asked for after the
        // worker was constructed.
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Falling back to hardcoded system-/user-service list")), 1);
    }
    // The list has to reach the instances too: ovPlayer is a user service for the "listed" row and
    // in the fallback, but not for the empty list.
    QVERIFY(worker.findInstance(QStringLiteral("ovPlayer"))->isUserService() == userServices.contains(QStringLiteral("ovPlayer")));
}

void TestOverseerWorker::unknownToolsChangeNothing()
{
    installAll();
    OverseerWorker worker;
    MessageLog log;
    // Four near misses, one for each slot: a player that doesn't exist, a name in the wrong case,
    // a full bus name where the short one belongs, and a made-up name. None may be mapped to a
    // real tool.
    worker.receiveHeartbeat(QStringLiteral("ovPlayer3"));
    worker.receiveStartTool(QStringLiteral("ovplayer"));
    worker.receiveRestartTool(QStringLiteral("com.orvanta.tools.ovServer"));
    worker.receiveInhibitTool(QStringLiteral("nope"), true);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No watchdog for tool 'ovPlayer3' exists.")), 1);
    // The shorter text matches the warnings of all four calls, including the one counted in the
    // line before.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("No watchdog for tool")), 4);
    QVERIFY(log.texts(QtWarningMsg, QStringLiteral("ovPlayer3")).constFirst().startsWith(
        QStringLiteral("void OverseerWorker::receiveHeartbeat(const QString&): ")));
    // A tool started by mistake needs a moment to write its log line; without the wait the empty
    // log would prove nothing.
    QTest::qWait(200);
    QCOMPARE(faketools::log(), QStringList{});
}

void TestOverseerWorker::clockJumpRestartsWhatRuns()
{
    installAll();
    setLocal(QStringLiteral("BOXID"), QStringLiteral("abc"));
    setLocal(QStringLiteral("ENABLE_UPDATER"), QStringLiteral("false"));
    OverseerWorker worker;
    // Running: the agent, the server and the first player (inhibited by the
    // display controller). Stopped: the updater (switched off) and the
    // second player (inhibited).
    for (const QString &tool : {QStringLiteral("ovDownlink"), QStringLiteral("ovServer"), QStringLiteral("ovPlayer")})
        QVERIFY(worker.findInstance(tool)->start());
    // Inhibited only after the start, so that ovPlayer is running and inhibited at once. The jump
    // has to restart it all the same, because what counts is that it runs.
    worker.receiveInhibitTool(QStringLiteral("ovPlayer"), true);
    worker.receiveInhibitTool(QStringLiteral("ovPlayer2"), true);
    // All three starts have to be in the log before the jump, or a late first line would be
    // counted as a restart.
    QTRY_COMPARE(faketools::log().size(), 3);
    const qint64 agent = faketools::pid(QStringLiteral("ovDownlink"));

    worker.reactToTimeChange();
    // Three first starts and three restarts make 6 lines; the list below then shows that each of
    // the tools accounts for two of them.
    QTRY_COMPARE(faketools::log().size(), 6);
    QCOMPARE(startedTools(),
             (QStringList{QStringLiteral("ovDownlink"), QStringLiteral("ovDownlink"), QStringLiteral("ovPlayer"),
                          QStringLiteral("ovPlayer"), QStringLiteral("ovServer"), QStringLiteral("ovServer")}));
    // A new process id shows that the old process was replaced, and not just that a second line
    // was logged. The pid of 0 below is that of a tool that was never started.
    QVERIFY(faketools::pid(QStringLiteral("ovDownlink")) != agent);
    QCOMPARE(faketools::pid(QStringLiteral("ovUpdater")), 0);
    QCOMPARE(faketools::pid(QStringLiteral("ovPlayer2")), 0);
}

void TestOverseerWorker::clockJumpSkipsPlayersWhileTheWizardRuns()
{
    installAll();
    setLocal(QStringLiteral("BOXID"), QStringLiteral("abc"));
    OverseerWorker worker;
    for (const QString &tool : {QStringLiteral("ovInitBox"), QStringLiteral("ovPlayer"), QStringLiteral("ovServer")})
        QVERIFY(worker.findInstance(tool)->start());
    // The jump has to find the wizard on the bus, otherwise the players would be restarted like
    // the other tools.
    QTRY_VERIFY(DBusUtils::isToolRunning(QStringLiteral("ovInitBox")));
    QTRY_COMPARE(faketools::log().size(), 3);
    MessageLog log;
    // The log level is changed only around the call whose messages are counted, and then put back
    // for the cases that follow.
    const int level = Logger::setLevel(5);
    worker.reactToTimeChange();
    Logger::setLevel(level);
    // The server's second start proves that the jump was handled. Only after it do the unchanged
    // counts of the wizard and the player mean something; the 300 ms give a wrong restart time to
    // show.
    QTRY_COMPARE(faketools::starts(QStringLiteral("ovServer")), 2);
    QTest::qWait(300);
    QCOMPARE(faketools::starts(QStringLiteral("ovInitBox")), 1);
    QCOMPARE(faketools::starts(QStringLiteral("ovPlayer")), 1);
    QCOMPARE(log.count(QStringLiteral("Skipping player restart due to currently running initbox")), 2);
}

void TestOverseerWorker::clockJumpBeforeInitialisationDoesNothing()
{
    installAll();
    setLocal(QStringLiteral("BOXID"), QString());
    OverseerWorker worker;
    // A tool has to be running, or a jump that is wrongly handled would find nothing to restart
    // and go unnoticed.
    QVERIFY(worker.findInstance(QStringLiteral("ovServer"))->start());
    QTRY_COMPARE(faketools::log().size(), 1);
    MessageLog log;
    worker.reactToTimeChange();
    QTest::qWait(300);
    QCOMPARE(faketools::log().size(), 1);
    QCOMPARE(log.count(QStringLiteral("Time has changed")), 0);
}

void TestOverseerWorker::recoveryRestartsEachCheckableToolOnce()
{
    installAll();
    setLocal(QStringLiteral("BOXID"), QStringLiteral("abc"));
    setLocal(QStringLiteral("ENABLE_SCREEN_CONTROLLER"), QStringLiteral("false"));
    OverseerWorker worker;
    // The updater is enabled in the settings but inhibited, so it must be missing from the result.
    worker.receiveInhibitTool(QStringLiteral("ovUpdater"), true);
    // Nothing runs yet, so for each tool the restart amounts to a single start.
    worker.restartAllEnabledTools();
    // Checkable: the first player (one display), the agent and the server.
    QTRY_COMPARE(startedTools(),
                 (QStringList{QStringLiteral("ovDownlink"), QStringLiteral("ovPlayer"), QStringLiteral("ovServer")}));
}

void TestOverseerWorker::killedToolIsBackInTheNextPass()
{
    installAll();
    WatchdogRun watchdog(watchdogEnvironment());
    QVERIFY(watchdog.start());
    const QStringList running{QStringLiteral("ovDownlink"), QStringLiteral("ovPlayer"), QStringLiteral("ovServer"),
                              QStringLiteral("ovUpdater")};
    for (const QString &tool : running)
        QTRY_VERIFY_WITH_TIMEOUT(faketools::pidOnBus(tool) > 0, 10000);
    // The process ids are noted only after all tools are on the bus; they are the reference for
    // showing that the other tools were left alone.
    QMap<QString, qint64> pids;
    for (const QString &tool : running)
        pids.insert(tool, faketools::pid(tool));

    ::kill(static_cast<pid_t>(pids.value(QStringLiteral("ovServer"))), SIGKILL);
    // The next pass is at most about a second away, so 5 s leave room for a slow machine. The
    // count of exactly 2 means one first start and one replacement.
    QTRY_VERIFY_WITH_TIMEOUT(faketools::starts(QStringLiteral("ovServer")) == 2, 5000);
    QTRY_VERIFY(DBusUtils::isToolRunning(QStringLiteral("ovServer")));
    for (const QString &tool : running)
        if (tool != QLatin1String("ovServer"))
            QCOMPARE(faketools::pid(tool), pids.value(tool));
    // No line here means that the loss of one tool did not lead to a request such as a reboot.
    QCOMPARE(watchdog.machineLines(), QStringList{});
    QCOMPARE(watchdog.stop(), 0);
}

void TestOverseerWorker::hungToolIsWarnedKilledAndStarted()
{
    QVERIFY(faketools::install(QStringLiteral("ovDownlink"), {QStringLiteral("--hang")}));
    // The remaining tools are switched off so that the jumps of the monotonic clock, which would
    // make their heartbeats late as well, concern ovDownlink alone.
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_PLAYER"), QStringLiteral("false")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_UPDATER"), QStringLiteral("false")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_SERVER"), QStringLiteral("false")));
    WatchdogRun watchdog(watchdogEnvironment());
    QVERIFY(watchdog.start());
    QTRY_VERIFY_WITH_TIMEOUT(faketools::pidOnBus(QStringLiteral("ovDownlink")) > 0, 10000);
    const qint64 first = faketools::pid(QStringLiteral("ovDownlink"));
    // Silence is reported once past 12 s; past 15 s the tool is stopped
    // (it ignores the request, so it is killed 2 s later) and started again.
    watchdog.send("monotonic 13000");
    // The text stops after the first digit because real time adds to the jump: the silence may be
    // reported as 13 s or a little more.
    QVERIFY(watchdog.waitForLog(QStringLiteral("No heartbeat from ovDownlink for 1")));
    // 13 s and 3 s make at least 16 s of silence, past the restart limit of 15.
    watchdog.send("monotonic 3000");
    QVERIFY(watchdog.waitForLog(QStringLiteral("Tool 'ovDownlink' restarting since heartbeat timer has expired")));
    QTRY_VERIFY_WITH_TIMEOUT(!SystemSpecific::isProcessRunning(static_cast<int>(first)), 10000);
    // The replacement is installed with --hang too and may be restarted in turn, so more than two
    // starts are accepted.
    QTRY_VERIFY_WITH_TIMEOUT(faketools::starts(QStringLiteral("ovDownlink")) >= 2, 10000);
    // Passes go on every second between the two jumps, but the silence is to be reported once and
    // not in each of them.
    QCOMPARE(watchdog.count(QStringLiteral("No heartbeat from ovDownlink")), 1);
    watchdog.stop();
}

void TestOverseerWorker::longSilencePilesUpPenaltiesUntilReboot()
{
    // Timeouts far away, so that only the penalty of a silence past 60 s
    // counts: two passes of it pass the reboot limit of 2.
    QVERIFY(faketools::install(QStringLiteral("ovDownlink")));
    // These keys are all in baseSettings(), so cleanup() puts them back even if a check fails.
    const QList<QPair<const char *, const char *>> settings{
        {"ENABLE_PLAYER", "false"},       {"ENABLE_UPDATER", "false"},     {"ENABLE_SERVER", "false"},
        {"HEARTBEAT_WARN", "5000"},       {"HEARTBEAT_RESTART", "5000"},   {"HEARTBEAT_REBOOT", "6000"},
        {"HEARTBEAT_PENALTY", "10"},      {"HEARTBEAT_MAX_PENALTY", "1"}};
    QVERIFY(storeOverseerSettings(settings));
    WatchdogRun watchdog(watchdogEnvironment());
    QVERIFY(watchdog.start());
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovDownlink")), 10000);
    // Covers at least one pass with a silence of only a few seconds, which must not lead to a
    // request yet.
    QTest::qWait(1500);
    QCOMPARE(watchdog.machineLines(), QStringList{});
    // 61 s is just past the 60 s at which the penalty sets in and far below the 5000 of the
    // warning and restart limits.
    watchdog.send("monotonic 61000");
    QVERIFY(watchdog.waitForLog(
        QStringLiteral("Requesting reboot since tool 'ovDownlink' has too many unresolved penalties")));
    QTRY_VERIFY_WITH_TIMEOUT(watchdog.machineLines().contains(QStringLiteral("reboot")), 10000);
    // The reboot has to come from the penalties alone, without a restart of the tool on the way.
    QCOMPARE(watchdog.count(QStringLiteral("Restarting tool 'ovDownlink'")), 0);
    watchdog.stop();
}

void TestOverseerWorker::playerRestartForItsHeartbeatIsNotified()
{
    // The first player claims its name and stays silent; the second player
    // is not installed as running, so it is started for its missing name.
    QVERIFY(faketools::install(QStringLiteral("ovPlayer")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_DOWNLINK"), QStringLiteral("false")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_UPDATER"), QStringLiteral("false")));
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_SERVER"), QStringLiteral("false")));
    // The database may already hold such rows, so the case compares with this count and not with
    // zero.
    const int before = anmRows(1, 1);
    QDateTime now = QDateTime::currentDateTime();
    // Twenty past two on the current day. The notification carries the hour, and this choice
    // leaves 40 minutes before it would change from 14 to 15.
    const QDateTime fourteen(now.date(), QTime(14, 20));
    WatchdogRun watchdog(watchdogEnvironment());
    QVERIFY(watchdog.start());
    // The offset may be negative: at 15:20 it is -3600000 ms, which takes the clock back by one
    // hour.
    watchdog.send("wall " + QByteArray::number(now.msecsTo(fourteen)));
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovPlayer")), 10000);
    QTest::qWait(1500);
    QCOMPARE(anmRows(1, 1), before); // a start for the missing name writes nothing
    // 16 s of silence is past the restart limit of 15. ovPlayer was installed without a heartbeat,
    // so nothing resets the count.
    watchdog.send("monotonic 16000");
    QVERIFY(watchdog.waitForLog(QStringLiteral("Tool 'ovPlayer' restarting since heartbeat timer has expired")));
    QTRY_COMPARE_WITH_TIMEOUT(faketools::starts(QStringLiteral("ovPlayer")), 2, 10000);
    // The row is written by the watchdog's process, possibly after the new player has logged its
    // start, so the count is retried.
    QTRY_COMPARE(anmRows(1, 1), before + 1);
    QSqlQuery row(AnmWriter::instance()->database());
    // The highest _ID is the row just added; rows with the same module and code may exist from
    // before.
    QVERIFY(row.exec(QStringLiteral("SELECT severity, eventParameter, eventValues FROM notification WHERE module = 1 AND "
                                    "eventCode = 1 ORDER BY _ID DESC LIMIT 1")));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toInt(), 10);
    QCOMPARE(row.value(1).toString(), QStringLiteral("14"));
    // The seconds after the 1 depend on how long the case has run so far, so only the first digit
    // is fixed.
    QVERIFY(row.value(2).toString().startsWith(QStringLiteral("Timeout=1")));
    watchdog.stop();
}

void TestOverseerWorker::slowToolIsLeftToClaimItsName()
{
    // The name is claimed 3500 ms after the start, so about three passes find the process alive
    // but its name missing. They have to wait for it and not start a second process.
    QVERIFY(faketools::install(QStringLiteral("ovServer"),
                               {QStringLiteral("--claim-delay"), QStringLiteral("3500"), QStringLiteral("--heartbeat"),
                                QStringLiteral("2000")}));
    WatchdogRun watchdog(watchdogEnvironment());
    QVERIFY(watchdog.start());
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovServer")), 10000);
    // One more pass after the name is claimed, to show that no late start follows.
    QTest::qWait(1500);
    QCOMPARE(faketools::starts(QStringLiteral("ovServer")), 1);
    // Two messages are enough, since the first pass and the start of the tool don't fall on exact
    // seconds.
    QVERIFY(watchdog.count(QStringLiteral("The bus service of 'ovServer' is not claimed yet")) >= 2);
    watchdog.stop();
}

void TestOverseerWorker::toolEndingAtStartIsStartedOncePerPass()
{
    QVERIFY(faketools::install(QStringLiteral("ovServer"), {QStringLiteral("--exit-at-start")}));
    QElapsedTimer timer;
    WatchdogRun watchdog(watchdogEnvironment());
    QVERIFY(watchdog.start());
    timer.start();
    QTest::qWait(4500);
    // One start is allowed per full second, plus one for the pass at the beginning: 4500 ms give 4
    // + 1 = 5. Fewer than two starts would mean that the watchdog gave up, more than this that it
    // starts the tool again without waiting for the next pass.
    const int passes = static_cast<int>(timer.elapsed() / 1000) + 1;
    const int starts = faketools::starts(QStringLiteral("ovServer"));
    QVERIFY2(starts >= 2 && starts <= passes, qPrintable(QStringLiteral("%1 starts").arg(starts)));
    watchdog.stop();
}

void TestOverseerWorker::restartedWatchdogLeavesRunningToolsAlone()
{
    // The watchdog runs as the box runs it: an activated service of the
    // service supervisor, which starts it again when it dies.
    installAll();
    // The record has to be written before the supervisor starts.
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    servicemanager::ServiceRecord record;
    record.name = "ovOverseer";
    record.displayName = record.name;
    record.commandLine = {ov::test::helperPath(QStringLiteral("overseer_testrun")).toStdString()};
    record.startType = servicemanager::StartType::Automatic;
    QVERIFY(services.write(record));
    QProcess supervisor;
    supervisor.setProcessEnvironment(watchdogEnvironment());
    // Passes the output of the supervisor on to that of the test, so no pipe has to be read while
    // the case waits.
    supervisor.setProcessChannelMode(QProcess::ForwardedChannels);
    supervisor.start(QStringLiteral(OV_SERVICE_SUPERVISOR),
                     {QStringLiteral("--backoff-ms"), QStringLiteral("200"), QStringLiteral("--poll-ms"),
                      QStringLiteral("100")});
    QVERIFY(supervisor.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isServiceRegistered(watchdogServiceName()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovServer")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovPlayer")), 10000);
    // At least one more pass, so that the log is complete before it is copied for the comparison.
    QTest::qWait(1500);
    const QStringList before = faketools::log();
    const qint64 first = DBusUtils::servicePid(watchdogServiceName());
    ::kill(static_cast<pid_t>(first), SIGKILL);
    // One look at the owner per try: two looks could see the killed watchdog
    // in the first and nobody yet in the second, which passes a check of
    // "owned, and not by the first".
    const auto restarted = [first] {
        const qint64 now = DBusUtils::servicePid(watchdogServiceName());
        return now > 0 && now != first;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarted(), 90000);
    // Gives the new watchdog at least two passes in which it could start tools it wrongly takes
    // for missing.
    QTest::qWait(2500);
    // The whole log is compared: a single further start of any tool would add a line.
    QCOMPARE(faketools::log(), before);
    // The supervisor is ended first, since it would start the watchdog again. Its service has to
    // end with it, which the free bus name shows.
    supervisor.terminate();
    QVERIFY(supervisor.waitForFinished(30000));
    QTRY_VERIFY(!DBusUtils::isServiceRegistered(watchdogServiceName()));
}

void TestOverseerWorker::lostBusRestartsNothingAndEnds()
{
    // Last: the test's bus ends here.
    installAll();
    WatchdogRun watchdog(watchdogEnvironment());
    QVERIFY(watchdog.start());
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovServer")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(QStringLiteral("ovPlayer")), 10000);
    QTest::qWait(500);
    // Noted while the bus is still there. Without it every tool seems to have lost its name, and a
    // watchdog that acted on this would start them all a second time.
    const int startsBefore = faketools::log().size();
    m_bus.reset();
    // The 2 s are short on purpose: the watchdog has to end by itself soon after the bus is gone,
    // and with exit code 1, not the 0 of a requested stop.
    QVERIFY(watchdog.process().waitForFinished(2000));
    QCOMPARE(watchdog.process().exitCode(), 1);
    QCOMPARE(faketools::log().size(), startsBefore);
}

// With the misc worker on: its clock watch sees the jump of the runner's
// wall clock and the supervision restarts each running tool once.
void TestOverseerWorker::wallClockJumpRestartsEachToolOnce()
{
    installAll();
    QProcessEnvironment env = watchdogEnvironment();
    // Replaces the set from watchdogEnvironment() with one that lacks nomisc; the other entries
    // stay.
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nowatson,nonet,nosyslog"));
    QTemporaryDir logind; // nobody logged on: the log-on wait changes nothing here
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), logind.path());
    WatchdogRun watchdog(env);
    QVERIFY(watchdog.start());
    const QStringList running{QStringLiteral("ovDownlink"), QStringLiteral("ovPlayer"), QStringLiteral("ovServer"),
                              QStringLiteral("ovUpdater")};
    for (const QString &tool : running)
        QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(tool), 10000);
    // One start each before the jump, so that a count of 2 afterwards means exactly one restart.
    for (const QString &tool : running)
        QCOMPARE(faketools::starts(tool), 1);

    // Moves the wall clock back by one hour. The monotonic clock isn't touched, so no heartbeat
    // becomes late and the restarts can only come from the clock watch.
    watchdog.send("wall -3600000");
    for (const QString &tool : running)
        QTRY_VERIFY_WITH_TIMEOUT(faketools::starts(tool) == 2, 10000);
    for (const QString &tool : running)
        QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(tool), 10000);
    // Checked again once all tools are back on the bus: the wait above passes as soon as a count
    // reaches 2 and would miss a third start that comes later.
    for (const QString &tool : running)
        QCOMPARE(faketools::starts(tool), 2);
    QCOMPARE(watchdog.machineLines(), QStringList{});
    QCOMPARE(watchdog.stop(), 0);
}

OV_TEST_MAIN(TestOverseerWorker)
#include "tst_overseerworker.moc"
