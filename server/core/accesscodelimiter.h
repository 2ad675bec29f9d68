#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>

#include <functional>

// The one limit on guessing the daily access code, shared by every code
// check of the web server: after 20 failed checks within a minute from one
// address, that address's checks fail without a comparison for a minute.
// Thread-safe.
class AccessCodeLimiter
{
public:
    static AccessCodeLimiter &instance();

    // False while the address is blocked.
    bool mayCheck(const QHostAddress &peer);
    // Counts a failed check (and starts a block at the 20th of a minute).
    void recordFailure(const QHostAddress &peer);

    // For tests: the clock in milliseconds, and forgetting every address.
    void setClockForTesting(std::function<qint64()> clock);
    void reset();

private:
    AccessCodeLimiter();

    struct Peer
    {
        qint64 windowStart = 0;
        int failures = 0;
        qint64 blockedUntil = 0;
    };

    qint64 now() const;

    QMutex m_mutex;
    QHash<QString, Peer> m_peers;
    std::function<qint64()> m_clock;
};
