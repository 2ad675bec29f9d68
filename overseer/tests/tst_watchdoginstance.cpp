/*
 * Checks how WatchDogInstance decides to warn, to restart a tool or to ask for a reboot, and how
 * it starts, stops and restarts what it watches. Decisions are driven by a test clock: a case
 * moves the monotonic time or the uptime, adds losses or heartbeats, and then asks the should...
 * methods, directly or through runPass(). Real helper processes on a private bus stand for the
 * tools, claiming their names or running as fake services. The clock, the configuration and the
 * bus names are shared by the process, so init() sets the values the cases start from and
 * cleanup() waits until the usual tool name is free again.
 */
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "overseer/watchdoginstance.h"
#include "bus/dbusutils.h"
#include "platform/servicemanager_linux.h"
#include "platform/usersession_linux.h"
#include "services/servicehandlingscm.h"
#include "services/serviceinstance.h"
#include "system/processes.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "messagelog.h"
#include "watchdogrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

// Below 300 s of uptime an unclaimed name is reported with the first text as information, from
// then on with the second as a warning.
const QString claimedYet = QStringLiteral("The bus service of 'ovDownlink' doesn't seem to be claimed yet. Starting tool...");
const QString claimedLate = QStringLiteral("The bus service of 'ovDownlink' doesn't seem to be claimed. Restarting tool...");

// The outcome of one supervision pass over a single tool, as the supervision
// asks it: reboot, restart, warn, in this order.
enum class Pass { Nothing, Warn, Restart, Reboot };

} // namespace

class TestWatchDogInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void frequentHeartbeatsCountEverySecondOne();
    void silenceWarnsThenRestartsThenReboots();
    void rebootTimeoutWithoutPenalties();
    void zeroPenaltyRestartsAfterOneLoss();
    void unclaimedNameStartsOrRestarts_data();
    void unclaimedNameStartsOrRestarts();
    void inhibitedToolIsNeverActedOn();
    void initBoxHoldsThePlayersBack();
    void watchdogEntryStaysDisabled();
    void outsideServiceIsOnlyCheckedForRunning();
    void userServiceWaitsForTheSession();
    void displayControllerWaitsForTheSession();
    void wallClockJumpAgesNoHeartbeat();
    void startAndRestartTheService();
    void ownServiceIsNeverRestarted();
    void outsideProcessStartsWithItsArguments();

private:
    // Starts a helper that claims the tool's bus name and waits for it.
    bool claimName(const QString &tool);
    Pass runPass(WatchDogInstance &instance);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // Helpers started by claimName(). They hold their bus names for as long as they run, so
    // cleanup() has to end them.
    std::vector<std::unique_ptr<QProcess>> m_claimers;
    // Holds the log in which the fake tools record their starts; it outlives the single tests, as
    // the log path is set once.
    QTemporaryDir m_files;
};

void TestWatchDogInstance::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("tst_watchdoginstance"));
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    faketools::useLog(m_files.filePath(QStringLiteral("tools.log")));
    ServiceHandlingSCM::setStopTimeoutForTesting(3000);
    OverseerConfig::instance();
}

void TestWatchDogInstance::init()
{
    // An uptime of 1000 s is past the 300 s start-up phase, so a case that tests starting up sets
    // its own. The penalty setting is written again because one case changes it to 0.
    overseerclock::setUptimeForTesting(1000);
    OverseerConfig::instance()->setLocalValue(QStringLiteral("HEARTBEAT_PENALTY"), 10);
}

void TestWatchDogInstance::cleanup()
{
    for (auto &claimer : m_claimers) {
        claimer->kill();
        claimer->waitForFinished();
    }
    m_claimers.clear();
    faketools::removeAll();
    // The bus gives up a name only after it has noticed the closed connection. Without this wait
    // the next test could find the tool still claimed.
    QTRY_VERIFY(!DBusUtils::isToolRunning(QStringLiteral("ovDownlink")));
}


bool TestWatchDogInstance::claimName(const QString &tool)
{
    auto claimer = std::make_unique<QProcess>();
    claimer->start(ov::test::helperPath(QStringLiteral("watched_tool")), {QStringLiteral("--name"), tool});
    // Stored before the wait, so that cleanup() also ends a helper that never claimed its name.
    m_claimers.push_back(std::move(claimer));
    QElapsedTimer timer;
    timer.start();
    while (!DBusUtils::isToolRunning(tool) && timer.elapsed() < 10000)
        QTest::qWait(20);
    return DBusUtils::isToolRunning(tool);
}

