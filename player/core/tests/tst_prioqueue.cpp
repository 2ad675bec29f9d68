/*
 * Checks how a PrioQueue picks the spots of a loop from its blocks and how Block and SpotInstance
 * decide whether they may play. Blocks are described as BlockSpec values, read into real Block
 * objects and added to a queue. prepareLoop() then fills the loop queue, and the take methods
 * empty it, dropping whatever may not play at that moment. Which spots come next depends on the
 * cycle recorded over earlier loops, unless a reset is asked for. Media files on disk and live tag
 * values are shared between tests, so the tests set them up themselves.
 */
#include "corefixture.h"
#include "player/core/prioqueue.h"
#include "playlist/livetag.h"
#include "testsupport/testmain.h"

#include <QLoggingCategory>

using namespace corefixture;
using ov::psdata::Block;
using ov::psdata::ContentClass;
using ov::psdata::SpotInstance;
using ov::psdata::SyncTag;

namespace {

// The spot names of one loop: prepare it, then take until the queue is dry.
QString playLoop(PrioQueue &queue, int loop = 0, bool reset = false, const SpotInstance &marker = SpotInstance(),
                 int maxCount = 0)
{
    // Only the loop number, the reset, the marker and the limit vary; the other arguments stay
    // fixed so that they cannot influence the choice. A null marker means that the loop starts
    // without one.
    queue.prepareLoop(loop, 0, QString(), 0, false, reset, marker, maxCount, -1);
    QStringList names;
    for (SpotInstance spot = queue.takeNextSpot(loop, QString(), false); !spot.isNull();
         spot = queue.takeNextSpot(loop, QString(), false))
        names.append(QString::number(spot.spotInstanceId()));
    return names.join(QLatin1Char(' '));
}

// Lists what waits in the loop queue without taking it. Unlike playLoop(), it also shows spots
// that would be skipped as not playable when taken.
QString queued(const PrioQueue &queue)
{
    QStringList ids;
    for (const SpotInstance &spot : queue.loopQueue())
        ids.append(QString::number(spot.spotInstanceId()));
    return ids.join(QLatin1Char(' '));
}

QStringList mediaOf(const BlockSpec &block)
{
    QStringList names;
    for (const Instance &instance : block.instances) {
        for (const Spot &spot : instance.spots)
            names.append(spot.file);
    }
    return names;
}

// Creates the media of every spot first, so all of them can play until a test removes a file. No
// loop is prepared yet, which some tests rely on. The queue gets the block's own priority.
PrioQueue queueOf(const BlockSpec &blockDef)
{
    createMedia(mediaOf(blockDef));
    const Block block = readBlock(blockDef);
    if (!block.isValid())
        qFatal("test block is not valid");
    PrioQueue queue(block.getPriority());
    queue.addBlock(block);
    return queue;
}

} // namespace

class TestPrioQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void priorityKeyAndCreationLog_data();
    void priorityKeyAndCreationLog();
    void sequentialCycles_data();
    void sequentialCycles();
    void markerStartsTheLoop();
    void maxCountStopsLaterInstances();
    void randomSameSpotIdNeverStalls();
    void randomAvoidsRepeats();
    void takeSkipsAndConsumes();
    void takeByIdAndSyncTag();
    void stepBackAndLast();
    void rewindReplaysFromSpot();
    void containsLogs();
    void spotPlayability_data();
    void spotPlayability();
    void blockPlayability_data();
    void blockPlayability();
    void contentClasses_data();
    void contentClasses();
};

// QtTest calls this before each test function and each data row. The live tag values are global,
// so without this a value set by one test would decide playability in another.
void TestPrioQueue::init()
{
    ov::psdata::liveTagValues().clear();
}

