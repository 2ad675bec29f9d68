#include "content/flashplayercontroller.h"
#include "player/core/audiosplit.h"
#include "player/core/avplayercontroller.h"
#include "player/core/overlay.h"
#include "player/core/playerfactory.h"
#include "player/core/split.h"
#include "player/core/statsdbwriter.h"
#include "settings/config.h"
#include "splitharness.h"
#include "stores/anmwriter.h"
#include "testsupport/guitestmain.h"
#include "threadlog.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>

using namespace corefixture;
using ov::psdata::SpotInstance;

namespace {

QStringList namesOf(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &arguments : spy)
        names.append(arguments.at(0).value<SpotInstance>().spotName());
    return names;
}

BlockSpec imageBlock(int id, const QList<int> &siids, int seconds, int loops = 63)
{
    BlockSpec block = simpleBlock(id, siids);
    for (Spot &spot : block.instances[0].spots) {
        spot.duration = seconds;
        spot.loops = loops;
    }
    return block;
}

QStringList filesOf(const BlockSpec &block)
{
    QStringList files;
    for (const Spot &spot : block.instances[0].spots)
        files.append(spot.file);
    return files;
}

// The split's error reports for the spot.
int errorReports(const QSignalSpy &reports, int spotId)
{
    int count = 0;
    for (const QList<QVariant> &arguments : reports) {
        const AnmMessage message = arguments.at(0).value<AnmMessage>();
        if (message.eventParameter() == QString::number(spotId) && !message.isHandled())
            ++count;
    }
    return count;
}

// The audio/video and web controllers of the content layer, as the program
// registers them, for as long as the guard lives.
auto withMediaAndWebPlayers()
{
    PlayerFactory::setCreator(PlayerController::AVPlayer,
                              [](int x, int y, int w, int h) { return new AVPlayerController(x, y, w, h); });
    PlayerFactory::setCreator(PlayerController::WebPlayer,
                              [](int x, int y, int w, int h) { return new FlashPlayerController(x, y, w, h); });
    return qScopeGuard([] {
        PlayerFactory::setCreator(PlayerController::AVPlayer, {});
        PlayerFactory::setCreator(PlayerController::WebPlayer, {});
    });
}

// A spot that cannot play here: a video no backend can decode, a page whose
// server does not answer (both fail as they load), a URL spot without an
// address.
Spot failingSpot(const QString &kind, int id)
{
    if (kind == QLatin1String("video")) {
        const Spot video = makeSpot(id, 1, QStringLiteral("m%1.mkv").arg(id), 2);
        createMedia({video.file}, QByteArray(200 * 1024, '\x5a'));
        return video;
    }
    Spot page = makeSpot(id, 10, QStringLiteral("%1_page.url").arg(id), 2);
    createMedia({page.file});
    if (kind == QLatin1String("unreachable")) {
        page.typeData1 = QStringLiteral("http://127.0.0.1:9/");
        page.preloadable = true;
    }
    return page;
}

// The times, by the clock, at which none of the split's players showed
// anything once one had: the split's background on screen.
class DarkTimes
{
public:
    DarkTimes(const AbstractSplit &split, const QElapsedTimer &clock)
    {
        for (PlayerController *player : split.players()) {
            QObject::connect(player, &PlayerController::visibleChanged, &m_context, [this, &clock](bool visible) {
                m_shown += visible ? 1 : -1;
                m_everShown = m_everShown || visible;
                if (m_everShown && m_shown == 0)
                    m_times.append(QString::number(clock.elapsed()));
            });
        }
    }
    bool isEmpty() const { return m_times.isEmpty(); }
    QByteArray text() const { return m_times.join(QLatin1Char(' ')).toLatin1(); }

private:
    QObject m_context;
    int m_shown = 0;
    bool m_everShown = false;
    QStringList m_times;
};

int anmRows(const QString &values)
{
    QSqlQuery query(AnmWriter::instance()->database());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM notification WHERE eventValues = ?"));
    query.addBindValue(values);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

} // namespace

class TestSplit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queuesByPriority();
    void imageSpotsAlternatePlayers();
    void loopsWithoutAPlay_data();
    void loopsWithoutAPlay();
    void missingMediaIsReportedAndStored();
    void spotNoPlayerCanPlayIsLeftOut();
    void splitOfUnplayableSpotsRests();
    void failedSpotRests_data();
    void failedSpotRests();
    void failedSpotPlaysOnceDownloadedAgain();
    void nextSpotLoadingLate_data();
    void nextSpotLoadingLate();
    void audioSplitIgnoresPictures();
    void overlayPausesBackground_data();
    void overlayPausesBackground();
    void emptySplitPlaysNothing();