Pass TestWatchDogInstance::runPass(WatchDogInstance &instance)
{
    // The loss is added before the questions, so it already counts in the same pass. It takes more
    // than 60 s of silence: at passes of 29.9 s the third one, at 89.7 s, is the first to add a
    // loss.
    if (instance.secondsSinceHeartbeat() > 60)
        instance.addLoss();
    if (instance.shouldReboot())
        return Pass::Reboot;
    if (instance.shouldRestart())
        return Pass::Restart;
    // markWarned() is what keeps a continuing silence from warning again on the next pass.
    if (instance.shouldWarn()) {
        instance.markWarned();
        return Pass::Warn;
    }
    return Pass::Nothing;
}



void TestWatchDogInstance::frequentHeartbeatsCountEverySecondOne()
{
    WatchDogInstance instance(nullptr, QStringLiteral("ovDownlink"), {}, {});
    instance.setEnabled(true);
    // Each loss adds 2 to the penalty, so five make 10.
    for (int i = 0; i < 5; ++i)
        instance.addLoss();
    QCOMPARE(instance.penalty(), 10);
    for (int beat = 1; beat <= 8; ++beat) {
        overseerclock::advanceMonotonicForTesting(5000);
        instance.registerHeartbeat();
        QVERIFY(instance.secondsSinceHeartbeat() < 10);
        // Every second heartbeat takes one off: the first leaves 10, the second gives 9, and the
        // eighth ends at 6.
        QCOMPARE(instance.penalty(), 10 - beat / 2);
    }
}

void TestWatchDogInstance::silenceWarnsThenRestartsThenReboots()
{
    // The name has to be on the bus, because an unclaimed one is a restart reason of its own (3)
    // and would hide the two tested here.
    QVERIFY(claimName(QStringLiteral("ovDownlink")));
    WatchDogInstance instance(nullptr, QStringLiteral("ovDownlink"), {}, {});
    instance.setWarnTimeout(120);
    instance.setRestartTimeout(240);
    // At pass 23 the silence is about 688 s, well short of this timeout, so the reboot comes from
    // the penalty alone.
    instance.setRebootTimeout(1440);
    instance.setEnabled(true);

    MessageLog log;
    QMap<int, QString> firstPass; // pass number -> what first happened there
    QString last;
    int warnings = 0;
    for (int pass = 1; pass <= 23; ++pass) {
        // Just under 30 s, so that real time passing in the test never
        // moves a pass over a boundary.
        overseerclock::advanceMonotonicForTesting(29900);
        // Nothing is really restarted and no heartbeat arrives, so silence and penalty keep
        // growing through the loop. From pass 3 on the penalty is 2 * (pass - 2): 20 at pass 12
        // and 22 at pass 13, 40 at pass 22 and 42 at pass 23.
        const Pass outcome = runPass(instance);
        QString what;
        switch (outcome) {
        case Pass::Warn: what = QStringLiteral("warn"); ++warnings; break;
        case Pass::Restart: what = QStringLiteral("restart %1").arg(instance.restartReason()); break;
        case Pass::Reboot: what = QStringLiteral("reboot"); break;
        case Pass::Nothing: what = QStringLiteral("nothing"); break;
        }
        // Only a change of outcome is recorded, so a run of equal passes shows up once, under its
        // first pass number.
        if (what != last)
            firstPass.insert(pass, what);
        last = what;
        if (outcome == Pass::Reboot)
            break;
    }
    // Silence of 150 s warns once; 270 s restarts for the heartbeat; the
    // penalty passes 20 at 390 s and 40 at 690 s.
    const QMap<int, QString> expected{{1, QStringLiteral("nothing")}, {5, QStringLiteral("warn")},
                                      {6, QStringLiteral("nothing")}, {9, QStringLiteral("restart 1")},
                                      {13, QStringLiteral("restart 2")}, {23, QStringLiteral("reboot")}};
    QCOMPARE(firstPass, expected);
    QCOMPARE(warnings, 1);
    // Passes 9 to 12 restart for the heartbeat and passes 13 to 22 for the penalty, which gives
    // the counts of 4 and 10. From pass 13 on both reasons hold, and the penalty is the one
    // reported.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Tool 'ovDownlink' restarting since heartbeat timer has expired")),
             4);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Restarting tool 'ovDownlink' due to too many unresolved penalties")),
             10);
    QCOMPARE(log.count(QtWarningMsg,
                       QStringLiteral("Requesting reboot since tool 'ovDownlink' has too many unresolved penalties")),
             1);
}

