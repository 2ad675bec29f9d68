/*
 * Plays small generated playlists in a Split and checks which spot comes when, what the event mode
 * is and which player holds the screen. Most tests write the images, build the Split from the
 * schema, add it to a SplitHarness that ticks it, and then read the spotStart signals or the
 * states of the current and the next player. Once the harness is stopped no tick follows, so what
 * still happens comes from the command under test. The time event test moves a fake clock instead
 * of waiting. The sync tests set values in the shared Config before setupSync() and put them back
 * right after it.
 */
#include "player/core/overlay.h"
#include "player/core/split.h"
#include "player/core/syncdata.h"
#include "playlist/localtime.h"
#include "settings/config.h"
#include "splitharness.h"
#include "testsupport/guitestmain.h"
#include "threadlog.h"

#include <QSignalSpy>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtConcurrent>

#include <functional>

using namespace corefixture;
using ov::psdata::SpotInstance;

namespace {

// What the fake clock returns. The clock function reads it on each call, so a new value moves the
// time without installing the clock again.
QDateTime g_now;

// Overwrites the duration of the spots in the first instance; callers then shorten single spots
// where a test must see them end. The siids also give the names the tests compare: siid 20 plays
// as "spot20".
BlockSpec imageBlock(int id, const QList<int> &siids, int seconds)
{
    BlockSpec block = simpleBlock(id, siids);
    for (Spot &spot : block.instances[0].spots)
        spot.duration = seconds;
    return block;
}

// Keeps playlist order and does not drop duplicates. The result goes to createMedia() or
// writeImages() before the Split is built, so the files are there when it reads its schema.
QStringList filesOf(const QList<BlockSpec> &blocks)
{
    QStringList files;
    for (const BlockSpec &block : blocks) {
        for (const Instance &instance : block.instances) {
            for (const Spot &spot : instance.spots)
                files.append(spot.file);
        }
    }
    return files;
}

// Works for signals whose first argument is a SpotInstance, such as spotStart. With another type
// value() would return a default-constructed instance, and the names would not match.
QStringList namesOf(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &arguments : spy)
        names.append(arguments.at(0).value<SpotInstance>().spotName());
    return names;
}

} // namespace

class TestSplitEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void timeEventFiresOncePerStart();
    void startEventCodes();
    void idleEventResumesTheInterruptedSpot_data();
    void idleEventResumesTheInterruptedSpot();
    void gotoWithJumpBack();
    void secureSpotMode();
    void syncPreloadWaitsForTheLeader();
    void spotMessageFromAnotherThread();
    void leadingSplitPlaysOn();
    void oneRetryWhileTheNextPlayerIsNotReady();
    void followerHandsOverOnTheLeadersCommand();
    void commandedSwitchHandsOverWithoutATick();
    void commandedSwitchPlaysTheNextSpotOnceItIsReady_data();
    void commandedSwitchPlaysTheNextSpotOnceItIsReady();
    void secureSpotModeHoldsTheSpotUntilItsHandOver();

private:
    // The command alone (no tick) hands the screen over to the next spot.
    static void handsOverAtOnce(Split &split, const QString &next, const std::function<void()> &command);
    // Shared by the harnesses, which are locals of the test functions and so are gone before the
    // engine is.
    QQmlEngine m_engine;
};

void TestSplitEvents::initTestCase()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
}

void TestSplitEvents::cleanup()
{
    // Passes an empty function in place of the fake clock. Qt Test calls this after a failed test
    // too, so the standing time of g_now does not reach tests that need real time to pass.
    ov::psdata::setClockForTesting({});
}

