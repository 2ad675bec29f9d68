#include "playlist/localtime.h"

#include <QElapsedTimer>
#include <QStringList>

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

qint32 parseTimeOfDay(const QString &text, bool endOfRange)
{
    QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (time.isValid())
        return time.msecsSinceStartOfDay() + (endOfRange ? 999 : 0);
    time = QTime::fromString(text, QStringLiteral("HH:mm"));
    if (time.isValid())
        return time.msecsSinceStartOfDay() + (endOfRange ? 59999 : 0);
    return -1;
}

QDateTime parseLocalBound(const QString &dateText, const QString &timeText, bool endOfRange)
{
    const qint32 milliseconds = parseTimeOfDay(timeText, endOfRange);
    return makeLocalDateTime(QDate::fromString(dateText, QStringLiteral("dd.MM.yyyy")),
                             QTime::fromMSecsSinceStartOfDay(milliseconds < 0 ? 0 : milliseconds));
}

QDateTime parseLocalDateTime(const QString &text)
{
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (parsed.isValid())
        return parsed;
    // Qt gives no date-time for a wall-clock time that the zone skips; read
    // the date and the time on their own and move the time past the gap.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return QDateTime();
    return makeLocalDateTime(QDate::fromString(parts.at(0), QStringLiteral("dd.MM.yyyy")),
                             QTime::fromString(parts.at(1), QStringLiteral("HH:mm:ss")));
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
