/*
 * Drives an ImagePlayerController through its state machine, with a FakeContentItem playing the
 * part of the content that loads, plays and hides. The tests wait for m_idle first, because the
 * machine starts only once the event loop runs, and then usually go through loadAndWait() and
 * playAndWait() before they do what they are about. Time limits are tested against a shortened
 * guard interval that is set once for the whole run. Statistics are checked by querying the
 * database they are written to.
 */
#include "corefixture.h"
#include "fakecontentitem.h"
#include "localdb/statswriter.h"
#include "player/core/imageplayercontroller.h"
#include "player/core/statsdbwriter.h"
#include "settings/config.h"
#include "testsupport/testmain.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QThread>

using namespace corefixture;
using ov::psdata::Block;
using ov::psdata::SpotInstance;

namespace {

// Gives -1 when the statement fails, so a failed query cannot pass for a count of 0. A polling
// caller simply tries again after a -1.
int countRows(const QString &statement)
{
    QSqlQuery query(StatsWriter::instance()->database());
    if (!query.exec(statement) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// An image block of one spot with that id and duration (seconds).
struct ImageSpot
{
    // The block is kept with the spot because PlayerController::load() takes both.
    Block block;
    SpotInstance spot;
};

// Creates the media file, reads the block back from its definition and looks the spot up in block
// instance 1. A spot that cannot be found ends the program through qFatal(), as no test could go
// on without it.
ImageSpot imageSpot(int siid, int seconds = 60)
{
    BlockSpec blockDef = simpleBlock(1, {siid});
    blockDef.instances[0].spots[0].duration = seconds;
    createMedia({blockDef.instances[0].spots[0].file});
    ImageSpot result;
    result.block = readBlock(blockDef);
    result.spot = result.block.getBlockInstance(1).getSpotInstance(siid);
    if (result.spot.isNull())
        qFatal("no spot %d", siid);
    return result;
}

} // namespace

class TestPlayerController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fullStateWalk();
    void statisticsNeedThreeSeconds_data();
    void statisticsNeedThreeSeconds();
    void commandsOutOfTurn();
    void unansweredHandoffIsStuck();
    void stuckWithoutErrorStops();
    void frozenPlaytimeIsAnError();
    void failedWhileStartingLeavesNoGuard();
    void seek_data();
    void seek();
    void controlMessagePausesAndResumes_data();
    void controlMessagePausesAndResumes();
    void failedLoadReportsTheSpot();

private:
    // Loads the spot into the player and waits until it is ready.
    void loadAndWait(PlayerController &player, const ImageSpot &spot);
    // From ready to playing.
    void playAndWait(PlayerController &player);

    // One engine serves the fake items of all tests. As a member it outlives the players and
    // items, which are local to the test functions.
    QQmlEngine m_engine;
};

// Runs once before the first test. The guard interval is in milliseconds, and the waiting times
// further down are chosen to fit 400.
void TestPlayerController::initTestCase()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
    PlayerController::setGuardIntervalForTesting(400);
}

// Loading finishes only while the event loop runs, and the polling macro runs it. This works from
// m_idle and also from m_error, where a failed player takes its next spot.
void TestPlayerController::loadAndWait(PlayerController &player, const ImageSpot &spot)
{
    player.load(spot.spot, spot.block);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
}

// play() passes through m_handoffIn and m_animIn before m_playing, so the state has to be polled
// here too.
void TestPlayerController::playAndWait(PlayerController &player)
{
    player.play();
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));
}