// The event is due at 08:00:00. Nothing happens ten seconds earlier, the block is entered on the
// second, and after it was left the same start stays quiet. On the next day 08:00:10, ten seconds
// after the start, is enough to fire it again.
void TestSplitEvents::timeEventFiresOncePerStart()
{
    const BlockSpec loop = imageBlock(1, {1}, 30);
    BlockSpec timed = imageBlock(2, {2}, 30);
    timed.trigger = eventTrigger(QStringLiteral("TimeEvent"), parameter(QStringLiteral("Time"), QStringLiteral("08:00:00")));
    createMedia(filesOf({loop, timed}));
    // Time and clock are set before the Split is built, so it does not see the real date while it
    // is constructed.
    g_now = QDateTime(QDate(2026, 3, 2), QTime(7, 59, 50));
    ov::psdata::setClockForTesting([] { return g_now; });
    Split split(readSchema({loop, timed}), QRect(0, 0, 320, 180), 0, nullptr);
    QSignalSpy entered(&split, &AbstractSplit::checkRefreshPlaylist);

    // Sets the time first and then asks for due events; checkTimedEvents() takes no time argument,
    // so the clock is the only way to tell it.
    const auto at = [&split](const QTime &time, int day = 2) {
        g_now = QDateTime(QDate(2026, 3, day), time);
        split.checkTimedEvents();
    };
    at(QTime(7, 59, 50));
    QCOMPARE(entered.count(), 0);
    at(QTime(8, 0, 0));
    QCOMPARE(entered.count(), 1);
    // 4 is the mode while the time event's block plays and 1 the mode once it is left. Other tests
    // here see 8 for a start event and 2 for an idle event.
    QCOMPARE(split.eventMode(), 4);
    // Left at once; the same start does not fire again within its 30 s.
    split.leaveEvent(4, true);
    QCOMPARE(split.eventMode(), 1);
    // Counting starts again at zero, so a repeat at 20, 30 or 31 s after the start would show in
    // the one comparison below.
    entered.clear();
    at(QTime(8, 0, 20));
    at(QTime(8, 0, 30));
    at(QTime(8, 0, 31));
    QCOMPARE(entered.count(), 0);
    // The next day it fires again.
    at(QTime(8, 0, 10), 3);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(split.eventMode(), 4);
}

// The code is compared with its case: "go" does not reach the block that waits for "Go". The last
// argument asks for a restart and matters once the block is already playing.
void TestSplitEvents::startEventCodes()
{
    const BlockSpec loop = imageBlock(1, {11}, 30);
    BlockSpec start = imageBlock(2, {12}, 30);
    start.trigger = eventTrigger(QStringLiteral("StartEvent"), parameter(QStringLiteral("Start"), QStringLiteral("Go")));
    createMedia(filesOf({loop, start}));
    Split split(readSchema({loop, start}), QRect(0, 0, 320, 180), 0, nullptr);
    QSignalSpy entered(&split, &AbstractSplit::checkRefreshPlaylist);
    split.triggerEvent(QStringLiteral("go"), false, false);
    // The code is right here, but with true as the second argument the block is not entered
    // either. The count after both calls therefore has to be zero.
    split.triggerEvent(QStringLiteral("Go"), true, false);
    QCOMPARE(entered.count(), 0);
    split.triggerEvent(QStringLiteral("Go"), false, false);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(split.eventMode(), 8);
    // Already playing: not restarted unless asked to.
    split.triggerEvent(QStringLiteral("Go"), false, false);
    QCOMPARE(entered.count(), 1);
    split.triggerEvent(QStringLiteral("Go"), false, true);
    QCOMPARE(entered.count(), 2);
}

void TestSplitEvents::idleEventResumesTheInterruptedSpot_data()
{
    QTest::addColumn<QString>("handling");
    QTest::addColumn<int>("firstSeconds");
    // Immediate: the idle block interrupts spot21. After the current spot:
    // spot21 plays to its end first. Either way the loop starts again when
    // the event is left, and only the spot to restart brings spot21 back.
    QTest::newRow("immediate") << QStringLiteral("Immediate") << 30;
    // spot21 runs from about second 1 to second 9, while the four idle seconds are over at about
    // second 4. The idle block therefore has to wait some five seconds for the spot to end.
    QTest::newRow("after-the-current-spot") << QStringLiteral("AfterCurrentSpot") << 8;
}

