/*
 * Builds the list of spots for one loop and hands them out one by one. addBlock fills the flat
 * list m_allSpots; prepareLoop then rebuilds m_loopQueue from the blocks, through
 * queueBlockInstance and, for random blocks, appendRandomly. The take methods move spots from the
 * queue into m_played, which the next prepareLoop reads to continue each block instance's cycle.
 * m_lastSpot carries the spot id taken last over to the next random draw. The takeNext methods and
 * takeLastSpot find nothing until the queue has been filled, while takePreviousSpot and rewindTo
 * refill it themselves from m_allSpots.
 */
#include "player/core/prioqueue.h"

#include <QRandomGenerator>
#include <QSet>

#include <functional>

Q_LOGGING_CATEGORY(lcPrioQueue, "playback.data.prioqueue")

using ov::psdata::Block;
using ov::psdata::BlockInstance;
using ov::psdata::SpotInstance;
using ov::psdata::SyncTag;

namespace {

int indexOfSame(const QList<SpotInstance> &list, const SpotInstance &spot)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).isSameInstance(spot))
            return i;
    }
    return -1;
}

bool containsSame(const QList<SpotInstance> &list, const SpotInstance &spot)
{
    return indexOfSame(list, spot) >= 0;
}

// Removes one entry at most and leaves the list alone when the spot is not in it.
void removeFirstSame(QList<SpotInstance> &list, const SpotInstance &spot)
{
    const int index = indexOfSame(list, spot);
    if (index >= 0)
        list.removeAt(index);
}

// What isSameInstance compares, as a set key: a loop checks each spot of a
// block instance against every spot played and queued, which one pass over
// a list each would make quadratic in the spots.
struct InstanceKey
{
    qint32 spotInstance;
    qint32 blockInstance;
    qint32 block;
    qint32 programSchema;
    explicit InstanceKey(const SpotInstance &spot)
        : spotInstance(spot.spotInstanceId())
        , blockInstance(spot.blockInstanceId())
        , block(spot.blockId())
        , programSchema(spot.programSchemaId())
    {
    }
    // Has to compare the same four ids that qHash mixes: equal keys must give equal hashes, or the
    // set would miss them.
    bool operator==(const InstanceKey &other) const
    {
        return spotInstance == other.spotInstance && blockInstance == other.blockInstance && block == other.block
            && programSchema == other.programSchema;
    }
};

// Packs two 32-bit ids into each 64-bit number: spot instance 5 and block instance 7 become
// 0x0000000500000007. The step through quint32 matters for negative ids, because -1 widened
// directly would set the upper half too and wipe out the other id.
uint qHash(const InstanceKey &key, uint seed = 0)
{
    return ::qHash(quint64(quint32(key.spotInstance)) << 32 | quint32(key.blockInstance), seed)
        ^ ::qHash(quint64(quint32(key.block)) << 32 | quint32(key.programSchema), seed);
}

QSet<InstanceKey> keysOf(const QList<SpotInstance> &first, const QList<SpotInstance> &second)
{
    QSet<InstanceKey> keys;
    // The sum is an upper limit; a spot found in both lists takes one entry.
    keys.reserve(first.size() + second.size());
    for (const SpotInstance &spot : first)
        keys.insert(InstanceKey(spot));
    for (const SpotInstance &spot : second)
        keys.insert(InstanceKey(spot));
    return keys;
}

// False for an empty list as well. appendRandomly relies on a true result to know that drawing
// again can end.
bool hasOtherSpotId(const QList<SpotInstance> &candidates, qint32 spotId)
{
    for (const SpotInstance &candidate : candidates) {
        if (candidate.spotId() != spotId)
            return true;
    }
    return false;
}

void logFound(bool found)
{
    if (found)
        qCDebug(lcPrioQueue, "Spot found!");
    else
        qCDebug(lcPrioQueue, "Spot not found!");
}

} // namespace

PrioQueue::PrioQueue(double priority) : m_priority(priority)
{
    qCDebug(lcPrioQueue, "PrioQueue (%.2f) created.", priority);
}