void TestPrioQueue::priorityKeyAndCreationLog_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<double>("priority");
    QTest::addColumn<QString>("message");

    // The trigger kind shifts the priority of the same block: a loop trigger gives 3.0, an idle
    // event adds 0.3, and a start, start-stop or time event adds 0.5.
    QTest::newRow("loop") << loopTrigger() << 3.0 << "PrioQueue (3.00) created.";
    QTest::newRow("idle") << eventTrigger(QStringLiteral("IdleEvent"), parameter(QStringLiteral("IdleSeconds"),
                                                                               QStringLiteral("30")))
                          << 3.3 << "PrioQueue (3.30) created.";
    QTest::newRow("start") << eventTrigger(QStringLiteral("StartEvent"),
                                           parameter(QStringLiteral("Start"), QStringLiteral("go")))
                           << 3.5 << "PrioQueue (3.50) created.";
    QTest::newRow("start-stop") << eventTrigger(QStringLiteral("StartStopEvent"),
                                                parameter(QStringLiteral("StartLoop"), QStringLiteral("go")))
                                << 3.5 << "PrioQueue (3.50) created.";
    QTest::newRow("time") << eventTrigger(QStringLiteral("TimeEvent"),
                                          parameter(QStringLiteral("Time"), QStringLiteral("08:00:00")))
                          << 3.5 << "PrioQueue (3.50) created.";
}

void TestPrioQueue::priorityKeyAndCreationLog()
{
    QFETCH(QString, trigger);
    QFETCH(double, priority);
    QFETCH(QString, message);

    BlockSpec blockDef = simpleBlock(1, {1});
    blockDef.trigger = trigger;
    const Block block = readBlock(blockDef);
    QVERIFY(block.isValid());
    QCOMPARE(block.getPriority(), priority);
    // The constructor writes the message, so it has to be registered before the queue is made.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    PrioQueue queue(block.getPriority());
    QCOMPARE(queue.getPriority(), priority);
}

void TestPrioQueue::sequentialCycles_data()
{
    QTest::addColumn<int>("spotsToPlay");
    QTest::addColumn<QStringList>("loops");

    // The cycle runs on across loops: with two of three spots per loop, the second loop plays the
    // left-over 3 and starts again at 1.
    QTest::newRow("two-per-loop") << 2 << QStringList{QStringLiteral("1 2"), QStringLiteral("3 1"), QStringLiteral("2 3"), QStringLiteral("1 2")};
    // 0 sets no limit, so every loop plays the whole block.
    QTest::newRow("all-per-loop") << 0 << QStringList{QStringLiteral("1 2 3"), QStringLiteral("1 2 3"), QStringLiteral("1 2 3")};
    QTest::newRow("one-per-loop") << 1 << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")};
    // Asking for 5 of 3 spots does not repeat any within a loop.
    QTest::newRow("more-than-there-are") << 5 << QStringList{QStringLiteral("1 2 3"), QStringLiteral("1 2 3")};
}

void TestPrioQueue::sequentialCycles()
{
    QFETCH(int, spotsToPlay);
    QFETCH(QStringList, loops);

    BlockSpec blockDef = simpleBlock(1, {1, 2, 3});
    blockDef.spotsToPlay = spotsToPlay;
    PrioQueue queue = queueOf(blockDef);
    for (int i = 0; i < loops.size(); ++i)
        QCOMPARE(playLoop(queue, i % 6), loops.at(i));

    // A reset forgets the cycle: the next loop starts at the first spot.
    playLoop(queue);
    // The loop played just before moves the cycle on, so the reset has something to undo. With two
    // per loop it played "3 1", and without the reset "2 3" would follow instead of "1 2".
    QCOMPARE(playLoop(queue, 0, true), loops.first());
}