void TestSplitEvents::idleEventResumesTheInterruptedSpot()
{
    QFETCH(QString, handling);
    QFETCH(int, firstSeconds);
    BlockSpec loop = imageBlock(1, {20, 21, 22}, 30);
    // One second puts the idle time inside spot21, the second spot of the loop. Resuming it can
    // then be told from a loop that starts over with spot20.
    loop.instances[0].spots[0].duration = 1;
    loop.instances[0].spots[1].duration = firstSeconds;
    BlockSpec idle = imageBlock(2, {23}, 30);
    // Four idle seconds set the event off, and the row's handling decides whether it interrupts or
    // waits. "RestartLastSpot" is the setting that brings spot21 back once the event is left.
    idle.trigger = eventTrigger(QStringLiteral("IdleEvent"),
                                parameter(QStringLiteral("IdleSeconds"), QStringLiteral("4")),
                                QStringLiteral("RestartLastSpot"), QStringLiteral("Standard"),
                                QStringLiteral("Continue"), QStringLiteral("Playlist"), handling);
    SplitHarness::writeImages(filesOf({loop, idle}));
    Split split(readSchema({loop, idle}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    // The spy has to exist before the harness starts, or the start of spot20 would be missing and
    // the positions in the list would shift.
    QSignalSpy starts(&split, &AbstractSplit::spotStart);
    harness.start();
    // Four seconds without activity: the idle block interrupts spot21
    // (spot20 of one second is over by then).
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 3, 30000);
    QCOMPARE(namesOf(starts),
             (QStringList{QStringLiteral("spot20"), QStringLiteral("spot21"), QStringLiteral("spot23")}));
    QCOMPARE(split.eventMode(), 2);
    // Activity leaves it; spot21 plays again, not the loop from its start
    // and not spot22.
    QMetaObject::invokeMethod(&split, "windowActivity");
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 4, 10000);
    harness.stop();
    QCOMPARE(namesOf(starts).at(3), QStringLiteral("spot21"));
    QCOMPARE(split.eventMode(), 1);
}

// The second argument of playGotoSpot() asks to come back after the target. spot31 is interrupted,
// spot33 plays for its 2 s, and spot31 starts again; spot32 is not played.
void TestSplitEvents::gotoWithJumpBack()
{
    BlockSpec loop = imageBlock(1, {31, 32, 33}, 30);
    loop.instances[0].spots[2].duration = 2;
    SplitHarness::writeImages(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    QSignalSpy starts(&split, &AbstractSplit::spotStart);
    harness.start();
    QTRY_COMPARE(starts.count(), 1);
    // Waits for the playing state as well as for the start signal, so the jump meets a spot that
    // is running. spot31 lasts 30 s and cannot end by itself before the jump.
    QTRY_COMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    split.playGotoSpot(QStringLiteral("spot33"), true);
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 3, 10000);
    harness.stop();
    QCOMPARE(namesOf(starts).mid(0, 3),
             (QStringList{QStringLiteral("spot31"), QStringLiteral("spot33"), QStringLiteral("spot31")}));
}

// No harness ticks this split and no spot plays, so the mode can only end by its timeout. The 1
// passed to setSecureSpotMode() is that timeout, short enough for the 5 s wait.
void TestSplitEvents::secureSpotMode()
{
    const BlockSpec loop = imageBlock(1, {41}, 30);
    createMedia(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 2, nullptr);
    split.setScreenNr(1);
    QSignalSpy changed(&split, &AbstractSplit::secureSpotModeChanged);
    // Expected messages have to be announced before the call that logs them. Qt Test compares the
    // text and fails the test if one does not come, so these lines check the log as well. Screen 1
    // and split 2 come from setScreenNr() and the constructor.
    QTest::ignoreMessage(QtInfoMsg, "Enabled secure spot mode for screen 1, split 2");
    split.setSecureSpotMode(true, 1);
    QVERIFY(split.inSecureSpotMode());
    QTest::ignoreMessage(QtInfoMsg, "Won't restart playlist because split is in secure spot mode");
    split.restartPlaylist();
    QTest::ignoreMessage(QtWarningMsg, "Timeout for secure spot mode");
    QTest::ignoreMessage(QtInfoMsg, "Disabled secure spot mode for screen 1, split 2");
    QTRY_VERIFY_WITH_TIMEOUT(!split.inSecureSpotMode(), 5000);
    // One change for switching the mode on, one for the timeout that switches it off.
    QCOMPARE(changed.count(), 2);
}