void TestWatchDogInstance::rebootTimeoutWithoutPenalties()
{
    WatchDogInstance instance(nullptr, QStringLiteral("ovPlayer"), {}, {});
    instance.setRebootTimeout(360);
    instance.setEnabled(true);
    MessageLog log;
    // The timeout is set in seconds and the clock moves in milliseconds. The limit itself does not
    // count as expired: a silence of 360000 ms asks for no reboot, one more millisecond does. No
    // loss is added, so the penalty plays no part.
    overseerclock::advanceMonotonicForTesting(360000);
    QVERIFY(!instance.shouldReboot());
    overseerclock::advanceMonotonicForTesting(1);
    QVERIFY(instance.shouldReboot());
    QCOMPARE(log.count(QtWarningMsg,
                       QStringLiteral("Requesting reboot since tools 'ovPlayer' timer has expired to reboot length")),
             1);
}

void TestWatchDogInstance::zeroPenaltyRestartsAfterOneLoss()
{
    OverseerConfig::instance()->setLocalValue(QStringLiteral("HEARTBEAT_PENALTY"), 0);
    QVERIFY(claimName(QStringLiteral("ovDownlink")));
    WatchDogInstance instance(nullptr, QStringLiteral("ovDownlink"), {}, {});
    instance.setWarnTimeout(120);
    instance.setRestartTimeout(240);
    instance.setRebootTimeout(1440);
    instance.setEnabled(true);
    // 30 s of silence add no loss, and a penalty of 0 does not exceed a setting of 0. The next
    // step makes it 61 s, which adds one loss, and its penalty of 2 is enough. The restart timeout
    // of 240 s is still far off.
    overseerclock::advanceMonotonicForTesting(30000);
    QCOMPARE(runPass(instance), Pass::Nothing);
    overseerclock::advanceMonotonicForTesting(31000);
    QCOMPARE(runPass(instance), Pass::Restart);
    QCOMPARE(instance.restartReason(), 2);
}

void TestWatchDogInstance::unclaimedNameStartsOrRestarts_data()
{
    QTest::addColumn<int>("uptime");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    // The two rows sit on either side of the limit: 299 s still counts as starting up, 300 s no
    // longer does. The message type travels as an int and is turned back into a QtMsgType for the
    // comparison.
    QTest::newRow("starting up") << 299 << int(QtInfoMsg) << claimedYet;
    QTest::newRow("running box") << 300 << int(QtWarningMsg) << claimedLate;
}

void TestWatchDogInstance::unclaimedNameStartsOrRestarts()
{
    QFETCH(int, uptime);
    QFETCH(int, type);
    QFETCH(QString, text);
    overseerclock::setUptimeForTesting(uptime);
    WatchDogInstance instance(nullptr, QStringLiteral("ovDownlink"), {}, {});
    instance.setRestartTimeout(240);
    instance.setEnabled(true);
    MessageLog log;
    // Nobody has claimed the name, so a restart is due at once, without any silence or loss.
    // Comparing the whole list below also makes sure that just one of the two texts was logged.
    QVERIFY(instance.shouldRestart());
    QCOMPARE(instance.restartReason(), 3);
    QCOMPARE(log.texts(QtMsgType(type), QStringLiteral("bus service")), QStringList{text});
}

void TestWatchDogInstance::inhibitedToolIsNeverActedOn()
{
    WatchDogInstance instance(nullptr, QStringLiteral("ovDownlink"), {}, {});
    instance.setWarnTimeout(120);
    instance.setRestartTimeout(240);
    instance.setRebootTimeout(1440);
    instance.setEnabled(true);
    instance.setInhibited(true);
    QVERIFY(!instance.isCheckable());
    // 30 losses would make a penalty of 60, and the 2000 s below exceed the 1440 s reboot timeout.
    // Either would be enough for a reboot if the tool were not inhibited.
    for (int i = 0; i < 30; ++i)
        instance.addLoss();
    overseerclock::advanceMonotonicForTesting(2000 * 1000);
    QVERIFY(!instance.shouldReboot());
    QVERIFY(!instance.shouldRestart());
    QVERIFY(!instance.shouldWarn());

    // Lifting the inhibition starts afresh: neither the losses nor the silence from that time are
    // held against the tool.
    instance.setInhibited(false);
    QCOMPARE(instance.penalty(), 0);
    QCOMPARE(instance.secondsSinceHeartbeat(), 0);
    QVERIFY(instance.isCheckable());
}

