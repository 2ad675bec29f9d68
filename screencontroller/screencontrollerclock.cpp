/*
 * Answers the current local time and the uptime, each from a test value when one is set and
 * otherwise from the system.
 */
#include "screencontroller/screencontrollerclock.h"

#include "system/systeminfo.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>

namespace screencontrollerclock {

namespace {

QMutex clockMutex;
QDateTime testMoment;
QElapsedTimer sinceTestMoment;
std::atomic<int64_t> testUptime{-1};

} // namespace

QDateTime now()
{
    // Moment and timer are read under one lock, so that no caller pairs a new moment with the old
    // timer.
    QMutexLocker locker(&clockMutex);
    if (!testMoment.isValid())
        return QDateTime::currentDateTime();
    return testMoment.addMSecs(sinceTestMoment.elapsed());
}

int64_t uptimeSeconds()
{
    const int64_t fixed = testUptime.load();
    return fixed >= 0 ? fixed : SystemSpecific::getUptimeSeconds();
}

void setNowForTesting(const QDateTime &moment)
{
    QMutexLocker locker(&clockMutex);
    testMoment = moment;
    sinceTestMoment.start();
}

void setUptimeForTesting(int64_t seconds)
{
    testUptime.store(seconds);
}

} // namespace screencontrollerclock