void TestPrioQueue::markerStartsTheLoop()
{
    // Three block instances: the first with spots 1 and 2, the second with 3, 4 and 5, the third
    // with 6.
    BlockSpec blockDef = simpleBlock(1, {1, 2});
    blockDef.instances.append(simpleBlock(1, {3, 4, 5}, 2).instances.first());
    blockDef.instances.append(simpleBlock(1, {6}, 3).instances.first());
    PrioQueue queue = queueOf(blockDef);
    // The marker comes from a second reading of the block, so the queue has to recognise it by its
    // contents, not as the same object.
    const SpotInstance marker = readBlock(blockDef).getBlockInstance(2).getSpotInstance(4);
    QVERIFY(!marker.isNull());

    // From the marker on; its own block instance's earlier spots and the
    // first block instance count as played.
    queue.prepareLoop(0, 0, QString(), 0, false, true, marker, 0, -1);
    QCOMPARE(queued(queue), QStringLiteral("4 5 6"));
    while (!queue.takeNextSpot(0, QString(), false).isNull()) {
    }
    // Their cycles then start again.
    QCOMPARE(playLoop(queue), QStringLiteral("1 2 3 4 5 6"));

    // maxCount counts only from the marker's block instance on.
    queue.prepareLoop(0, 0, QString(), 0, false, true, marker, 2, -1);
    // Spots 4 and 5 use up the limit of 2, so 6 from the third instance is left out. The skipped
    // spots 1 to 3 do not count.
    QCOMPARE(queued(queue), QStringLiteral("4 5"));
}

// With a limit of 1, the three spots of two block instances must still leave just one queued in
// each loop.
void TestPrioQueue::maxCountStopsLaterInstances()
{
    BlockSpec blockDef = simpleBlock(1, {1, 2});
    blockDef.instances.append(simpleBlock(1, {3}, 2).instances.first());
    PrioQueue queue = queueOf(blockDef);
    for (int loop = 0; loop < 4; ++loop) {
        queue.prepareLoop(loop, 0, QString(), 0, false, false, SpotInstance(), 1, -1);
        QCOMPARE(queue.loopQueue().size(), 1);
        // Takes the single queued spot, so each round starts with a drained queue.
        QVERIFY(!queue.takeNextSpot(loop, QString(), false).isNull());
    }
}

void TestPrioQueue::randomSameSpotIdNeverStalls()
{
    // Three spot instances of one spot: every loop plays all three.
    BlockSpec blockDef = simpleBlock(1, {1, 2, 3});
    blockDef.random = true;
    for (Spot &spot : blockDef.instances[0].spots) {
        spot.spotId = 7;
        spot.file = QStringLiteral("same.png");
    }
    // No order of these spots avoids a repeat, so the rule against repeats has to give way rather
    // than drop a spot or search forever. The instance ids stay different; only the spot id is the
    // same.
    PrioQueue queue = queueOf(blockDef);
    // The loop number stays between 0 and 5 while the queue goes through 30 rounds.
    for (int loop = 0; loop < 30; ++loop)
        QCOMPARE(playLoop(queue, loop % 6).split(QLatin1Char(' ')).size(), 3);
}

void TestPrioQueue::randomAvoidsRepeats()
{
    // Spots 1 and 2 are the same spot (id 7): the only order without the
    // spot twice in a row is 7 8 7, whatever the draw.
    BlockSpec twins = simpleBlock(1, {1, 2, 3});
    twins.random = true;
    twins.instances[0].spots[0].spotId = 7;
    twins.instances[0].spots[1].spotId = 7;
    twins.instances[0].spots[2].spotId = 8;
    PrioQueue twinQueue = queueOf(twins);
    for (int loop = 0; loop < 30; ++loop) {
        twinQueue.prepareLoop(0, 0, QString(), 0, false, false, SpotInstance(), 0, -1);
        QStringList ids;
        for (const SpotInstance &spot : twinQueue.loopQueue())
            ids.append(QString::number(spot.spotId()));
        // Each loop ends with spot 7 and the next begins with it. Avoiding a repeat inside the
        // loop therefore goes before avoiding one across the border between loops.
        QCOMPARE(ids.join(QLatin1Char(' ')), QStringLiteral("7 8 7"));
        // The queue is drained so that each round records its spots as taken before the next one
        // is drawn.
        while (!twinQueue.takeNextSpot(0, QString(), false).isNull()) {
        }
    }

    // The first spot of a loop is never the one taken last.
    BlockSpec blockDef = simpleBlock(2, {11, 12, 13});
    blockDef.random = true;
    PrioQueue queue = queueOf(blockDef);
    QString previousLast;
    // A plain shuffle of three spots would repeat across the border about once in three loops, so
    // 60 loops make an accidental pass practically impossible.
    for (int loop = 0; loop < 60; ++loop) {
        // No reset is asked for, because the queue has to remember the last spot taken from one
        // loop to the next.
        const QStringList ids = playLoop(queue).split(QLatin1Char(' '));
        QCOMPARE(ids.size(), 3);
        QVERIFY2(ids.first() != previousLast, qPrintable(QStringLiteral("loop %1 repeats %2").arg(loop).arg(previousLast)));
        previousLast = ids.last();
    }
}