void TestWatchDogInstance::initBoxHoldsThePlayersBack()
{
    QVERIFY(claimName(QStringLiteral("ovInitBox")));
    for (const QString &tool : {QStringLiteral("ovPlayer"), QStringLiteral("ovScreenController")}) {
        WatchDogInstance instance(nullptr, tool, {}, {});
        instance.setEnabled(true);
        instance.addLoss();
        overseerclock::advanceMonotonicForTesting(100000);
        MessageLog log;
        // While ovInitBox is on the bus, isEnabled() answers no although setEnabled(true) was
        // called. This call and isCheckable() each log the message, hence the count of 2.
        QVERIFY(!instance.isEnabled());
        QVERIFY(!instance.isCheckable());
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Won't check if restart of %1 is necessary because it seems "
                                                     "that ovInitBox is currently running")
                                          .arg(tool)),
                 2);
        // Being held back also clears the loss and the 100 s of silence from above, so the player
        // is not punished for them afterwards.
        QCOMPARE(instance.penalty(), 0);
        QCOMPARE(instance.secondsSinceHeartbeat(), 0);
    }
    // Tools other than the players and the display controller are not held.
    WatchDogInstance agent(nullptr, QStringLiteral("ovDownlink"), {}, {});
    agent.setEnabled(true);
    QVERIFY(agent.isEnabled());
}

void TestWatchDogInstance::watchdogEntryStaysDisabled()
{
    WatchDogInstance instance(nullptr, QStringLiteral("ovOverseer"), {}, {});
    // The test runs under another application name, so it is the entry's own name that keeps it
    // disabled.
    instance.setEnabled(true);
    QVERIFY(!instance.isEnabled());
}

void TestWatchDogInstance::outsideServiceIsOnlyCheckedForRunning()
{
    const QString name = QStringLiteral("Seemetrix");
    QVERIFY(faketools::install(name));
    WatchDogInstance instance(nullptr, name, {}, QStringLiteral("/opt/seemetrix/seemetrix"));
    // With timeouts of 1 s, the 10 s of silence further down would trigger each of the three
    // actions if they applied to an outside service.
    instance.setWarnTimeout(1);
    instance.setRestartTimeout(1);
    instance.setRebootTimeout(1);
    instance.setEnabled(true);
    QVERIFY(!instance.isOwnTool());
    QVERIFY(instance.service()->path() == QLatin1String("/opt/seemetrix/seemetrix"));

    // Within the start-up phase, which is why the message says "yet" and speaks of starting.
    overseerclock::setUptimeForTesting(100);
    MessageLog log;
    QVERIFY(instance.shouldRestart());
    QCOMPARE(instance.restartReason(), 3);
    QCOMPARE(log.count(QStringLiteral("'Seemetrix' doesn't seem to be running yet. Starting service...")), 1);
    QVERIFY(instance.start());
    QTRY_VERIFY(faketools::pid(name) > 0);

    // A loss leaves no penalty on a tool that is not one of our own, and once its service runs
    // there is nothing left to act on.
    instance.addLoss();
    overseerclock::advanceMonotonicForTesting(10000);
    QCOMPARE(instance.penalty(), 0);
    QVERIFY(!instance.shouldReboot());
    QVERIFY(!instance.shouldWarn());
    QVERIFY(!instance.shouldRestart());
    // The reason does not linger: a shouldRestart() that answers no sets it back to 0.
    QCOMPARE(instance.restartReason(), 0);
}

void TestWatchDogInstance::userServiceWaitsForTheSession()
{
    if (::geteuid() != 0)
        QSKIP("only a root service waits for logind's session");
    QTemporaryDir logind;
    // An empty state directory means no session. The name is unclaimed too, which would normally
    // call for a restart, but for a user service the decision is put off.
    usersession::setStateDirectoryForTesting(logind.path().toStdString());
    WatchDogInstance instance(nullptr, QStringLiteral("ovPlayer"), {QStringLiteral("ovPlayer")}, {});
    instance.setEnabled(true);
    QVERIFY(instance.isUserService());
    MessageLog log;
    QVERIFY(!instance.shouldRestart());
    usersession::setStateDirectoryForTesting("/run/systemd");
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Graphical session is not up yet, defer 'shouldRestart' to next "
                                                 "iteration")),
             1);
}

