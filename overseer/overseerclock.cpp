/*
 * Answers each time query from the real clock, adjusted by four process-wide atomics that the test
 * functions write. At their initial values the readings are the machine's own.
 */
#include "overseer/overseerclock.h"

#include "system/systeminfo.h"

#include <atomic>
#include <chrono>

namespace overseerclock {

namespace {

std::atomic<qint64> monotonicOffset{0};
std::atomic<qint64> wallOffset{0};
std::atomic<qint64> fixedUptime{-1};
std::atomic<qint64> frozenAt{-1}; // ms since the epoch, -1 while running

} // namespace

qint64 monotonicMs()
{
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin).count() + monotonicOffset.load();
}

QDateTime now()
{
    const qint64 frozen = frozenAt.load();
    // The frozen instant is stored unshifted and the offset is added here, so
    // shiftWallClockForTesting() still moves a stopped clock: frozen at 1000 and shifted by 500,
    // it reads 1500.
    if (frozen >= 0)
        return QDateTime::fromMSecsSinceEpoch(frozen + wallOffset.load());
    return QDateTime::currentDateTime().addMSecs(wallOffset.load());
}

void freezeWallClockForTesting(bool frozen)
{
    frozenAt = frozen ? QDateTime::currentMSecsSinceEpoch() : -1;
}

qint64 uptimeSeconds()
{
    const qint64 fixed = fixedUptime.load();
    return fixed >= 0 ? fixed : SystemSpecific::getUptimeSeconds();
}

void advanceMonotonicForTesting(qint64 milliseconds)
{
    monotonicOffset += milliseconds;
}

void shiftWallClockForTesting(qint64 milliseconds)
{
    wallOffset += milliseconds;
}

void setUptimeForTesting(qint64 seconds)
{
    fixedUptime = seconds;
}

} // namespace overseerclock