private:
    QQmlEngine m_engine;
};

void TestSplit::initTestCase()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
}

void TestSplit::queuesByPriority()
{
    // Same priority shares a queue; idle (3.3) and events (3.5) rank above.
    BlockSpec loop = imageBlock(1, {1}, 5);
    BlockSpec loopToo = imageBlock(2, {2}, 5);
    BlockSpec idle = imageBlock(3, {3}, 5);
    idle.trigger = eventTrigger(QStringLiteral("IdleEvent"), parameter(QStringLiteral("IdleSeconds"), QStringLiteral("30")));
    BlockSpec start = imageBlock(4, {4}, 5);
    start.trigger = eventTrigger(QStringLiteral("StartEvent"), parameter(QStringLiteral("Start"), QStringLiteral("go")));
    BlockSpec high = imageBlock(5, {5}, 5);
    high.priority = 4;
    Split split(readSchema({loop, idle, loopToo, start, high}), QRect(0, 0, 320, 180), 0, nullptr);
    QList<double> priorities;
    for (const PrioQueue *queue : split.queues())
        priorities.append(queue->getPriority());
    QCOMPARE(priorities, (QList<double>{4.0, 3.5, 3.3, 3.0}));
    QCOMPARE(split.queues().last()->getBlocks().size(), 2);
    QCOMPARE(split.spotCount(), 5);
    QVERIFY(split.isVisible());
}

void TestSplit::imageSpotsAlternatePlayers()
{
    const BlockSpec block = imageBlock(1, {1, 2}, 5);
    SplitHarness::writeImages(filesOf(block));
    ThreadLog log;
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    QCOMPARE(split.players().size(), 2);
    QSignalSpy starts(&split, &AbstractSplit::spotStart);
    QSignalSpy ends(&split, &AbstractSplit::spotEnd);
    harness.start();
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 3, 20000);
    harness.stop();
    QCOMPARE(namesOf(starts).mid(0, 3), (QStringList{QStringLiteral("spot1"), QStringLiteral("spot2"),
                                                      QStringLiteral("spot1")}));
    QCOMPARE(namesOf(ends).mid(0, 2), (QStringList{QStringLiteral("spot1"), QStringLiteral("spot2")}));

    const QRegularExpression handoff(QStringLiteral("^Handing off current player from (-?\\d+) to (\\d+)$"));
    QList<QPair<int, int>> handoffs;
    for (const QString &text : log.texts()) {
        const QRegularExpressionMatch match = handoff.match(text);
        if (match.hasMatch())
            handoffs.append({match.captured(1).toInt(), match.captured(2).toInt()});
    }
    QVERIFY2(handoffs.size() >= 3, qPrintable(QString::number(handoffs.size())));
    const int first = split.players().at(0)->getPlayerId();
    const int second = split.players().at(1)->getPlayerId();
    QCOMPARE(handoffs.at(0), qMakePair(-1, first));
    QCOMPARE(handoffs.at(1), qMakePair(first, second));
    QCOMPARE(handoffs.at(2), qMakePair(second, first));
}

void TestSplit::loopsWithoutAPlay_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("warned");

    QTest::newRow("one-second-plays") << 1 << true;
    QTest::newRow("a-three-second-play") << 3 << false;
}

void TestSplit::loopsWithoutAPlay()
{
    QFETCH(int, seconds);
    QFETCH(bool, warned);

    // Two spots, allowed only in loop 0: the other five loops pass at once
    // while the second one plays. A loop counts as played when a spot of at
    // least 3000 ms is switched away from.
    BlockSpec block = imageBlock(1, {10 + seconds, 20 + seconds}, 1, 1);
    block.instances[0].spots[0].duration = seconds;
    SplitHarness::writeImages(filesOf(block));
    ThreadLog log;
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    QSignalSpy starts(&split, &AbstractSplit::spotStart);
    harness.start();
    // The third play begins after a full round of six loops.
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 3, 20000);
    harness.stop();
    QCOMPARE(log.count(QStringLiteral("No content could be played in split 0.")) > 0, warned);
    QVERIFY(log.count(QStringLiteral("No content has been played in loop 1.")) > 0);
}