// Appends the spots of every block instance, active or not, so m_allSpots follows the order in
// which blocks were added. The methods that step backwards depend on that order.
void PrioQueue::addBlock(const Block &block)
{
    m_blocks.append(block);
    for (const BlockInstance &instance : block.blockInstances())
        m_allSpots.append(instance.spotInstances());
}

void PrioQueue::leaveOutSpot(qint32 spotId)
{
    m_leftOut.insert(spotId);
}

// The set lookup comes first, so a spot left out costs no check of its files.
bool PrioQueue::isPlayable(const SpotInstance &spot, bool ignoreLoops, int loop, const QString &name) const
{
    return !m_leftOut.contains(spot.spotId()) && spot.isPlayable(ignoreLoops, loop, name);
}

// With nothing left out, the block's own check is enough. Otherwise the block is asked for its
// other conditions only, and its spots are tested here: a block whose one playable spot has been
// left out is then not playable.
bool PrioQueue::isBlockPlayable(const Block &block, int loop, uint eventMask, const QString &eventValue, qint64 idleMs,
                                bool asOverlay, bool skipSpotCheck, int eventTime) const
{
    if (m_leftOut.isEmpty() || skipSpotCheck)
        return block.isPlayable(loop, eventMask, eventValue, idleMs, asOverlay, skipSpotCheck, eventTime);
    // The block's own spot check, without the spots left out.
    if (!block.isPlayable(loop, eventMask, eventValue, idleMs, asOverlay, true, eventTime))
        return false;
    for (const BlockInstance &instance : block.blockInstances()) {
        if (!instance.isActiveAt())
            continue;
        for (const SpotInstance &spot : instance.spotInstances()) {
            if (isPlayable(spot, false, loop, QString()))
                return true;
        }
    }
    return false;
}

bool PrioQueue::hasIdleEventBlock() const
{
    for (const Block &block : m_blocks) {
        if (block.trigger().type() == ov::psdata::Trigger::TriggerType::IdleEvent)
            return true;
    }
    return false;
}

bool PrioQueue::hasPlayableBlock(int loop, uint eventMask, const QString &eventValue, qint64 idleMs, bool asOverlay,
                                 bool skipSpotCheck, int eventTime)
{
    for (const Block &block : qAsConst(m_blocks)) {
        if (isBlockPlayable(block, loop, eventMask, eventValue, idleMs, asOverlay, skipSpotCheck, eventTime)) {
            m_currentBlock = block;
            return true;
        }
    }
    return false;
}

// Tests the cheap block id before looking into the block instance. The fallback may be a block
// that does not hold the spot, or a default-constructed one if hasPlayableBlock has not succeeded
// yet.
Block PrioQueue::getBlockOfSpot(const SpotInstance &spot) const
{
    for (const Block &block : m_blocks) {
        if (spot.blockId() == block.id()
            && !block.getCurrentBlockInstance().getSpotInstance(spot.spotInstanceId()).isNull())
            return block;
    }
    return m_currentBlock;
}

void PrioQueue::prepareLoop(int loop, uint eventMask, const QString &eventValue, qint64 idleMs, bool asOverlay,
                            bool reset, const SpotInstance &marker, int maxCount, int eventTime)
{
    if (reset) {
        m_played.clear();
        m_lastSpot.clear();
    }
    // Spots still queued from the last loop were never moved to m_played, so they remain
    // candidates of their cycle.
    m_loopQueue.clear();
    bool markerReached = false;
    for (const Block &block : qAsConst(m_blocks)) {
        // The spot check is skipped here because queueBlockInstance tests the queued spots itself.
        if (!block.isPlayable(loop, eventMask, eventValue, idleMs, asOverlay, true, eventTime))
            continue;
        for (const BlockInstance &instance : block.blockInstances()) {
            const bool markerInstance = !marker.isNull() && instance.id() == marker.blockInstanceId();
            if (markerInstance) {
                // Whatever was queued ahead of the marker has been passed over.
                m_played.clear();
                m_lastSpot.clear();
                for (const SpotInstance &queued : qAsConst(m_loopQueue)) {
                    m_played[queued.blockInstanceId()].append(queued);
                    // Later spots overwrite earlier ones, so the id of the last queued spot of
                    // each block instance remains.
                    m_lastSpot[queued.blockInstanceId()] = queued.spotId();
                }
                m_loopQueue.clear();
                markerReached = true;
            }
            // 0 means no limit. Spots ahead of the marker's block instance leave the queue once it
            // is reached, so they must not use up maxCount.
            const int limit = (!marker.isNull() && !markerReached) ? 0 : maxCount;
            queueBlockInstance(instance, block, 0, 0, markerInstance ? marker : SpotInstance(), limit);
            // Set only after queueing, because the random draw still needs the id from the
            // previous loop. From here on recordTaken writes the ids of this loop.
            m_lastSpot[instance.id()] = -1;
        }
    }
}