void TestPlayerController::fullStateWalk()
{
    ImagePlayerController player(0, 0, 640, 360);
    // Starting the machine takes effect when the event loop runs.
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_unknown));
    QCOMPARE(player.getPlayerStateStr(), QStringLiteral("m_unknown"));
    FakeContentItem item(m_engine, &player);
    QList<int> states;
    // Connected before the event loop first runs, so the step to m_idle is recorded as well. Short
    // states such as m_animIn are caught by this signal, where polling could miss them.
    connect(&player, &PlayerController::playerStateChanged, this,
            [&states](PlayerController *p) { states.append(p->getPlayerState()); });
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));

    const ImageSpot spot = imageSpot(1);
    loadAndWait(player, spot);
    QVERIFY(!player.isVisible());
    QCOMPARE(player.getContentUrl(), spot.spot.mediaFilePath());
    // The spot's duration is given in seconds and the player counts in milliseconds: 60 becomes
    // 60000.
    QCOMPARE(player.getDuration(), 60000);
    playAndWait(player);
    QVERIFY(player.isVisible());
    QVERIFY(!player.isSpotOver());
    player.stop();
    // Stopping a playing spot takes effect at once, but only as far as m_handoffOut. The player
    // waits there until handoff() is called, and the spot already counts as over.
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_handoffOut));
    QVERIFY(player.isSpotOver());
    QVERIFY(player.isInHandoff());
    player.handoff();
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    QVERIFY(player.getCurrentSpot().isNull());
    QVERIFY(player.getContentUrl().isEmpty());

    // The whole walk in order. m_handoffIn and m_animIn lie between ready and playing,
    // m_handoffOut and m_animOut between playing and idle.
    QCOMPARE(states, (QList<int>{PlayerController::m_idle, PlayerController::m_loading, PlayerController::m_ready,
                                 PlayerController::m_handoffIn, PlayerController::m_animIn,
                                 PlayerController::m_playing, PlayerController::m_handoffOut,
                                 PlayerController::m_animOut, PlayerController::m_idle}));
    QCOMPARE(item.events(), (QStringList{QStringLiteral("loaded ") + spot.spot.mediaFilePath(),
                                         QStringLiteral("play"), QStringLiteral("shown"),
                                         QStringLiteral("hidden")}));
}

void TestPlayerController::statisticsNeedThreeSeconds_data()
{
    QTest::addColumn<int>("playtime");
    QTest::addColumn<int>("rows");

    // The limit is inclusive: 3000 ms is counted and 2999 ms is not.
    QTest::newRow("2999-ms") << 2999 << 0;
    QTest::newRow("3000-ms") << 3000 << 1;
}

void TestPlayerController::statisticsNeedThreeSeconds()
{
    QFETCH(int, playtime);
    QFETCH(int, rows);

    ImagePlayerController player(0, 0, 640, 360);
    player.setScreenNr(2);
    FakeContentItem item(m_engine, &player);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    // Gives each data row its own spot id, so their database rows cannot be confused: 2999 gives
    // 100 + 999 = 1099, and 3000 gives 100 + 0 = 100.
    const int siid = 100 + playtime % 1000;
    const ImageSpot spot = imageSpot(siid);
    loadAndWait(player, spot);
    // The query below compares times as text in whole seconds. Going back one second keeps a spot
    // that starts within the current second on the right side of the comparison.
    const QDateTime beforePlay = QDateTime::currentDateTime().addSecs(-1);
    playAndWait(player);
    // Paused, the play time stands where it is set.
    player.pause();
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_paused));
    player.setPlaytime(playtime);
    QCOMPARE(player.getPlaytime(), playtime);
    // Stopped while paused, the player reaches m_idle without a handoff() call, unlike a stop from
    // m_playing.
    player.stop();
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));

    // A marker row written after the spot's: once it is in, the spot's rows
    // would be too.
    QMetaObject::invokeMethod(StatsDbWriter::instance(), "writeSimpleStatistic", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("marker %1").arg(siid)));
    // Waiting for the marker matters most in the 2999 ms case, where a count of 0 would otherwise
    // prove only that nothing had been written yet.
    QTRY_COMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM stat WHERE msg = 'marker %1'").arg(siid)), 1);
    QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM stat WHERE msg = 'm%1.png'").arg(siid)), rows);
    // The playtime column holds the moment of playing, not a length. Its date format sorts as text
    // in the order of time, so ">=" on strings is enough.
    QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM playtime WHERE spotid = %1 AND screennr = 2 AND "
                                      "success = 1 AND content = 'm%1.png' AND playtime >= '%2'")
                           .arg(siid)
                           .arg(beforePlay.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")))),
             rows);
}