void TestSplit::missingMediaIsReportedAndStored()
{
    const BlockSpec block = imageBlock(1, {21, 22}, 5);
    SplitHarness::writeImages(filesOf(block));
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    const SpotInstance spot = split.queues().first()->findSpotBySiid(0, 22, false);
    QVERIFY(!spot.isNull());
    removeMedia(QStringLiteral("m22.png"));
    QTest::ignoreMessage(QtCriticalMsg, "Cannot load spot22 spot, data is not available!");
    QVERIFY(!split.loadSpot(spot));
    QVERIFY(!split.nextPlayer());
    QTRY_COMPARE(anmRows(QStringLiteral("FileName=m22.png")), 1);

    // No player takes a PDF in a split that holds only images.
    BlockSpec pdf = imageBlock(2, {23}, 5);
    pdf.instances[0].spots[0].file = QStringLiteral("doc.pdf");
    createMedia({QStringLiteral("doc.pdf")});
    const SpotInstance document = readBlock(pdf).getBlockInstance(1).getSpotInstance(23);
    QTest::ignoreMessage(QtCriticalMsg, "Cannot load spot23 spot, no valid player found!");
    QVERIFY(!split.loadSpot(document));
    QTRY_COMPARE(anmRows(QStringLiteral("FileName=doc.pdf")), 1);
}

// A video without a media backend: the split has no player for it at all.
// It is reported once and left out, as a spot whose files are missing, and
// the pictures around it play on, loop after loop.
void TestSplit::spotNoPlayerCanPlayIsLeftOut()
{
    BlockSpec block = imageBlock(1, {51, 52, 53}, 1);
    block.instances[0].spots[1].file = QStringLiteral("m52.webm");
    SplitHarness::writeImages({QStringLiteral("m51.png"), QStringLiteral("m53.png")});
    createMedia({QStringLiteral("m52.webm")});
    ThreadLog log;
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    QSignalSpy reports(&split, &AbstractSplit::writeAnmMessage);
    QSignalSpy starts(&split, &AbstractSplit::spotStart);
    harness.start();
    // Three rounds of the block.
    QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 6, 30000);
    harness.stop();
    const QStringList pictures{QStringLiteral("spot51"), QStringLiteral("spot53")};
    QCOMPARE(namesOf(starts).mid(0, 6), pictures + pictures + pictures);
    QCOMPARE(log.count(QStringLiteral("Cannot load spot52 spot, no valid player found!")), 1);
    QCOMPARE(reports.count(), 1);
    const AnmMessage report = reports.first().at(0).value<AnmMessage>();
    QCOMPARE(report.eventParameter(), QStringLiteral("52"));
    QVERIFY(!report.isHandled());
    // Nor does a goto by its name find it.
    QVERIFY(split.queues().first()->findSpotInPlayableBlocks(0, 1, QString(), 0, false, QStringLiteral("spot52"),
                                                              true, -1)
                .isNull());
}

// A split whose only spot can never play: after its one report the tick
// finds nothing to play and does nothing, instead of taking the spot again
// and failing it every other tick.
void TestSplit::splitOfUnplayableSpotsRests()
{
    BlockSpec block = imageBlock(1, {61}, 5);
    block.instances[0].spots[0].file = QStringLiteral("m61.webm");
    createMedia({QStringLiteral("m61.webm")});
    ThreadLog log;
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    QVERIFY(split.players().isEmpty());
    QSignalSpy reports(&split, &AbstractSplit::writeAnmMessage);
    QSignalSpy loops(&split, &AbstractSplit::currentLoopChanged);
    for (int tick = 0; tick < 5; ++tick)
        split.doLoop();
    QCOMPARE(reports.count(), 1);
    // The report is stored on the writer's thread, which logs it.
    QTRY_COMPARE(log.count(QStringLiteral("Writing ANM (0,0,61)")), 1);
    log.clear();
    loops.clear();
    // A minute of ticks.
    for (int tick = 0; tick < 600; ++tick)
        split.doLoop();
    QCOMPARE(reports.count(), 1);
    QCOMPARE(loops.count(), 0);
    QVERIFY2(log.texts().size() <= 2, qPrintable(log.texts().join(QLatin1Char('\n'))));
}