void TestSplitEvents::syncPreloadWaitsForTheLeader()
{
    // The current spot has 2000 ms left (paused: its time stands), the
    // leader's 9000 ms: with a threshold of 4000 ms the preload waits 2500 ms
    // and asks again with 6500 ms.
    BlockSpec loop = imageBlock(1, {51, 52}, 2);
    // spot52 carries the key "room" with the value "blue". The tag asked for below has the same
    // key but the value "elsewhere".
    loop.instances[0].spots[1].children = syncTagXml(QStringLiteral("room"), QStringLiteral("blue"));
    SplitHarness::writeImages(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    harness.start();
    QTRY_COMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    // The ticks end before the pause, so none of them moves the split on while its time has to
    // stand.
    harness.stop();
    split.setPaused(true);
    // Both log texts below contain this number. Checking it first shows a wrong remaining time
    // here and not as a missing log line.
    QCOMPARE(split.currentPlayer()->remainingTimeBeforeOut(), qint64(2000));

    // Created only now, so the counts begin with the preload call.
    ThreadLog log;
    ov::psdata::SyncTag tag;
    tag.setKey(QStringLiteral("room"));
    tag.setValue(QStringLiteral("elsewhere"));
    split.preloadSpotWithSyncTag(tag, false, 9000);
    const QString first = QStringLiteral("Won't preload sync-tag spot yet as the spot of the master (9000ms) runs "
                                         "still longer than the current spot (2000ms), retrying in 2500ms.");
    const QString second = QStringLiteral("Won't preload sync-tag spot yet as the spot of the master (6500ms) runs "
                                          "still longer than the current spot (2000ms), retrying in 2500ms.");
    // No wait is needed, as the first refusal is logged within the call. The leader is 9000 - 2000
    // = 7000 ms ahead then and 6500 - 2000 = 4500 ms at the retry, both above the 4000 ms
    // threshold.
    QCOMPARE(log.count(first), 1);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.count(second) == 1, 6000);
    // The 300 ms below the announced 2500 ms make up for timer inaccuracy and for the clock being
    // started only after the call.
    QVERIFY2(clock.elapsed() >= 2200, qPrintable(QString::number(clock.elapsed())));
}

void TestSplitEvents::spotMessageFromAnotherThread()
{
    const BlockSpec loop = imageBlock(1, {61}, 30);
    SplitHarness::writeImages(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    harness.start();
    QTRY_COMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    // The caller returns once the GUI thread passed the message on.
    QFuture<int> sent = QtConcurrent::run([&split] {
        split.sendSpotMessage(QStringLiteral("OrvantaControlCommand"), QStringLiteral("pauseresume"));
        return 1;
    });
    // QTRY_VERIFY keeps the events of this thread running while it waits. Blocking on the future
    // instead would stop the GUI thread, which has to pass the message on before the worker can
    // return: a deadlock.
    QTRY_VERIFY(sent.isFinished());
    // Compared without waiting: when the sender has returned, the pause must already have taken
    // effect.
    QCOMPARE(split.currentPlayerState(), int(PlayerController::m_paused));
    harness.stop();
}

void TestSplitEvents::leadingSplitPlaysOn()
{
    BlockSpec loop = imageBlock(1, {71, 72}, 1);
    loop.instances[0].spots[1].children = syncTagXml(QStringLiteral("room"), QStringLiteral("blue"));
    SplitHarness::writeImages(filesOf({loop}));
    Config::instance()->setLocalValue(QStringLiteral("SYNC_GROUP"), 5);
    // A port from 45000 to 54999, picked anew for each run, makes it unlikely that two runs on one
    // machine hear each other.
    Config::instance()->setLocalValue(QStringLiteral("SYNC_UDP_PORT"), 45000 + QRandomGenerator::global()->bounded(10000));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    split.setupSync();
    Config::instance()->setLocalValue(QStringLiteral("SYNC_GROUP"), -1);
    // Its datagrams stay on this machine.
    QUdpSocket sink;
    // Port 0 lets the system choose a free one, so localPort() is known only after binding.
    // Nothing is read from the socket; it just gives the datagrams a place to go.
    QVERIFY(sink.bind(QHostAddress::LocalHost, 0));
    split.syncManager()->setDestinationForTesting(QHostAddress::LocalHost, sink.localPort());
    QVERIFY(split.hasSync());
    // The split took the group over in setupSync(): it still answers 5 although Config is back at
    // -1.
    QCOMPARE(split.syncGroup(), 5);
    QSignalSpy syncInfo(&split, &AbstractSplit::syncInfoChanged);
    QTRY_COMPARE_WITH_TIMEOUT(split.syncState(), QStringLiteral("Leader"), 3000);
    QVERIFY(syncInfo.count() >= 1);

    // A leader switches on its own, the tagged spot included.
    SplitHarness harness(m_engine);
    harness.add(split);
    QSignalSpy starts(&split, &AbstractSplit::spotStart);
    // Started only when the split leads. As a follower it would wait for a command even for its
    // first spot, as the follower test below shows.
    harness.start();
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 3, 15000);
    harness.stop();
    QCOMPARE(namesOf(starts).mid(0, 3),
             (QStringList{QStringLiteral("spot71"), QStringLiteral("spot72"), QStringLiteral("spot71")}));
}

