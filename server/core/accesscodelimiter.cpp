/*
 * Counts failed checks per address and turns the 20th within one window into a block. A caller
 * asks mayCheck() before it compares a code and reports a mismatch with recordFailure(). The table
 * and the clock are guarded by one mutex; now() does not lock it, so its caller must hold it
 * already.
 */
#include "core/accesscodelimiter.h"

#include <QDateTime>

namespace {

constexpr int kFailuresPerWindow = 20;
constexpr qint64 kWindowMs = 60000;
constexpr qint64 kBlockMs = 60000;
// Past this many addresses the ones without a live block are forgotten, so
// a flood of peers cannot grow the table without bound.
constexpr int kMaxPeers = 10000;

} // namespace

AccessCodeLimiter &AccessCodeLimiter::instance()
{
    static AccessCodeLimiter limiter;
    return limiter;
}

AccessCodeLimiter::AccessCodeLimiter() = default;

qint64 AccessCodeLimiter::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

bool AccessCodeLimiter::mayCheck(const QHostAddress &peer)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_peers.constFind(peer.toString());
    return found == m_peers.constEnd() || found->blockedUntil <= now();
}

void AccessCodeLimiter::recordFailure(const QHostAddress &peer)
{
    QMutexLocker lock(&m_mutex);
    const qint64 time = now();
    if (m_peers.size() >= kMaxPeers) {
        for (auto it = m_peers.begin(); it != m_peers.end();)
            it = it->blockedUntil > time ? std::next(it) : m_peers.erase(it);
    }
    Peer &entry = m_peers[peer.toString()];
    // A new entry has windowStart 0, so in real time its first failure opens the window.
    if (time - entry.windowStart >= kWindowMs) {
        entry.windowStart = time;
        entry.failures = 0;
    }
    if (++entry.failures >= kFailuresPerWindow) {
        entry.blockedUntil = time + kBlockMs;
        entry.failures = 0;
        // The next window starts where the block ends. A 20th failure at 100000 blocks until
        // 160000; a failure at 170000 then counts as the first of the window begun at 160000.
        entry.windowStart = entry.blockedUntil;
    }
}

void AccessCodeLimiter::setClockForTesting(std::function<qint64()> clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = std::move(clock);
}

void AccessCodeLimiter::reset()
{
    QMutexLocker lock(&m_mutex);
    m_peers.clear();
}