void TestSplit::failedSpotRests_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<int>("spotId");

    int id = 70;
    for (const char *kind : {"video", "unreachable", "no-address"}) {
        QTest::addRow("%s-alone", kind) << QString::fromLatin1(kind) << false << ++id;
        QTest::addRow("%s-beside-a-picture", kind) << QString::fromLatin1(kind) << true << ++id;
    }
}

// A spot that fails is tried again only after a rest, a second at first and
// longer after every further failure, and reported once. A split holding
// nothing else does nothing while it rests; a picture beside it plays on,
// for its full time, and never leaves the screen dark.
void TestSplit::failedSpotRests()
{
    QFETCH(QString, kind);
    QFETCH(bool, withPicture);
    QFETCH(int, spotId);

    const auto players = withMediaAndWebPlayers();
    QList<Spot> spots{failingSpot(kind, spotId)};
    if (withPicture) {
        const Spot picture = makeSpot(spotId + 100, 1, QStringLiteral("m%1.png").arg(spotId + 100), 1);
        SplitHarness::writeImages({picture.file});
        spots.prepend(picture);
    }
    BlockSpec block;
    block.instances.append({1, spots});

    ThreadLog log;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> tries;
    QList<qint64> failures;
    QList<qint64> busyTicks;
    QList<qint64> pictureStarts;
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.failLoadsOf(PlayerController::AVPlayer);
    harness.failLoadsOf(PlayerController::WebPlayer);
    harness.add(split);
    for (PlayerController *player : split.players()) {
        connect(player, &PlayerController::loadSignal, this, [&, player] {
            if (player->getCurrentSpot().spotId() == spotId)
                tries.append(clock.elapsed());
        });
        connect(player, &PlayerController::anmForSpotOccured, this, [&](bool error, const SpotInstance &spot) {
            if (error && spot.spotId() == spotId)
                failures.append(clock.elapsed());
        });
    }
    const DarkTimes dark(split, clock);
    connect(&split, &AbstractSplit::doLoopDone, this, [&] { busyTicks.append(clock.elapsed()); });
    QStringList otherStarts;
    connect(&split, &AbstractSplit::spotStart, this, [&](const SpotInstance &spot) {
        if (spot.spotId() == spotId + 100)
            pictureStarts.append(clock.elapsed());
        else
            otherStarts.append(spot.spotName());
    });
    QSignalSpy reports(&split, &AbstractSplit::writeAnmMessage);
    harness.start();
    QTRY_VERIFY_WITH_TIMEOUT(failures.size() >= 3, 30000);
    harness.stop();

    const auto times = [](const QList<qint64> &list) {
        QStringList texts;
        for (const qint64 time : list)
            texts << QString::number(time);
        return texts.join(QLatin1Char(' ')).toLatin1();
    };
    QCOMPARE(errorReports(reports, spotId), 1);
    QVERIFY2(tries.size() >= 3, times(tries).constData());
    // The rests: a second, then two. A rest starts where the split notes the
    // failure, in its own slot of the failure's signal, which runs before
    // the one stamping it here (milliseconds later in a loaded run): what is
    // known to lie before that start is the try itself.
    QVERIFY2(tries.at(1) - tries.at(0) >= 1000, times(tries + failures).constData());
    QVERIFY2(tries.at(2) - tries.at(1) >= 2000, times(tries + failures).constData());
    if (!withPicture) {
        // Nothing happens in the split while its spot rests (the tick in
        // which the spot failed aside).
        for (int i = 0; i < 2; ++i) {
            const qint64 restEnd = tries.at(i) + (i == 0 ? 1000 : 2000);
            for (const qint64 tick : qAsConst(busyTicks))
                QVERIFY2(tick < failures.at(i) + 50 || tick >= restEnd,
                         qPrintable(QStringLiteral("work at %1 ms, failures at %2")
                                        .arg(tick)
                                        .arg(QString::fromLatin1(times(failures)))));
        }
        return;
    }
    QVERIFY2(otherStarts.isEmpty(), qPrintable(otherStarts.join(QLatin1Char(' '))));
    QVERIFY2(pictureStarts.size() >= 3, times(pictureStarts).constData());
    for (int i = 1; i < pictureStarts.size(); ++i)
        QVERIFY2(pictureStarts.at(i) - pictureStarts.at(i - 1) >= 1000, times(pictureStarts).constData());
    QVERIFY2(dark.isEmpty(), dark.text().constData());
}