void TestPrioQueue::takeSkipsAndConsumes()
{
    BlockSpec blockDef = simpleBlock(1, {1, 2, 3, 4});
    // The loops value is a bit mask with one bit per loop number: 2 has only bit 1 set.
    blockDef.instances[0].spots[1].loops = 2; // spot 2 only in loop 1
    PrioQueue queue = queueOf(blockDef);

    QCOMPARE(playLoop(queue, 0, true), QStringLiteral("1 3 4"));
    queue.prepareLoop(0, 0, QString(), 0, false, true, SpotInstance(), 0, -1);
    QCOMPARE(queue.takeNextSpot(0, QString(), true).spotInstanceId(), 1);
    // Spot 2 is in the queue although loop 0 is not allowed for it. Loops are checked when a spot
    // is taken, and the last argument switches that check off.
    QCOMPARE(queue.takeNextSpot(0, QString(), true).spotInstanceId(), 2);
    QCOMPARE(queue.takeNextSpot(1, QString(), false).spotInstanceId(), 3);

    // A name drops every spot before it; an unknown one empties the queue.
    queue.prepareLoop(0, 0, QString(), 0, false, true, SpotInstance(), 0, -1);
    // Spots 1 and 2 are dropped on the way to the named one, so only 4 remains.
    QCOMPARE(queue.takeNextSpot(0, QStringLiteral("spot3"), false).spotInstanceId(), 3);
    QCOMPARE(queued(queue), QStringLiteral("4"));
    QVERIFY(queue.takeNextSpot(0, QStringLiteral("nosuch"), false).isNull());
    // hasSpots(true) answers for the loop queue, which is now empty, while hasSpots(false) still
    // finds the spots of the block.
    QVERIFY(!queue.hasSpots(true));
    QVERIFY(queue.hasSpots(false));

    // Missing media: consumed without being returned.
    removeMedia(QStringLiteral("m1.png"));
    // Spot 1 fails for its file and spot 2 for its loop. The file is looked for when the spot is
    // taken, so removing it after the queue was built is enough.
    QCOMPARE(playLoop(queue, 0, true), QStringLiteral("3 4"));
}