void TestPlayerController::commandsOutOfTurn()
{
    ImagePlayerController player(0, 0, 640, 360);
    FakeContentItem item(m_engine, &player, 200);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));

    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("ignoring play command for finished player #%1")
                                                    .arg(player.getPlayerId())));
    // In m_idle there is nothing to play: the command is logged and dropped, and the state stays.
    // stop() below leaves the state alone as well.
    player.play();
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    player.stop();
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_idle));

    // Play while the item still loads: an error; pause leaves it.
    const ImageSpot spot = imageSpot(3);
    player.load(spot.spot, spot.block);
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_loading));
    // The state is still m_loading because the event loop has not run since load().
    player.play();
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_error));
    player.pause();
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_idle));

    // Pause and play again: the content is started once more.
    loadAndWait(player, spot);
    playAndWait(player);
    player.pause();
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_paused));
    // The spy is made after the first start, so the count of 1 belongs to the resume alone.
    QSignalSpy started(&player, &PlayerController::startPlayingContentSignal);
    player.play();
    // Resuming goes straight to m_playing without a new hand-over, so no waiting is needed.
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_playing));
    QCOMPARE(started.count(), 1);
}

// Nobody calls handoff() after the stop, so m_handoffOut lasts longer than a transition state may.
// The player must then report an error for its spot instead of waiting on.
void TestPlayerController::unansweredHandoffIsStuck()
{
    ImagePlayerController player(0, 0, 640, 360);
    FakeContentItem item(m_engine, &player);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    const ImageSpot spot = imageSpot(4);
    loadAndWait(player, spot);
    playAndWait(player);
    // Spied on before stop(), so a report made at any point after it is counted, and exactly one
    // is expected.
    QSignalSpy failed(&player, &PlayerController::anmForSpotOccured);
    player.stop();
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_handoffOut));
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Error in player #%1: Player was stuck in transition state "
                                                   "m_handoffOut")
                                        .arg(player.getPlayerId())));
    // Only a read of the state finds it stuck.
    QTRY_COMPARE_WITH_TIMEOUT(player.getPlayerState(), int(PlayerController::m_error), 5000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toBool(), true);
}

// The same missing handoff() as in the test before, but with disableStuckError() the player ends
// in m_idle rather than in m_error.
void TestPlayerController::stuckWithoutErrorStops()
{
    ImagePlayerController player(0, 0, 640, 360);
    FakeContentItem item(m_engine, &player);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    loadAndWait(player, imageSpot(5));
    playAndWait(player);
    player.stop();
    player.disableStuckError();
    QTRY_COMPARE_WITH_TIMEOUT(player.getPlayerState(), int(PlayerController::m_idle), 5000);
}

void TestPlayerController::frozenPlaytimeIsAnError()
{
    ImagePlayerController player(0, 0, 640, 360);
    FakeContentItem item(m_engine, &player);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    loadAndWait(player, imageSpot(6));
    playAndWait(player);
    // A medium that stalls: its item keeps reporting the same position.
    QTimer stalled;
    // Reports arrive every 20 ms, about twenty in one guard interval of 400 ms. The player hears
    // from the item all the time and has to notice that the position does not move.
    connect(&stalled, &QTimer::timeout, &player, [&player] { player.setPlaytime(1000); });
    stalled.start(20);
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Error in player #%1: Spot seems to hang or is "
                                                                  "played very slowly")
                                                       .arg(player.getPlayerId())));
    QTRY_COMPARE_WITH_TIMEOUT(player.getPlayerState(), int(PlayerController::m_error), 5000);
}

// A spot that fails while it starts (here its hand-over stalls past the
// stuck limit, as a web item can on a loaded machine) leaves no play-time
// guard running: the spot loaded into the player next must not fail as
// hanging while it waits, ready, for its turn.
void TestPlayerController::failedWhileStartingLeavesNoGuard()
{
    ImagePlayerController player(0, 0, 640, 360);
    FakeContentItem item(m_engine, &player);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    loadAndWait(player, imageSpot(10));
    bool stalled = false;
    connect(&player, &PlayerController::playerStateChanged, this, [&stalled](PlayerController *p) {
        // The flag is tested first, so the delay happens once and later signals do not read the
        // state here. That matters because reading the state is what detects a stuck player.
        if (!stalled && p->getPlayerState() == PlayerController::m_handoffIn) {
            stalled = true;
            // The slot runs inside the state change and blocks the event loop, so the player
            // cannot leave m_handoffIn before the limit has passed.
            QThread::msleep(2100);
        }
    });
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Error in player #%1: Player was stuck in "
                                                                  "transition state m_handoffIn")
                                                       .arg(player.getPlayerId())));
    player.play();
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_error));
    loadAndWait(player, imageSpot(11));
    // The spy starts after the error of spot 10, so it can only count errors raised while spot 11
    // waits.
    QSignalSpy failed(&player, &PlayerController::errorSignal);
    // Five guard periods while the spot waits.
    QTest::qWait(2000);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_ready));
}