// Continues the cycle of one block instance and starts a new one when the old one cannot fill the
// loop. With spots A B C D in document order and three per loop, the first loop is A B C. The
// second finds only D left, clears the cycle and goes on behind D, which gives D A B.
void PrioQueue::queueBlockInstance(const BlockInstance &instance, const Block &block, int count, int start,
                                   const SpotInstance &marker, int maxCount)
{
    const qint32 id = instance.id();
    const QList<SpotInstance> &spots = instance.spotInstances();
    const int n = spots.size();

    // Candidates: the spots of this cycle not taken yet, from start on.
    QList<SpotInstance> candidates;
    bool markerFound = false;
    // The queue has to be included: when this method calls itself, m_played has just been cleared,
    // and only the queue keeps a spot from being added twice to one loop.
    QSet<InstanceKey> taken = keysOf(m_played[id], m_loopQueue);
    for (int i = 0; i < n; ++i) {
        // The modulo wraps around to the spots before start. An empty block instance does not
        // enter the loop, so there is no division by zero.
        const SpotInstance &spot = spots.at((start + i) % n);
        if (taken.contains(InstanceKey(spot)))
            continue;
        if (marker.isNull() || markerFound) {
            candidates.append(spot);
        } else if (spot.isSameInstance(marker)) {
            markerFound = true;
            candidates.append(spot);
        } else {
            // Spots ahead of the marker count as played. For A B C D with marker C, A and B go
            // into the cycle and C and D become candidates.
            m_played[id].append(spot);
            taken.insert(InstanceKey(spot));
            m_lastSpot[id] = spot.spotId();
        }
    }

    const int spotsToPlay = block.numberOfSpotsToPlay();
    // Captures count by reference, so the increments in appendRandomly are seen at the next test.
    // count belongs to this block instance, while maxCount is compared with the whole queue.
    const auto limitReached = [&] {
        return (spotsToPlay > 0 && count >= spotsToPlay) || (maxCount > 0 && m_loopQueue.size() >= maxCount);
    };
    int appended = 0;
    if (block.isRandom()) {
        appendRandomly(candidates, id, limitReached, count, appended);
    } else {
        for (const SpotInstance &candidate : qAsConst(candidates)) {
            if (limitReached())
                break;
            m_loopQueue.append(candidate);
            ++count;
            ++appended;
        }
    }

    // A queue filled to maxCount is kept as it is, without the playability test below and without
    // starting a new cycle.
    if (maxCount > 0 && m_loopQueue.size() >= maxCount)
        return;
    bool playable = false;
    // Looks at the whole queue, so a playable spot from an earlier block instance is enough.
    for (const SpotInstance &queued : qAsConst(m_loopQueue)) {
        if (!m_leftOut.contains(queued.spotId()) && queued.isPlayableNow()) {
            playable = true;
            break;
        }
    }
    // A loop that got something is finished if the block sets no number of spots or the number is
    // reached. If nothing was appended, the cycle was used up and has to start again below.
    if (playable && appended > 0 && (spotsToPlay <= 0 || count >= spotsToPlay))
        return;
    if (!playable)
        m_loopQueue.clear();
    // No played spots means that all of the block instance was on offer already; a new cycle could
    // add nothing. A block with three spots that asks for five therefore gets three.
    if (m_played[id].isEmpty())
        return;
    // The cycle of this block instance is complete: a new one fills the rest
    // of the loop. A null marker never records played spots, so this goes
    // one level deep.
    m_played[id].clear();
    int newStart = 0;
    if (!block.isRandom() && !m_loopQueue.isEmpty())
        newStart = qMax(0, instance.indexOfSpotInstance(m_loopQueue.last()));
    queueBlockInstance(instance, block, count, newStart, SpotInstance(), maxCount);
}

