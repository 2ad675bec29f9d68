/*
 * Takes AVPlayerController through loading, playing and ending a spot, with a FakeContentItem
 * answering in place of the window's QML item. Spots come from block definitions that the fixture
 * reads back, so the controller gets them as parsed playlist data. Tests wait for the idle state
 * before they load, and for m_ready before they play. Failures are checked by the exact critical
 * message, announced before the step that causes it.
 */
#include "corefixture.h"
#include "fakecontentitem.h"
#include "player/core/avplayercontroller.h"
#include "settings/config.h"
#include "testsupport/testmain.h"

#include <QSignalSpy>

using namespace corefixture;
using ov::psdata::Block;
using ov::psdata::SpotInstance;

namespace {

// load() takes the spot together with its block, so both are kept.
struct Loaded
{
    Block block;
    SpotInstance spot;
};

// Builds a block with one changed spot and returns that spot as read back. The duration is in
// seconds here, while the controller reports milliseconds.
Loaded spotOf(const QString &file, int type, int seconds = 5)
{
    BlockSpec blockDef = simpleBlock(1, {1});
    blockDef.instances[0].spots[0].file = file;
    blockDef.instances[0].spots[0].duration = seconds;
    blockDef.instances[0].spots[0].type = type;
    Loaded loaded;
    loaded.block = readBlock(blockDef);
    loaded.spot = loaded.block.getBlockInstance(1).getSpotInstance(1);
    // QVERIFY cannot be used in a function that returns a value, so a spot that was not read ends
    // the whole run.
    if (loaded.spot.isNull())
        qFatal("spot %s not read", qPrintable(file));
    return loaded;
}

} // namespace

class TestAVPlayerController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
        createMedia({QStringLiteral("clip.mp4"), QStringLiteral("song.mp3")});
    }

    // The video and the image row share type 1 and differ in the file name, so the type alone does
    // not decide what is accepted. The stream gets 20000 ms to load, the others 4000.
    void spotKinds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("stream"); // only the load time is checked
        QTest::addColumn<int>("maxLoading");
        QTest::newRow("video-file") << QStringLiteral("clip.mp4") << 1 << true << true << false << 4000;
        QTest::newRow("audio-spot") << QStringLiteral("song.mp3") << 13 << true << false << false << 4000;
        QTest::newRow("stream-spot") << QStringLiteral("live") << 14 << true << true << true << 20000;
        QTest::newRow("image-is-not-for-it") << QStringLiteral("a.png") << 1 << false << false << false << 4000;
    }

    void spotKinds()
    {
        QFETCH(QString, file);
        QFETCH(int, type);
        QFETCH(bool, accepted);
        QFETCH(bool, video);
        QFETCH(bool, stream);
        QFETCH(int, maxLoading);
        AVPlayerController player(0, 0, 100, 100);
        const Loaded loaded = spotOf(file, type);
        QCOMPARE(player.acceptsSpot(loaded.spot), accepted);
        QCOMPARE(player.maxLoadingTime(loaded.spot), maxLoading);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        // The fixture's spots have no stream address, which fails the load
        // (see streamWithoutAddressFails).
        if (!accepted || stream)
            return;
        // Declared after the player, so it is destroyed first and never outlives the controller it
        // points to.
        FakeContentItem item(m_engine, &player);
        player.load(loaded.spot, loaded.block);
        // Checked straight after load(), without waiting for the item: both answers must be known
        // before loading ends.
        QCOMPARE(player.hasVideo(), video);
        QCOMPARE(player.hasStreamLoaded(), stream);
    }

    // Without an address the load fails in the controller itself, so no content item is needed.
    void streamWithoutAddressFails()
    {
        AVPlayerController player(0, 0, 100, 100);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        QSignalSpy errors(&player, &PlayerController::errorSignal);
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("Error in player #%1: No Stream url specified").arg(player.getPlayerId())));
        const Loaded loaded = spotOf(QStringLiteral("live"), 14);
        player.load(loaded.spot, loaded.block);
        // The signal may come during load() or later from the event loop; the spy, made before the
        // load, catches both.
        QTRY_VERIFY(!errors.isEmpty());
    }

    void mediumEndsTheSpot()
    {
        AVPlayerController player(0, 0, 100, 100);
        FakeContentItem item(m_engine, &player);
        // Set before the load, because the item reads it when its load timer fires and passes it
        // on before it reports the load as finished.
        item.set("reportedDuration", 1500);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        const Loaded loaded = spotOf(QStringLiteral("clip.mp4"), 1, 30);
        player.load(loaded.spot, loaded.block);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
        // The spot asks for 30 seconds, the item reports 1500 ms, and 1500 is what counts from
        // m_ready on.
        QCOMPARE(player.getDuration(), 1500); // the medium's length replaces the spot's
        player.play();
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));
        QSignalSpy done(&player, &PlayerController::playDoneSignal);
        player.stopPlayback();
        // Counted without waiting: stopPlayback() has to emit the signal before it returns, and
        // just once.
        QCOMPARE(done.count(), 1);
    }

    // The same loadFinished(false) that reports a failed load must be reported as failed playback
    // once the player is playing.
    void failuresNameTheirPhase()
    {
        AVPlayerController player(0, 0, 100, 100);
        FakeContentItem item(m_engine, &player);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        const Loaded loaded = spotOf(QStringLiteral("clip.mp4"), 1, 30);
        player.load(loaded.spot, loaded.block);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
        player.play();
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Error in player #\\d+: Video playback of '.*clip.mp4' failed in player \\d+$")));
        // Called by the test in place of the item, whose own load has already succeeded.
        player.loadFinished(false);
    }

    // The play time first counts from play(), and starts again when the item reports that playback
    // has really begun.
    void playbackStartRestartsThePlayTime()
    {
        AVPlayerController player(0, 0, 100, 100);
        FakeContentItem item(m_engine, &player);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        const Loaded loaded = spotOf(QStringLiteral("clip.mp4"), 1, 30);
        player.load(loaded.spot, loaded.block);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
        player.play();
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));
        // Lets at least 200 ms pass, so that a value below 200 afterwards can only come from a
        // restart.
        QTRY_VERIFY(player.playtime() >= 200);
        player.qmlPlaybackStarted();
        QVERIFY(player.playtime() < 200);
    }

private:
    // One engine serves all tests. As a member it outlives the items that each test creates with
    // it.
    QQmlEngine m_engine;
};

OV_TEST_MAIN(TestAVPlayerController)
#include "tst_avplayercontroller.moc"