void TestPlayerController::seek_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<int>("playtime");
    QTest::addColumn<bool>("stopRequested");

    // All rows start at 10000 ms in a spot of 60000 ms. A negative absolute value counts from the
    // end: 60000 - 10000 = 50000.
    QTest::newRow("from-the-end") << -10.0 << true << 50000 << false;
    QTest::newRow("absolute") << 12.5 << true << 12500 << false;
    QTest::newRow("relative") << 20.0 << false << 30000 << false;
    // 10000 + 55000 = 65000 lies past the end. The play time is not cut to the duration; the
    // player asks to be stopped instead.
    QTest::newRow("relative-past-the-end") << 55.0 << false << 65000 << true;
    // 10000 - 100000 would be negative, so the position is held at 0.
    QTest::newRow("before-the-start") << -100.0 << false << 0 << false;
}

void TestPlayerController::seek()
{
    QFETCH(double, seconds);
    QFETCH(bool, absolute);
    QFETCH(int, playtime);
    QFETCH(bool, stopRequested);

    ImagePlayerController player(0, 0, 640, 360);
    FakeContentItem item(m_engine, &player);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    loadAndWait(player, imageSpot(7, 60));
    playAndWait(player);
    // Paused, the play time does not run on, so the results can be compared exactly.
    player.pause();
    player.setPlaytime(10000);
    QSignalSpy stop(&player, &PlayerController::requestStop);
    QSignalSpy seeked(&player, &PlayerController::doSeek);
    player.seek(seconds, absolute, true);
    QCOMPARE(player.getPlaytime(), playtime);
    QCOMPARE(stop.count(), stopRequested ? 1 : 0);
    QCOMPARE(seeked.count(), 1);
    // doSeek carries the resulting position in milliseconds, even though seek() takes seconds.
    QCOMPARE(seeked.at(0).at(0).toDouble(), double(playtime));
}

void TestPlayerController::controlMessagePausesAndResumes_data()
{
    QTest::addColumn<QString>("uniqueId");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("understood");

    // The id is matched regardless of case, while the value has to be written exactly in lower
    // case.
    QTest::newRow("as-written") << "OrvantaControlCommand" << "pauseresume" << true;
    QTest::newRow("id-lower-case") << "orvantacontrolcommand" << "pauseresume" << true;
    QTest::newRow("value-capitals") << "OrvantaControlCommand" << "PauseResume" << false;
    QTest::newRow("other-id") << "Other" << "pauseresume" << false;
}

void TestPlayerController::controlMessagePausesAndResumes()
{
    QFETCH(QString, uniqueId);
    QFETCH(QString, value);
    QFETCH(bool, understood);

    ImagePlayerController player(0, 0, 640, 360);
    FakeContentItem item(m_engine, &player);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    loadAndWait(player, imageSpot(8));
    playAndWait(player);
    player.receiveSpotMessage(uniqueId, value);
    QCOMPARE(player.getPlayerState(), int(understood ? PlayerController::m_paused : PlayerController::m_playing));
    player.receiveSpotMessage(uniqueId, value);
    // A message that is understood toggles, so the second one resumes. One that is not understood
    // never paused the player, hence m_playing in both cases.
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_playing));
}

void TestPlayerController::failedLoadReportsTheSpot()
{
    ImagePlayerController player(0, 0, 640, 360);
    // The last argument makes the item fail its load.
    FakeContentItem item(m_engine, &player, 10, false);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    const ImageSpot spot = imageSpot(9);
    QSignalSpy failed(&player, &PlayerController::anmForSpotOccured);
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Error in player #%1: Loading image failed: %2")
                                                       .arg(player.getPlayerId())
                                                       .arg(spot.spot.mediaFilePath())));
    player.load(spot.spot, spot.block);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_error));
    QCOMPARE(failed.count(), 1);
    // The signal carries the spot itself as its second argument, so a receiver can tell which one
    // failed.
    QCOMPARE(failed.at(0).at(1).value<SpotInstance>().spotInstanceId(), 9);
}

OV_TEST_MAIN(TestPlayerController)
#include "tst_playercontroller.moc"