void TestPrioQueue::takeByIdAndSyncTag()
{
    BlockSpec blockDef = simpleBlock(1, {1, 2, 3});
    // Only spot 3 carries a sync tag.
    blockDef.instances[0].spots[2].children = syncTagXml(QStringLiteral("room"), QStringLiteral("blue"));
    PrioQueue queue = queueOf(blockDef);
    SyncTag blue;
    blue.setKey(QStringLiteral("room"));
    blue.setValue(QStringLiteral("blue"));
    // Same key but another value, to show that both have to match.
    SyncTag red = blue;
    red.setValue(QStringLiteral("red"));

    QVERIFY(queue.containsSyncTag(blue, false));
    QVERIFY(!queue.containsSyncTag(red, false));
    // The find methods search the blocks, so they work here although no loop was prepared, and
    // they take nothing out.
    QCOMPARE(queue.findSpotBySyncTag(0, blue, false).spotInstanceId(), 3);
    QCOMPARE(queue.findSpotBySiid(0, 2, false).spotInstanceId(), 2);
    QVERIFY(queue.findSpotBySiid(0, 9, false).isNull());

    queue.prepareLoop(0, 0, QString(), 0, false, true, SpotInstance(), 0, -1);
    QCOMPARE(queue.takeNextSpotBySiid(0, 2, false).spotInstanceId(), 2);
    // Taking spot 2 has dropped spot 1 before it, as taking by name does.
    QCOMPARE(queued(queue), QStringLiteral("3"));
    QCOMPARE(queue.takeNextSpotBySyncTag(0, blue, false).spotInstanceId(), 3);
    queue.prepareLoop(0, 0, QString(), 0, false, true, SpotInstance(), 0, -1);
    // A tag that no spot carries uses up the whole loop queue, so the caller is left with nothing
    // to play in this loop.
    QVERIFY(queue.takeNextSpotBySyncTag(0, red, false).isNull());
    QVERIFY(!queue.hasSpots(true));
}

void TestPrioQueue::stepBackAndLast()
{
    BlockSpec blockDef = simpleBlock(1, {1, 2, 3});
    PrioQueue queue = queueOf(blockDef);
    const Block block = readBlock(blockDef);
    // These spots come from a separate reading of the block and are compared with those in the
    // queue by content.
    const SpotInstance first = block.getBlockInstance(1).getSpotInstance(1);
    const SpotInstance third = block.getBlockInstance(1).getSpotInstance(3);

    QVERIFY(queue.isFirstPlayableSpot(first, 0, false));
    QVERIFY(queue.isLastPlayableSpot(third, 0, false));
    QVERIFY(!queue.isLastPlayableSpot(first, 0, false));

    // From the third spot back: the second plays, the third is queued after.
    queue.prepareLoop(0, 0, QString(), 0, false, true, SpotInstance(), 0, -1);
    // All three are taken, so the queue is empty when the step back begins and has to be filled
    // again from the block.
    queue.takeNextSpot(0, QString(), false);
    queue.takeNextSpot(0, QString(), false);
    queue.takeNextSpot(0, QString(), false);
    // The spot stepped back from is put in the queue again, so it follows once spot 2 has played.
    QCOMPARE(queue.takePreviousSpot(0, third, false).spotInstanceId(), 2);
    QCOMPARE(queued(queue), QStringLiteral("3"));

    // Back from the first playable spot: nothing, everything queued.
    QVERIFY(queue.takePreviousSpot(0, first, false).isNull());
    QCOMPARE(queued(queue), QStringLiteral("1 2 3"));

    // Only the middle spot playable: it is the last one; what follows stays.
    removeMedia(QStringLiteral("m1.png"));
    removeMedia(QStringLiteral("m3.png"));
    // Searches the queue "1 2 3" left by the step above from its end. Spot 3 cannot play without
    // its file, so 2 is returned and 1 is dropped with it.
    QCOMPARE(queue.takeLastSpot(0, false).spotInstanceId(), 2);
    QCOMPARE(queued(queue), QStringLiteral("3"));
    // Only the unplayable spot 3 is left, so the result is null and the queue stays as it was.
    QVERIFY(queue.takeLastSpot(0, false).isNull());
    QCOMPARE(queued(queue), QStringLiteral("3"));
    // The recorded cycle holds all three: the next loop starts a new one.
    createMedia({QStringLiteral("m1.png"), QStringLiteral("m3.png")});
    // The left-over spot 3 does not carry over either: preparing a loop replaces the queue,
    // otherwise the result would be "3 1 2 3".
    QCOMPARE(playLoop(queue), QStringLiteral("1 2 3"));
}