// Draws without putting back: each accepted candidate leaves the list. A rejected draw is simply
// repeated, and that happens only while a candidate with another spot id exists, so the loop
// cannot hang on a list of equal ids.
void PrioQueue::appendRandomly(QList<SpotInstance> &candidates, qint32 instanceId,
                               const std::function<bool()> &limitReached, int &count, int &appended)
{
    qint32 lastId = -1;
    while (!candidates.isEmpty() && !limitReached()) {
        // bounded excludes its upper limit, so r is a valid index of the non-empty list.
        const int r = int(QRandomGenerator::global()->bounded(quint32(candidates.size())));
        const qint32 drawnId = candidates.at(r).spotId();
        // The first spot of a loop is not the one taken last from this block
        // instance, while there is a choice.
        if (count == 0 && m_lastSpot.contains(instanceId) && drawnId == m_lastSpot.value(instanceId)
            && hasOtherSpotId(candidates, drawnId))
            continue;
        if (drawnId == lastId) {
            if (hasOtherSpotId(candidates, lastId))
                continue;
            // Only repeats remain: move an earlier spot of another id to the
            // end so that the repeat does not follow its twin directly.
            const int size = m_loopQueue.size();
            for (int j = size - 2; j >= 0; --j) {
                // The place must hold another id and have no neighbour with lastId, or the swap
                // would create a new pair. The right neighbour of size - 2 is the last entry
                // itself, which is moving, so it is not tested. Queue 1 2 7 with another 7 to come
                // turns into 1 7 2, and then 1 7 2 7.
                const bool clear = m_loopQueue.at(j).spotId() != lastId
                    && (j == 0 || m_loopQueue.at(j - 1).spotId() != lastId)
                    && (j >= size - 2 || m_loopQueue.at(j + 1).spotId() != lastId);
                if (clear)
                    m_loopQueue.swapItemsAt(j, size - 1);
            }
        }
        m_loopQueue.append(candidates.takeAt(r));
        ++count;
        ++appended;
        lastId = m_loopQueue.last().spotId();
    }
}

void PrioQueue::recordTaken(const SpotInstance &spot)
{
    m_lastSpot[spot.blockInstanceId()] = spot.spotId();
}

// Each spot goes into m_played before it is tested, so an unplayable one is used up for this cycle
// too. Only the spot returned is recorded as the last one taken.
SpotInstance PrioQueue::takeNextSpot(int loop, const QString &name, bool ignoreLoops)
{
    while (!m_loopQueue.isEmpty()) {
        const SpotInstance spot = m_loopQueue.takeFirst();
        m_played[spot.blockInstanceId()].append(spot);
        if (isPlayable(spot, ignoreLoops, loop, name)) {
            recordTaken(spot);
            return spot;
        }
    }
    return SpotInstance();
}

// A siid that is not queued empties the whole queue on the way. containsSiid answers that question
// beforehand without changing anything.
SpotInstance PrioQueue::takeNextSpotBySiid(int loop, int siid, bool ignoreLoops)
{
    while (!m_loopQueue.isEmpty()) {
        const SpotInstance spot = m_loopQueue.takeFirst();
        m_played[spot.blockInstanceId()].append(spot);
        if (spot.spotInstanceId() == siid && isPlayable(spot, ignoreLoops, loop, QString())) {
            recordTaken(spot);
            return spot;
        }
    }
    return SpotInstance();
}

