#include "playlist/localtime.h"

#include <QElapsedTimer>

namespace ov::psdata {

namespace {

std::function<QDateTime()> &testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QDateTime makeLocalDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid())
        return local;
    // Inside a gap: walk the wall clock forward minute by minute (gaps start
    // and end on whole minutes) until the local time exists again. No zone
    // jumps by more than a day.
    const QDateTime wall(date, QTime(time.hour(), time.minute()), Qt::UTC);
    for (int minutes = 1; minutes <= 24 * 60; ++minutes) {
        const QDateTime next = wall.addSecs(minutes * 60);
        const QDateTime candidate(next.date(), next.time(), Qt::LocalTime);
        if (candidate.isValid())
            return candidate;
    }
    return QDateTime();
}

QDateTime currentLocalDateTime()
{
    const auto &clock = testClock();
    return clock ? clock() : QDateTime::currentDateTime();
}

qint64 monotonicMilliseconds()
{
    const auto &clock = testClock();
    if (clock)
        return clock().toMSecsSinceEpoch();
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

void setClockForTesting(std::function<QDateTime()> clock)
{
    testClock() = std::move(clock);
}

} // namespace ov::psdata