// The display controller waits off the bus for an X server: while nobody is
// logged on it is no tool that failed to claim its name, and once somebody
// is, it has a restart timeout's time to claim it.
void TestWatchDogInstance::displayControllerWaitsForTheSession()
{
    if (::geteuid() != 0)
        QSKIP("only a root service waits for logind's session");
    QTemporaryDir logind;
    const QDir state(logind.path());
    QVERIFY(state.mkpath(QStringLiteral("seats")) && state.mkpath(QStringLiteral("sessions")));
    const auto writeState = [&state](const QString &file, const QByteArray &content) {
        QFile out(state.filePath(file));
        // Compares the written size so that a short write fails. An empty content passes, as 0
        // bytes written equal its size.
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(content) == content.size();
    };
    // The seat manager runs; nobody is logged on.
    QVERIFY(writeState(QStringLiteral("seats/seat0"), QByteArray()));
    usersession::setStateDirectoryForTesting(logind.path().toStdString());
    // Runs on every way out of the function, also when a failing QVERIFY returns early.
    const auto restore = qScopeGuard([] { usersession::setStateDirectoryForTesting("/run/systemd"); });

    const QString name = QStringLiteral("ovScreenController");
    // The delay of 3600000 ms is an hour, so the tool runs but does not claim its name during this
    // test.
    QVERIFY(faketools::install(name, {QStringLiteral("--claim-delay"), QStringLiteral("3600000")}));
    WatchDogInstance instance(nullptr, name, {}, {});
    instance.setRestartTimeout(1);
    instance.setEnabled(true);
    QVERIFY(instance.start());
    QTRY_VERIFY(faketools::pid(name) > 0);
    const QDateTime created = SystemSpecific::getProcessCreationTime(static_cast<int>(faketools::pid(name)));
    QVERIFY(created.isValid());
    // The process has to be older than the restart timeout of 1 s. Otherwise the waiting seen
    // below could be put down to a process that has only just started.
    QTRY_VERIFY(created.secsTo(QDateTime::currentDateTimeUtc()) >= 2);

    MessageLog log;
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass moves 2 s, twice the restart timeout, and still only defers. The count of 3
        // shows that every pass took this path.
        overseerclock::advanceMonotonicForTesting(2000);
        QVERIFY(!instance.shouldRestart());
    }
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Graphical session is not up yet")), 3);

    // The session file is written before the seat names it as active, so the seat never points to
    // a session that is not there.
    QVERIFY(writeState(QStringLiteral("sessions/c1"), "DISPLAY=:1\n"));
    QVERIFY(writeState(QStringLiteral("seats/seat0"), "ACTIVE=c1\nACTIVE_UID=0\n"));
    // Somebody is logged on now, but the time spent waiting for that does not count: the tool gets
    // its restart timeout from here, so there is a note and no warning.
    QVERIFY(!instance.shouldRestart());
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("The bus service of 'ovScreenController' is not claimed yet")), 1);
    QVERIFY(log.texts(QtWarningMsg).isEmpty());
    QCOMPARE(faketools::starts(name), 1);

    // 2 s after the session came up the timeout of 1 s is over, and the unclaimed name now counts
    // as a failure.
    overseerclock::advanceMonotonicForTesting(2000);
    QVERIFY(instance.shouldRestart());
    QCOMPARE(log.texts(QtWarningMsg),
             QStringList{QStringLiteral("The bus service of 'ovScreenController' doesn't seem to be claimed. "
                                        "Restarting tool...")});
}

void TestWatchDogInstance::wallClockJumpAgesNoHeartbeat()
{
    WatchDogInstance instance(nullptr, QStringLiteral("ovPlayer"), {}, {});
    instance.setEnabled(true);
    instance.setWarnTimeout(30);
    const QDateTime before = overseerclock::now();
    // The three shifts of -1 h, +2 h and -1 h add up to zero, so the clock is right again for the
    // later tests. After the second it stands one hour ahead, which would look like an hour of
    // silence if heartbeats were timed by the wall clock.
    overseerclock::shiftWallClockForTesting(-3600 * 1000);
    // The margin of 100 s allows for real time passing between the two readings.
    QVERIFY(overseerclock::now() < before.addSecs(-3500));
    overseerclock::shiftWallClockForTesting(2 * 3600 * 1000);
    QVERIFY(instance.secondsSinceHeartbeat() < 2);
    QVERIFY(!instance.shouldWarn());
    overseerclock::shiftWallClockForTesting(-3600 * 1000);
}