// A video that could not be decoded plays as soon as a new download of it
// is there, not only when its rest is over.
void TestSplit::failedSpotPlaysOnceDownloadedAgain()
{
    const auto players = withMediaAndWebPlayers();
    const Spot video = failingSpot(QStringLiteral("video"), 81);
    BlockSpec block;
    block.instances.append({1, {video}});
    ThreadLog log;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> failures;
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.failLoadsOf(PlayerController::AVPlayer);
    harness.add(split);
    for (PlayerController *player : split.players()) {
        connect(player, &PlayerController::anmForSpotOccured, this, [&](bool error, const SpotInstance &) {
            if (error)
                failures.append(clock.elapsed());
        });
    }
    QSignalSpy starts(&split, &AbstractSplit::spotStart);
    QSignalSpy reports(&split, &AbstractSplit::writeAnmMessage);
    harness.start();
    // Its third rest lasts four seconds.
    QTRY_VERIFY_WITH_TIMEOUT(failures.size() >= 3, 20000);
    createMedia({video.file}, QByteArray(300 * 1024, '\x33'));
    harness.failLoadsOf(PlayerController::AVPlayer, false);
    QTRY_VERIFY_WITH_TIMEOUT(!starts.isEmpty(), 10000);
    QVERIFY2(clock.elapsed() - failures.last() < 4000, qPrintable(QString::number(clock.elapsed() - failures.last())));
    harness.stop();
    QCOMPARE(errorReports(reports, 81), 1);
}

void TestSplit::nextSpotLoadingLate_data()
{
    QTest::addColumn<int>("loadMs");
    QTest::addColumn<bool>("pagePlays");
    QTest::newRow("ready after the picture's time") << 2500 << true;
    QTest::newRow("never ready") << 600000 << false;
}

// A page loaded ahead that is not ready when the picture before it is over:
// the picture stays on screen until the page is ready, within the page's
// own load time-out; past that, until the next picture is. The split's
// background never shows.
void TestSplit::nextSpotLoadingLate()
{
    QFETCH(int, loadMs);
    QFETCH(bool, pagePlays);
    const auto players = withMediaAndWebPlayers();
    const Spot picture = makeSpot(91, 1, QStringLiteral("m91.png"), 1);
    SplitHarness::writeImages({picture.file});
    Spot page = makeSpot(92, 10, QStringLiteral("92_page.url"), 2);
    page.typeData1 = QStringLiteral("http://127.0.0.1:9/");
    page.preloadable = true;
    createMedia({page.file});
    BlockSpec block;
    block.instances.append({1, {picture, page}});

    ThreadLog log;
    QElapsedTimer clock;
    clock.start();
    qint64 pageLoaded = -1;
    qint64 pageFailed = -1;
    QStringList starts;
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.delayLoadsOf(PlayerController::WebPlayer, loadMs);
    harness.add(split);
    for (PlayerController *player : split.players()) {
        connect(player, &PlayerController::loadSignal, this, [&, player] {
            if (player->getCurrentSpot().spotId() == 92 && pageLoaded < 0)
                pageLoaded = clock.elapsed();
        });
        connect(player, &PlayerController::anmForSpotOccured, this, [&](bool error, const SpotInstance &spot) {
            if (error && spot.spotId() == 92 && pageFailed < 0)
                pageFailed = clock.elapsed();
        });
    }
    const DarkTimes dark(split, clock);
    connect(&split, &AbstractSplit::spotStart, this,
            [&](const SpotInstance &spot) { starts.append(spot.spotName()); });
    harness.start();
    if (pagePlays) {
        QTRY_VERIFY_WITH_TIMEOUT(starts.contains(QStringLiteral("spot92")), 15000);
        QCOMPARE(starts.indexOf(QStringLiteral("spot92")), 1);
        QCOMPARE(pageFailed, -1);
    } else {
        // The picture again, after the page's time-out.
        QTRY_VERIFY_WITH_TIMEOUT(pageFailed >= 0 && starts.size() >= 2, 20000);
        QCOMPARE(starts.mid(0, 2), (QStringList{QStringLiteral("spot91"), QStringLiteral("spot91")}));
        QVERIFY2(pageFailed - pageLoaded >= 7000, qPrintable(QString::number(pageFailed - pageLoaded)));
    }
    harness.stop();
    QVERIFY2(dark.isEmpty(), dark.text().constData());
}

