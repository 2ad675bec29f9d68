#include "overseer/overseerclock.h"

#include "system/systeminfo.h"

#include <atomic>
#include <chrono>

namespace overseerclock {

namespace {

std::atomic<qint64> monotonicOffset{0};
std::atomic<qint64> wallOffset{0};
std::atomic<qint64> fixedUptime{-1};

} // namespace

qint64 monotonicMs()
{
    const auto sinceOrigin = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin).count() + monotonicOffset.load();
}

QDateTime now()
{
    return QDateTime::currentDateTime().addMSecs(wallOffset.load());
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