// For a spot that was interrupted: everything from it onwards has to be queued again.
void TestPrioQueue::rewindReplaysFromSpot()
{
    PrioQueue queue = queueOf(simpleBlock(1, {1, 2, 3}));
    queue.prepareLoop(0, 0, QString(), 0, false, true, SpotInstance(), 0, -1);
    const SpotInstance interrupted = queue.takeNextSpot(0, QString(), false);
    queue.takeNextSpot(0, QString(), false);
    queue.rewindTo(interrupted);
    // Spots 1 and 2 were both taken. Both are put back in front of 3, not only the one rewound to.
    QCOMPARE(queued(queue), QStringLiteral("1 2 3"));
    QCOMPARE(queue.takeNextSpot(0, QString(), false).spotInstanceId(), 1);
}

void TestPrioQueue::containsLogs()
{
    PrioQueue queue = queueOf(simpleBlock(1, {7}));
    QTest::ignoreMessage(QtDebugMsg, "Searching for spot with siid '7' in prioqueue '3.000000' ...");
    QTest::ignoreMessage(QtDebugMsg, "Spot not found!");
    // With true only the loop queue is searched. It is empty because no loop was prepared, so the
    // spot is not found although the block contains it.
    QVERIFY(!queue.containsSiid(7, true));
    QTest::ignoreMessage(QtDebugMsg, "Searching for spot 'spot7' ...");
    QTest::ignoreMessage(QtDebugMsg, "Spot found!");
    // With false the blocks are searched, and the spot turns up there.
    QVERIFY(queue.containsSpotName(QStringLiteral("spot7"), false));
}

void TestPrioQueue::spotPlayability_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("children");
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("loop");
    QTest::addColumn<bool>("ignoreLoops");
    QTest::addColumn<bool>("playable");

    const QString liveTag = QStringLiteral("<LiveTags><LiveTag key=\"lang\"><v>de</v></LiveTag></LiveTags>");
    // The same tag with another value, which does not match the "de" that the test sets.
    QString otherTag = liveTag;
    otherTag.replace(QStringLiteral(">de<"), QStringLiteral(">fr<"));
    QTest::newRow("plain") << "" << "" << true << "" << 0 << false << true;
    QTest::newRow("own-name") << "" << "" << true << "spot1" << 0 << false << true;
    // A name narrows the choice to the spot of that name, so this otherwise playable spot is
    // refused.
    QTest::newRow("other-name") << "" << "" << true << "spot2" << 0 << false << false;
    QTest::newRow("media-missing") << "" << "" << false << "" << 0 << false << false;
    QTest::newRow("not-yet-valid") << "validFromDate=\"01.01.2999\"" << "" << true << "" << 0 << false << false;
    // The test allows loops 0 to 4, so loop 5 is the first one refused.
    QTest::newRow("loop-not-allowed") << "" << "" << true << "" << 5 << false << false;
    QTest::newRow("loop-ignored") << "" << "" << true << "" << 5 << true << true;
    QTest::newRow("live-tag-met") << "" << liveTag << true << "" << 0 << false << true;
    QTest::newRow("live-tag-unmet") << "" << otherTag << true
                                    << "" << 0 << false << false;
}

void TestPrioQueue::spotPlayability()
{
    QFETCH(QString, extra);
    QFETCH(QString, children);
    QFETCH(bool, media);
    QFETCH(QString, name);
    QFETCH(int, loop);
    QFETCH(bool, ignoreLoops);
    QFETCH(bool, playable);

    // Set again for each data row, since init() clears the values before each one. Rows without a
    // live tag are not affected by it.
    ov::psdata::liveTagValues().insert(QStringLiteral("lang"), {QStringLiteral("de")});
    Spot spot;
    spot.loops = 0x1f; // loops 0 to 4
    spot.file = QStringLiteral("p.png");
    spot.extra = extra;
    spot.children = children;
    // The file may be left over from an earlier row, which would make the row without media pass
    // for the wrong reason.
    removeMedia(spot.file);
    if (media)
        createMedia({spot.file});
    QDomDocument document;
    const SpotInstance instance = SpotInstance::fromXml(parse(document, spotXml(spot)), 1, 1, 0);
    QVERIFY(instance.isValid());
    QCOMPARE(instance.isPlayable(ignoreLoops, loop, name), playable);
}