void TestSplit::audioSplitIgnoresPictures()
{
    const BlockSpec block = imageBlock(1, {31, 32}, 5);
    SplitHarness::writeImages(filesOf(block));
    ThreadLog log;
    AudioSplit split(readSchema({block}), 9, nullptr);
    QCOMPARE(log.count(QStringLiteral("Cannot add image content to audio split, spots will be ignored!")), 1);
    SplitHarness harness(m_engine);
    harness.add(split);
    // Only audio/video players are made for an audio split; without a media
    // backend there are none, and nothing is loaded.
    for (const PlayerController *player : split.players())
        QVERIFY(player->getPlayerType() != PlayerController::ImagePlayer);
    for (int tick = 0; tick < 20; ++tick)
        split.doLoop();
    QVERIFY(!split.nextPlayer());
    QVERIFY(!split.currentPlayer());
    QVERIFY(log.count(QStringLiteral("No content could be played in split 9.")) > 0);

    // Faded out, it pauses once the fade is over; fading in resumes at once.
    QSignalSpy fadeOut(&split, &AbstractSplit::startFadeOut);
    split.fadeOut();
    split.fadeOut();
    QCOMPARE(fadeOut.count(), 1);
    QVERIFY(!split.isPaused());
    split.animationDone();
    QVERIFY(split.isPaused());
    QSignalSpy fadeIn(&split, &AbstractSplit::startFadeIn);
    split.fadeIn();
    QCOMPARE(fadeIn.count(), 1);
    QVERIFY(!split.isPaused());
}

void TestSplit::overlayPausesBackground_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("otherPaused");

    QTest::newRow("screen") << "Screen" << true;
    QTest::newRow("playlist") << "Playlist" << false;
}

void TestSplit::overlayPausesBackground()
{
    QFETCH(QString, target);
    QFETCH(bool, otherPaused);

    const BlockSpec first = imageBlock(1, {41}, 30);
    const BlockSpec second = imageBlock(2, {42}, 30);
    BlockSpec event = imageBlock(3, {43}, 30);
    event.trigger = eventTrigger(QStringLiteral("StartEvent"), parameter(QStringLiteral("Start"), QStringLiteral("go")),
                                 QStringLiteral("Continue"), QStringLiteral("AsOverlay"), QStringLiteral("Pause"),
                                 target);
    SplitHarness::writeImages(filesOf(first) + filesOf(second) + filesOf(event));
    Overlay overlay(1, nullptr);
    Split a(readSchema({first, event}), QRect(0, 0, 320, 180), 0, nullptr);
    Split b(readSchema({second}), QRect(320, 0, 320, 180), 1, nullptr);
    a.setOverlay(&overlay);
    b.setOverlay(&overlay);
    // The window worker's part: the overlay pauses and resumes the window.
    connect(&overlay, &AbstractSplit::windowPaused, this, [&a, &b](bool paused) {
        a.setPaused(paused);
        b.setPaused(paused);
    });
    SplitHarness harness(m_engine);
    harness.add(overlay);
    harness.add(a);
    harness.add(b);
    harness.start();
    QTRY_VERIFY(a.currentPlayerState() == PlayerController::m_playing
                && b.currentPlayerState() == PlayerController::m_playing);

    // The split hands its overlay event to the overlay.
    const ov::psdata::Block block = readBlock(event);
    overlay.clearUnderlyingSplits(true);
    overlay.addUnderlyingSplit(&a);
    overlay.doEvent(block);
    QTRY_VERIFY(a.isPaused());
    QTRY_VERIFY(overlay.isVisible());
    QCOMPARE(b.isPaused(), otherPaused);
    QCOMPARE(b.currentPlayerState(), int(otherPaused ? PlayerController::m_paused : PlayerController::m_playing));
    QCOMPARE(a.currentPlayerState(), int(PlayerController::m_paused));

    // Leaving the event releases what it paused.
    overlay.leaveEvent(8, true);
    QTRY_VERIFY(!a.isPaused() && !b.isPaused());
    harness.stop();
}

void TestSplit::emptySplitPlaysNothing()
{
    Split split(readSchema({}), QRect(0, 0, 320, 180), 0, nullptr);
    SplitHarness harness(m_engine);
    harness.add(split);
    QVERIFY(split.players().isEmpty());
    QVERIFY(split.isVisible());
    for (int tick = 0; tick < 5; ++tick)
        split.doLoop();
    QVERIFY(!split.currentPlayer());
    QCOMPARE(split.currentLoop(), 0);
}

OV_TEST_GUI_MAIN(TestSplit)
#include "tst_split.moc"