void TestSplitEvents::oneRetryWhileTheNextPlayerIsNotReady()
{
    const BlockSpec loop = imageBlock(1, {81, 82}, 30);
    SplitHarness::writeImages(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    // Its items never finish loading.
    SplitHarness harness(m_engine, 1000000);
    harness.add(split);
    harness.start();
    // From here on the next player stays in this state, so a command to switch cannot be carried
    // out and has to be retried.
    QTRY_COMPARE(split.nextPlayerState(), int(PlayerController::m_loading));
    harness.stop();

    ThreadLog log;
    const QString queued = QStringLiteral("Queued playNextSpot command");
    for (int i = 0; i < 5; ++i)
        split.queuePlayNextSpot();
    QCOMPARE(log.count(queued), 5);
    // Each retry asks again once; five commands do not make five retries.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(queued) >= 7, 10000);
    // One chain of retries adds one line at a time: 5, 6, 7. Had each of the five commands its own
    // retry, the first round would already bring 10, more than the 9 allowed. The room above 7 is
    // for retries that come in before this check.
    QVERIFY2(log.count(queued) <= 9, qPrintable(QString::number(log.count(queued))));
}

// The caller must have stopped the harness, otherwise a tick could do the switch. Events still run
// during the waits, since the hand-over may need them. A failed check returns only from this
// function, which is why the tests call it as their last step.
void TestSplitEvents::handsOverAtOnce(Split &split, const QString &next, const std::function<void()> &command)
{
    PlayerController *before = split.currentPlayer();
    command();
    QTRY_COMPARE_WITH_TIMEOUT(split.currentSpot().spotName(), next, 10000);
    QVERIFY(split.currentPlayer() != before);
    QVERIFY(split.currentPlayer()->isVisible());
    // The new player is visible before the old one has to be hidden, so hiding gets a wait of its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(!before->isVisible(), 10000);
}

void TestSplitEvents::followerHandsOverOnTheLeadersCommand()
{
    const BlockSpec loop = imageBlock(1, {91, 92}, 30);
    SplitHarness::writeImages(filesOf({loop}));
    Config *config = Config::instance();
    config->setLocalValue(QStringLiteral("SYNC_GROUP"), 6);
    config->setLocalValue(QStringLiteral("SYNC_UDP_PORT"), 45000 + QRandomGenerator::global()->bounded(10000));
    config->setLocalValue(QStringLiteral("SYNC_MASTER_ALGORITHM"), QStringLiteral("PINNED"));
    config->setLocalValue(QStringLiteral("SYNC_ENABLE_SYNCED_SWITCH"), true);
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    split.setupSync();
    // setupSync() has read these values by now. They go back at once because Config is shared by
    // the tests of this program.
    config->setLocalValue(QStringLiteral("SYNC_GROUP"), -1);
    config->setLocalValue(QStringLiteral("SYNC_MASTER_ALGORITHM"), QStringLiteral("ID-ELECTION"));
    config->setLocalValue(QStringLiteral("SYNC_ENABLE_SYNCED_SWITCH"), false);
    QUdpSocket sink;
    QVERIFY(sink.bind(QHostAddress::LocalHost, 0));
    split.syncManager()->setDestinationForTesting(QHostAddress::LocalHost, sink.localPort());
    // The leader's datagrams, as they arrive from it.
    int sequence = 0;
    // Hands the sync manager a datagram as if it had come from the network. The group is the
    // split's own, and box and weight stay the same so that it is one leader speaking. The
    // sequence number rises with each call, so no datagram looks like a repeat of the one before.
    const auto fromLeader = [&split, &sequence](int cmd) {
        SyncData data;
        data.cmd = cmd;
        data.grp = 6;
        data.seq = ++sequence;
        data.ldrWght = 5;
        data.box = QStringLiteral("leader-box");
        data.screen = 1;
        data.split = 0;
        data.ldrSt = 1;
        data.ldrHeart = 1000;
        data.ldrHeartTimeout = 60000;
        // The direct connection runs processData() before the lambda returns. Q_ARG types are
        // matched by name with the method's signature; the result only says whether the method was
        // found and called.
        return QMetaObject::invokeMethod(split.syncManager(), "processData", Qt::DirectConnection,
                                         Q_ARG(SyncData, data), Q_ARG(QHostAddress, QHostAddress::LocalHost),
                                         Q_ARG(quint16, quint16(1000)));
    };
    // Lets events left over from setupSync() run before the first datagram comes in.
    QCoreApplication::processEvents();
    QVERIFY(fromLeader(SyncData::Heartbeat));
    QTRY_COMPARE(split.syncState(), QStringLiteral("Follower"));
    QVERIFY(fromLeader(SyncData::Heartbeat));
    QVERIFY(split.syncManager()->followingInSync());

    SplitHarness harness(m_engine);
    harness.add(split);
    harness.start();
    // A follower starts even its first spot on the leader's command.
    QTRY_COMPARE(split.nextPlayerState(), int(PlayerController::m_ready));
    QVERIFY(fromLeader(SyncData::Switch));
    QTRY_COMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    QCOMPARE(split.currentSpot().spotName(), QStringLiteral("spot91"));
    // spot92 has to be loaded while the harness still ticks, because the command that follows is
    // meant to test the switch and not the preparation.
    QTRY_COMPARE(split.nextPlayerState(), int(PlayerController::m_ready));
    // Without a tick, the leader's command alone switches the spot: the
    // follower does not wait for its own next tick to hand over.
    harness.stop();
    handsOverAtOnce(split, QStringLiteral("spot92"), [&] { QVERIFY(fromLeader(SyncData::Switch)); });
}

// The same hand-over as in the follower test, but on a split without sync and with the command
// given directly through queuePlayNextSpot().
void TestSplitEvents::commandedSwitchHandsOverWithoutATick()
{
    const BlockSpec loop = imageBlock(1, {95, 96}, 30);
    SplitHarness::writeImages(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    harness.start();
    QTRY_COMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    QCOMPARE(split.currentSpot().spotName(), QStringLiteral("spot95"));
    QTRY_COMPARE(split.nextPlayerState(), int(PlayerController::m_ready));
    // No tick from here on: the command alone hands the screen over.
    harness.stop();
    handsOverAtOnce(split, QStringLiteral("spot96"), [&] { split.queuePlayNextSpot(); });
}

void TestSplitEvents::commandedSwitchPlaysTheNextSpotOnceItIsReady_data()
{
    QTest::addColumn<QList<int>>("siids");
    QTest::addColumn<bool>("preparedByTick");
    QTest::addColumn<QString>("next");
    // Early in a spot: its successor is prepared only once it has played
    // its transitions and 500 ms.
    QTest::newRow("next spot not prepared") << QList<int>{111, 112} << false << "spot112";
    QTest::newRow("next spot loading") << QList<int>{111, 112} << true << "spot112";
    // The only spot of its loop: the next one starts the next loop.
    QTest::newRow("next spot in the next loop") << QList<int>{113} << false << "spot113";
}

// A command may come while the next spot is not ready. It then has to prepare that spot if needed,
// remember the switch and carry it out as soon as loading ends. The test ends the loading by hand,
// so it decides when that is.
void TestSplitEvents::commandedSwitchPlaysTheNextSpotOnceItIsReady()
{
    QFETCH(QList<int>, siids);
    QFETCH(bool, preparedByTick);
    QFETCH(QString, next);
    const BlockSpec loop = imageBlock(1, siids, 30);
    SplitHarness::writeImages(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 0, nullptr);
    // The items finish loading only when the test says so.
    SplitHarness harness(m_engine, 1000000);
    harness.add(split);
    // Stopping from within the signal leaves no tick that could prepare the successor before the
    // command does.
    if (!preparedByTick) // no tick from the first spot's start on
        connect(&split, &AbstractSplit::spotStart, &split, [&harness] { harness.stop(); });
    harness.start();
    QTRY_COMPARE(split.nextPlayerState(), int(PlayerController::m_loading));
    // Stands in for the item's own end of loading, for the first spot here and for the next one
    // further down.
    split.nextPlayer()->loadFinished(true);
    QTRY_COMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    QCOMPARE(split.currentSpot().spotName(), QStringLiteral("spot%1").arg(siids.first()));
    if (preparedByTick)
        QTRY_COMPARE_WITH_TIMEOUT(split.nextPlayerState(), int(PlayerController::m_loading), 10000);
    harness.stop();
    // 0 is the state expected of a next player for which nothing has been prepared.
    QCOMPARE(split.nextPlayerState(), preparedByTick ? int(PlayerController::m_loading) : 0);

    PlayerController *before = split.currentPlayer();
    // No events run between this call and the two checks after it, so the preparation has to
    // happen inside the call. With the single siid 113 the next spot is spot113 again, now from
    // the following loop.
    split.queuePlayNextSpot();
    // The command prepares the next spot itself when the tick has not.
    QCOMPARE(split.nextPlayerState(), int(PlayerController::m_loading));
    QCOMPARE(split.nextSpot().spotName(), next);
    split.nextPlayer()->loadFinished(true);
    // Ready, it plays within the events this causes: neither a tick nor the
    // command's retry half a second later is waited for.
    for (int i = 0; i < 10 && split.currentPlayer() == before; ++i)
        QCoreApplication::processEvents();
    QVERIFY(split.currentPlayer() != before);
    QCOMPARE(split.currentSpot().spotName(), next);
    QVERIFY(split.currentPlayer()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!before->isVisible(), 10000);
}

void TestSplitEvents::secureSpotModeHoldsTheSpotUntilItsHandOver()
{
    BlockSpec loop = imageBlock(1, {101, 102}, 30);
    loop.instances[0].spots[0].duration = 1;
    SplitHarness::writeImages(filesOf({loop}));
    Split split(readSchema({loop}), QRect(0, 0, 320, 180), 2, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    harness.start();
    QTRY_COMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    PlayerController *held = split.currentPlayer();
    QCOMPARE(held->getCurrentSpot().spotName(), QStringLiteral("spot101"));
    // The timeout lies far beyond the length of this test, so the end of the mode seen below is
    // not caused by it.
    split.setSecureSpotMode(true, 600);

    // Over its time, the spot stays while the split ticks on.
    QTRY_VERIFY_WITH_TIMEOUT(held->getPlaytime() > 2500, 10000);
    QCOMPARE(split.currentPlayer(), held);
    QCOMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    // The next spot is ready, so it is the mode and not a missing successor that keeps spot101 on
    // screen.
    QTRY_COMPARE(split.nextPlayerState(), int(PlayerController::m_ready));
    // The content's stop request ends its time but not the spot.
    emit held->requestStop();
    QCOMPARE(split.currentPlayerState(), int(PlayerController::m_playing));
    QVERIFY(held->getPlaytime() >= held->getDuration());
    QVERIFY(split.inSecureSpotMode());

    // The spot's own end hands over to the next spot, which ends the mode.
    QSignalSpy changed(&split, &AbstractSplit::secureSpotModeChanged);
    emit held->playDoneSignal();
    QTRY_COMPARE_WITH_TIMEOUT(split.currentSpot().spotName(), QStringLiteral("spot102"), 10000);
    QVERIFY(!split.inSecureSpotMode());
    // The spy was created while the mode was already on, so the one change it sees is the end of
    // the mode.
    QCOMPARE(changed.count(), 1);
    harness.stop();
}

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file and not in
// a header.
OV_TEST_GUI_MAIN(TestSplitEvents)
#include "tst_splitevents.moc"