void TestPrioQueue::blockPlayability_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<bool>("asOverlay");
    QTest::addColumn<int>("eventTime");
    QTest::addColumn<bool>("media");
    QTest::addColumn<bool>("skipSpotCheck");
    QTest::addColumn<bool>("playable");

    const QString loop = loopTrigger();
    const QString idle = eventTrigger(QStringLiteral("IdleEvent"), parameter(QStringLiteral("IdleSeconds"),
                                                                             QStringLiteral("30")));
    const QString start = eventTrigger(QStringLiteral("StartEvent"), parameter(QStringLiteral("Start"),
                                                                               QStringLiteral("Go")));
    const QString time = eventTrigger(QStringLiteral("TimeEvent"), parameter(QStringLiteral("Time"),
                                                                             QStringLiteral("08:00:00")));
    // The same start event as above, but marked to run as an overlay.
    const QString overlay = eventTrigger(QStringLiteral("StartEvent"),
                                         parameter(QStringLiteral("Start"), QStringLiteral("Go")),
                                         QStringLiteral("Continue"), QStringLiteral("AsOverlay"));
    // 08:00:00 as milliseconds since midnight: 8 * 3600 * 1000 = 28800000.
    const int eight = 8 * 3600 * 1000;

    QTest::newRow("loop") << loop << 0u << "" << qint64(0) << false << -1 << true << false << true;
    QTest::newRow("loop-media-missing") << loop << 0u << "" << qint64(0) << false << -1 << false << false << false;
    // With the spot check skipped, the block counts as playable although its only spot has no
    // file.
    QTest::newRow("loop-media-not-checked") << loop << 0u << "" << qint64(0) << false << -1 << false << true << true;
    // A mask of 0 excludes nothing. 3 has the lowest bit set and lets this block through; 2 lacks
    // that bit and shuts it out.
    QTest::newRow("mask-excludes") << loop << 2u << "" << qint64(0) << false << -1 << true << false << false;
    QTest::newRow("mask-includes") << loop << 3u << "" << qint64(0) << false << -1 << true << false << true;
    // The trigger asks for 30 seconds and the idle time is given in milliseconds, so 30000 is the
    // first value that is enough.
    QTest::newRow("idle-too-early") << idle << 0u << "" << qint64(29999) << false << -1 << true << false << false;
    QTest::newRow("idle-due") << idle << 0u << "" << qint64(30000) << false << -1 << true << false << true;
    QTest::newRow("start-value") << start << 0u << "Go" << qint64(0) << false << -1 << true << false << true;
    // The start value is compared with regard to case.
    QTest::newRow("start-other-case") << start << 0u << "go" << qint64(0) << false << -1 << true << false << false;
    // An event time of -1 means that no time is given, so a time event cannot be due.
    QTest::newRow("time-without-time") << time << 0u << "" << qint64(0) << false << -1 << true << false << false;
    // A time event stays due for 30 seconds, the last millisecond included: 28830000 is still in
    // time and 28830001 is too late.
    QTest::newRow("time-due") << time << 0u << "" << qint64(0) << false << eight + 30000 << true << false << true;
    QTest::newRow("time-past") << time << 0u << "" << qint64(0) << false << eight + 30001 << true << false << false;
    // Overlay blocks and standard event blocks exclude each other: each plays only when asked for
    // in its own mode.
    QTest::newRow("overlay-on-split") << overlay << 0u << "Go" << qint64(0) << false << -1 << true << false << false;
    QTest::newRow("overlay-on-overlay") << overlay << 0u << "Go" << qint64(0) << true << -1 << true << false << true;
    QTest::newRow("standard-on-overlay") << start << 0u << "Go" << qint64(0) << true << -1 << true << false << false;
}

