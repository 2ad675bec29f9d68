#pragma once

#include "playlist/block.h"
#include "playlist/spotinstance.h"
#include "playlist/synctag.h"

#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcPrioQueue) // "playback.data.prioqueue"

// The blocks of one priority value of a split and the spots prepared for the
// split's current loop. Decides which spots of its blocks play in a loop, in
// which order (document order or a random draw), how many per block instance,
// and where each block instance's cycle continues in the next loop.
//
// Spots are told apart by SpotInstance::isSameInstance. Every playability
// test looks at the spot's files on disk and at the current time, so searches
// cost one file check per spot examined.
//
// Belongs to one split and is used on its thread only; no locks.
class PrioQueue
{
public:
    explicit PrioQueue(double priority);

    // Copies the block and all its spot instances in. The blocks of a queue
    // do not change after they are added.
    void addBlock(const ov::psdata::Block &block);

    // From now on no instance of the spot counts as playable, as if its
    // files were missing: for a spot this player can never play. The blocks
    // keep it (their lists, the searches by name, id or tag still find it).
    void leaveOutSpot(qint32 spotId);
    // Its instances count as playable again (a spot that rested after it
    // failed).
    void takeBackSpot(qint32 spotId) { m_leftOut.remove(spotId); }
    // SpotInstance::isPlayable, and not left out.
    bool isPlayable(const ov::psdata::SpotInstance &spot, bool ignoreLoops, int loop, const QString &name) const;

    double getPriority() const { return m_priority; }
    QList<ov::psdata::Block> getBlocks() const { return m_blocks; }
    int spotCount() const { return m_allSpots.size(); }
    bool hasSpots(bool inLoop) const { return inLoop ? !m_loopQueue.isEmpty() : !m_allSpots.isEmpty(); }
    bool hasIdleEventBlock() const;
    // The block found by the last successful hasPlayableBlock.
    const ov::psdata::Block &currentBlock() const { return m_currentBlock; }
    // The spots prepared for the current loop, next first.
    const QList<ov::psdata::SpotInstance> &loopQueue() const { return m_loopQueue; }

    // The first block playable under these conditions (Block::isPlayable)
    // becomes the current block; false, and no change, when there is none.
    bool hasPlayableBlock(int loop, uint eventMask, const QString &eventValue, qint64 idleMs, bool asOverlay,
                          bool skipSpotCheck, int eventTime);
    // The block whose current block instance holds the spot, else the
    // current block.
    ov::psdata::Block getBlockOfSpot(const ov::psdata::SpotInstance &spot) const;

    // Rebuilds the loop queue from the blocks playable under the conditions.
    // reset forgets every cycle. A non-null marker starts the loop at that
    // spot: what lies before it counts as played. maxCount above 0 limits
    // the number of queued spots (from the marker's block instance on).
    void prepareLoop(int loop, uint eventMask, const QString &eventValue, qint64 idleMs, bool asOverlay, bool reset,
                     const ov::psdata::SpotInstance &marker, int maxCount, int eventTime);

    // Take from the front of the loop queue. Spots passed over (another
    // name, not playable) are consumed and count as played. A null spot when
    // the queue runs empty.
    ov::psdata::SpotInstance takeNextSpot(int loop, const QString &name, bool ignoreLoops);
    ov::psdata::SpotInstance takeNextSpotBySiid(int loop, int siid, bool ignoreLoops);
    ov::psdata::SpotInstance takeNextSpotBySyncTag(int loop, const ov::psdata::SyncTag &tag, bool ignoreLoops);
    // The playable spot before current in document order; every spot after
    // it, current included, is queued again.
    ov::psdata::SpotInstance takePreviousSpot(int loop, const ov::psdata::SpotInstance &current, bool ignoreLoops);
    // The last playable spot of the loop queue; it and every spot before it
    // leave the queue.
    ov::psdata::SpotInstance takeLastSpot(int loop, bool ignoreLoops);
    // Queues again every spot from the end of the document back to spot, and
    // takes them out of the cycles, so that spot plays next.
    void rewindTo(const ov::psdata::SpotInstance &spot);

    bool isFirstPlayableSpot(const ov::psdata::SpotInstance &spot, int loop, bool ignoreLoops) const;
    bool isLastPlayableSpot(const ov::psdata::SpotInstance &spot, int loop, bool ignoreLoops) const;

    // Searches without a change of state; a null spot when nothing is found.
    ov::psdata::SpotInstance findSpotInPlayableBlocks(int loop, uint eventMask, const QString &eventValue,
                                                      qint64 idleMs, bool asOverlay, const QString &name,
                                                      bool ignoreLoops, int eventTime) const;
    ov::psdata::SpotInstance findPlayableSpot(int loop, const QString &name, bool ignoreLoops) const;
    ov::psdata::SpotInstance findSpotBySiid(int loop, int siid, bool ignoreLoops) const;
    ov::psdata::SpotInstance findSpotBySyncTag(int loop, const ov::psdata::SyncTag &tag, bool ignoreLoops) const;

    // Membership in the loop queue (inLoop) or among all spots.
    bool containsSpotName(const QString &name, bool inLoop) const;
    bool containsSiid(int siid, bool inLoop) const;
    bool containsSyncTag(const ov::psdata::SyncTag &tag, bool inLoop) const;

    // Whether the spot carries the tag (same key and value).
    static bool carriesSyncTag(const ov::psdata::SpotInstance &spot, const ov::psdata::SyncTag &tag);

private:
    void queueBlockInstance(const ov::psdata::BlockInstance &instance, const ov::psdata::Block &block, int count,
                            int start, const ov::psdata::SpotInstance &marker, int maxCount);
    void appendRandomly(QList<ov::psdata::SpotInstance> &candidates, qint32 instanceId,
                        const std::function<bool()> &limitReached, int &count, int &appended);
    void recordTaken(const ov::psdata::SpotInstance &spot);
    // Block::isPlayable, whose spot check leaves out the spots left out.
    bool isBlockPlayable(const ov::psdata::Block &block, int loop, uint eventMask, const QString &eventValue,
                         qint64 idleMs, bool asOverlay, bool skipSpotCheck, int eventTime) const;

    double m_priority;
    ov::psdata::Block m_currentBlock;
    QList<ov::psdata::Block> m_blocks;
    QList<ov::psdata::SpotInstance> m_allSpots;
    QList<ov::psdata::SpotInstance> m_loopQueue;
    QMap<qint32, QList<ov::psdata::SpotInstance>> m_played;
    QMap<qint32, qint32> m_lastSpot;
    QSet<qint32> m_leftOut;
};