void TestWatchDogInstance::startAndRestartTheService()
{
    const QString name = QStringLiteral("ovDownlink");
    QVERIFY(faketools::install(name));
    WatchDogInstance instance(nullptr, name, {}, {});
    // Starting, stopping and restarting work without setEnabled(), which matters only for the
    // supervision.
    QVERIFY(instance.start());
    QTRY_VERIFY(faketools::pid(name) > 0);
    const qint64 first = faketools::pid(name);
    QTRY_VERIFY(DBusUtils::isToolRunning(name));

    QVERIFY(instance.restart());
    QTRY_VERIFY(faketools::pid(name) > 0);
    // A new pid alone would not prove a restart; the first process must also be gone, and the log
    // gains one line for each start.
    QVERIFY(faketools::pid(name) != first);
    QVERIFY(!SystemSpecific::isProcessRunning(static_cast<int>(first)));
    QTRY_COMPARE(faketools::log().size(), 2);

    QVERIFY(instance.stop());
    // Checked without waiting: stop() returns only when the process has ended.
    QCOMPARE(faketools::pid(name), 0);
    QVERIFY(instance.restart()); // a stopped service starts
    QTRY_VERIFY(faketools::pid(name) > 0);
    QTRY_COMPARE(faketools::log().size(), 3);
}

void TestWatchDogInstance::ownServiceIsNeverRestarted()
{
    const QString name = QStringLiteral("ovOverseer");
    QVERIFY(faketools::install(name));
    WatchDogInstance instance(nullptr, name, {}, {});
    QVERIFY(instance.start());
    QTRY_VERIFY(faketools::pid(name) > 0);
    const qint64 pid = faketools::pid(name);
    QTRY_COMPARE(faketools::log().size(), 1);
    const QString previousName = QCoreApplication::applicationName();
    // restart() refuses when the service carries the name of the running application. The name is
    // set for this one call and put back before the checks, so that a failing check cannot leave
    // it behind.
    QCoreApplication::setApplicationName(name);
    const bool restarted = instance.restart();
    QCoreApplication::setApplicationName(previousName);
    QVERIFY(!restarted);
    // The same pid and a single log line show that the service was neither stopped nor started a
    // second time.
    QCOMPARE(faketools::pid(name), pid);
    QCOMPARE(faketools::log().size(), 1);
}

void TestWatchDogInstance::outsideProcessStartsWithItsArguments()
{
    // The outside program is a copy of the fake tool under the program's own
    // name, so that it is found by its executable's name.
    QTemporaryDir folder;
    const QString programFolder = folder.filePath(QStringLiteral("CrowdSight-Toolkit"));
    QVERIFY(QDir().mkpath(programFolder));
    const QString program = programFolder + QStringLiteral("/CrowdSight-Toolkit");
    QVERIFY(QFile::copy(ov::test::helperPath(QStringLiteral("watched_tool")), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    WatchDogInstance instance(nullptr, QStringLiteral("CrowdSight"), {}, program);
    instance.setRunAsProcess(true);
    // The leading space must not produce an empty first argument. The log joins the arguments with
    // "|", so the expected line shows where the string was split.
    instance.setArguments(QStringLiteral(" --capture 0 cam_01 --nohide"));
    instance.setEnabled(true);
    QVERIFY(instance.shouldRestart());
    QCOMPARE(instance.restartReason(), 3);
    QVERIFY(instance.start());
    QTRY_COMPARE(faketools::log().size(), 1);
    // A log line has the program's name, its pid, its working folder and its arguments, separated
    // by spaces. The working folder is expected to be the program's own.
    const QStringList fields = faketools::log().constFirst().split(QLatin1Char(' '));
    QCOMPARE(fields.value(0), QStringLiteral("CrowdSight-Toolkit"));
    QCOMPARE(fields.value(2), QStringLiteral("cwd=") + programFolder);
    QCOMPARE(fields.value(3), QStringLiteral("args=--capture|0|cam_01|--nohide"));
    const qint64 pid = fields.value(1).toLongLong();
    // Polled, because the new process may take a moment to be found. The search goes by the
    // executable's name, which differs from the name given to the instance.
    QTRY_VERIFY(!instance.shouldRestart());
    QCOMPARE(SystemSpecific::getPidOfTool(QStringLiteral("CrowdSight-Toolkit")), pid);

    // A restart while it runs starts a second process.
    QVERIFY(instance.restart());
    QTRY_COMPARE(faketools::log().size(), 2);
    // Ends both processes by the pid in the second field of each log line.
    for (const QString &line : faketools::log())
        ::kill(line.split(QLatin1Char(' ')).value(1).toInt(), SIGKILL);
}

OV_TEST_MAIN(TestWatchDogInstance)
#include "tst_watchdoginstance.moc"