void TestPrioQueue::blockPlayability()
{
    QFETCH(QString, trigger);
    QFETCH(uint, mask);
    QFETCH(QString, value);
    QFETCH(qint64, idleMs);
    QFETCH(bool, asOverlay);
    QFETCH(int, eventTime);
    QFETCH(bool, media);
    QFETCH(bool, skipSpotCheck);
    QFETCH(bool, playable);

    BlockSpec blockDef = simpleBlock(1, {1});
    blockDef.trigger = trigger;
    // Earlier tests and rows use the same file name, so it is removed first and created only if
    // the row wants it.
    removeMedia(QStringLiteral("m1.png"));
    if (media)
        createMedia({QStringLiteral("m1.png")});
    const Block block = readBlock(blockDef);
    QVERIFY(block.isValid());
    QCOMPARE(block.isPlayable(0, mask, value, idleMs, asOverlay, skipSpotCheck, eventTime), playable);

    PrioQueue queue(block.getPriority());
    queue.addBlock(block);
    // With a single block in the queue, its answer has to be the same as the block's own.
    QCOMPARE(queue.hasPlayableBlock(0, mask, value, idleMs, asOverlay, skipSpotCheck, eventTime), playable);
    // The search also records the block it found, and a search that finds nothing leaves no
    // current block.
    QCOMPARE(queue.currentBlock().isNull(), !playable);
}

void TestPrioQueue::contentClasses_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("contentClass");

    // For type 1 the file extension decides the class. In the rows with another type the type
    // decides, as with "live" or "page", which have no extension.
    QTest::newRow("image") << 1 << "a.jpg" << int(ContentClass::Image);
    QTest::newRow("pdf") << 1 << "a.pdf" << int(ContentClass::Pdf);
    QTest::newRow("flash") << 1 << "a.swf" << int(ContentClass::Flash);
    QTest::newRow("video") << 1 << "a.mp4" << int(ContentClass::Video);
    QTest::newRow("stream-is-video") << 14 << "live" << int(ContentClass::Video);
    QTest::newRow("url-is-web") << 10 << "page" << int(ContentClass::Web);
    QTest::newRow("website-is-web") << 17 << "site.xml" << int(ContentClass::Web);
    QTest::newRow("trigger") << 5 << "next" << int(ContentClass::Trigger);
    QTest::newRow("audio") << 13 << "a.mp3" << int(ContentClass::Audio);
    QTest::newRow("qml") << 24 << "a.qml" << int(ContentClass::Qml);
    // An unknown extension belongs to no class. The -1 matches none of the values the test goes
    // through.
    QTest::newRow("unknown-file") << 1 << "a.txt" << -1;
}

void TestPrioQueue::contentClasses()
{
    QFETCH(int, type);
    QFETCH(QString, file);
    QFETCH(int, contentClass);

    BlockSpec blockDef = simpleBlock(1, {1});
    blockDef.instances[0].spots[0].type = type;
    blockDef.instances[0].spots[0].file = file;
    // No media file is created for these names, so the class comes from type and name alone.
    const Block block = readBlock(blockDef);
    const SpotInstance spot = block.getBlockInstance(1).getSpotInstance(1);
    QVERIFY(!spot.isNull());
    // Each class is tried, not only the expected one, so a spot that answers to two classes fails
    // as well. Block instance and block have to agree with their single spot.
    for (int c = 0; c <= 7; ++c) {
        const bool expected = c == contentClass;
        QCOMPARE(spot.isContent(ContentClass(c)), expected);
        QCOMPARE(block.getBlockInstance(1).containsContent(ContentClass(c)), expected);
        QCOMPARE(block.containsContent(ContentClass(c)), expected);
    }
    // A value past the last class is answered with false.
    QVERIFY(!spot.isContent(ContentClass(8)));
}

OV_TEST_MAIN(TestPrioQueue)
#include "tst_prioqueue.moc"