SpotInstance PrioQueue::takeNextSpotBySyncTag(int loop, const SyncTag &tag, bool ignoreLoops)
{
    while (!m_loopQueue.isEmpty()) {
        const SpotInstance spot = m_loopQueue.takeFirst();
        m_played[spot.blockInstanceId()].append(spot);
        // The tag is compared first, so the files are checked only for spots that carry it.
        if (carriesSyncTag(spot, tag) && isPlayable(spot, ignoreLoops, loop, QString())) {
            recordTaken(spot);
            return spot;
        }
    }
    return SpotInstance();
}

// Walks m_allSpots backwards and puts each missing spot at the front. With A B C D, current C and
// D still queued, C is put back and B is returned, leaving C D. If B is not playable, it is queued
// as well and A is tried. When nothing playable lies before current, all spots end up queued and
// the result is null.
SpotInstance PrioQueue::takePreviousSpot(int loop, const SpotInstance &current, bool ignoreLoops)
{
    bool passed = false;
    for (int i = m_allSpots.size() - 1; i >= 0; --i) {
        const SpotInstance &spot = m_allSpots.at(i);
        // passed is set only at the end of a pass, so current itself is never returned as its own
        // predecessor.
        if (passed && isPlayable(spot, ignoreLoops, loop, QString())) {
            m_played[spot.blockInstanceId()].append(spot);
            recordTaken(spot);
            // The spot may still be queued; left there, it would be handed out a second time.
            removeFirstSame(m_loopQueue, spot);
            return spot;
        }
        if (!containsSame(m_loopQueue, spot))
            m_loopQueue.prepend(spot);
        if (spot.isSameInstance(current))
            passed = true;
    }
    return SpotInstance();
}

SpotInstance PrioQueue::takeLastSpot(int loop, bool ignoreLoops)
{
    int found = -1;
    // Does not stop at the first hit, because the spots before it must enter the cycle too; found
    // only ends the playability tests. Going backwards and prepending keeps them in queue order.
    for (int i = m_loopQueue.size() - 1; i >= 0; --i) {
        const SpotInstance &spot = m_loopQueue.at(i);
        m_played[spot.blockInstanceId()].prepend(spot);
        if (found < 0 && isPlayable(spot, ignoreLoops, loop, QString()))
            found = i;
    }
    if (found < 0)
        return SpotInstance();
    // Copied before erase, which destroys the entry in the queue.
    const SpotInstance result = m_loopQueue.at(found);
    recordTaken(result);
    // With A B C queued and C not playable, B is returned and C stays in the queue.
    m_loopQueue.erase(m_loopQueue.begin(), m_loopQueue.begin() + found + 1);
    return result;
}

// Goes from the end back to spot, inclusive: with A B C D, D still queued and B as the target, the
// queue becomes B C D. A spot that is not in the list causes every spot to be queued.
void PrioQueue::rewindTo(const SpotInstance &spot)
{
    for (int i = m_allSpots.size() - 1; i >= 0; --i) {
        const SpotInstance &s = m_allSpots.at(i);
        if (!containsSame(m_loopQueue, s))
            m_loopQueue.prepend(s);
        // If they stayed in the cycle, the next prepareLoop would pass over these spots as already
        // played.
        removeFirstSame(m_played[s.blockInstanceId()], s);
        m_lastSpot[s.blockInstanceId()] = -1;
        if (s.isSameInstance(spot))
            break;
    }
}

// The first playable spot decides the result, and the search ends there. With no playable spot the
// answer is false.
bool PrioQueue::isFirstPlayableSpot(const SpotInstance &spot, int loop, bool ignoreLoops) const
{
    for (const SpotInstance &s : m_allSpots) {
        if (isPlayable(s, ignoreLoops, loop, QString()))
            return s.isSameInstance(spot);
    }
    return false;
}

bool PrioQueue::isLastPlayableSpot(const SpotInstance &spot, int loop, bool ignoreLoops) const
{
    for (int i = m_allSpots.size() - 1; i >= 0; --i) {
        if (isPlayable(m_allSpots.at(i), ignoreLoops, loop, QString()))
            return m_allSpots.at(i).isSameInstance(spot);
    }
    return false;
}

// Looks only into the current block instance of blocks that meet the conditions. findPlayableSpot
// below goes through all spots, whatever the state of their blocks.
SpotInstance PrioQueue::findSpotInPlayableBlocks(int loop, uint eventMask, const QString &eventValue, qint64 idleMs,
                                                 bool asOverlay, const QString &name, bool ignoreLoops,
                                                 int eventTime) const
{
    for (const Block &block : m_blocks) {
        if (!block.isPlayable(loop, eventMask, eventValue, idleMs, asOverlay, true, eventTime))
            continue;
        const BlockInstance current = block.getCurrentBlockInstance();
        for (const SpotInstance &spot : current.spotInstances()) {
            if (isPlayable(spot, ignoreLoops, loop, name))
                return spot;
        }
    }
    return SpotInstance();
}

SpotInstance PrioQueue::findPlayableSpot(int loop, const QString &name, bool ignoreLoops) const
{
    for (const SpotInstance &spot : m_allSpots) {
        if (isPlayable(spot, ignoreLoops, loop, name))
            return spot;
    }
    return SpotInstance();
}

SpotInstance PrioQueue::findSpotBySiid(int loop, int siid, bool ignoreLoops) const
{
    for (const SpotInstance &spot : m_allSpots) {
        // Comparing the id first spares the file check for all other spots.
        if (spot.spotInstanceId() == siid && isPlayable(spot, ignoreLoops, loop, QString()))
            return spot;
    }
    return SpotInstance();
}

SpotInstance PrioQueue::findSpotBySyncTag(int loop, const SyncTag &tag, bool ignoreLoops) const
{
    for (const SpotInstance &spot : m_allSpots) {
        if (carriesSyncTag(spot, tag) && isPlayable(spot, ignoreLoops, loop, QString()))
            return spot;
    }
    return SpotInstance();
}

// Compares names only. A hit may be unplayable or left out, so a later take can still return a
// null spot.
bool PrioQueue::containsSpotName(const QString &name, bool inLoop) const
{
    qCDebug(lcPrioQueue, "Searching for spot '%s' ...", qUtf8Printable(name));
    bool found = false;
    // Both lists are lvalues of the same type, so the choice refers to one of them and copies
    // nothing.
    for (const SpotInstance &spot : inLoop ? m_loopQueue : m_allSpots) {
        if (spot.spotName() == name) {
            found = true;
            break;
        }
    }
    logFound(found);
    return found;
}

bool PrioQueue::containsSiid(int siid, bool inLoop) const
{
    qCDebug(lcPrioQueue, "Searching for spot with siid '%d' in prioqueue '%lf' ...", siid, m_priority);
    bool found = false;
    for (const SpotInstance &spot : inLoop ? m_loopQueue : m_allSpots) {
        if (spot.spotInstanceId() == siid) {
            found = true;
            break;
        }
    }
    logFound(found);
    return found;
}

bool PrioQueue::containsSyncTag(const SyncTag &tag, bool inLoop) const
{
    qCDebug(lcPrioQueue, "Searching for spot with synctag '%s':'%s' in prioqueue '%lf' ...",
            qUtf8Printable(tag.key()), qUtf8Printable(tag.value()), m_priority);
    bool found = false;
    for (const SpotInstance &spot : inLoop ? m_loopQueue : m_allSpots) {
        if (carriesSyncTag(spot, tag)) {
            found = true;
            break;
        }
    }
    logFound(found);
    return found;
}

// Looks the tag up by its key and then compares the whole tag, so the same key with another value
// is no match.
bool PrioQueue::carriesSyncTag(const SpotInstance &spot, const SyncTag &tag)
{
    const auto entry = spot.syncTags().constFind(tag.key());
    return entry != spot.syncTags().constEnd() && *entry == tag;
}
