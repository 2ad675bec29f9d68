#include "playlist/localtime.h"

#include "playlist/playlistreadscope.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

namespace ov::psdata {

namespace {

std::function<QDateTime()> &testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// A parse of a local date-time, reused within a playlist read.
template<typename Parse>
QDateTime memoized(const QString &key, Parse parse)
{
    PlaylistReadScope *scope = PlaylistReadScope::current();
    if (!scope)
        return parse();
    const auto found = scope->localDateTimes.constFind(key);
    if (found != scope->localDateTimes.cend())
        return found.value();
    const QDateTime parsed = parse();
    scope->localDateTimes.insert(key, parsed);
    return parsed;
}

struct TimeOfDay
{
    qint32 start = -1;
    bool withSeconds = false;
};

TimeOfDay parseTimeOfDayText(const QString &text)
{
    QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (time.isValid())
        return {time.msecsSinceStartOfDay(), true};
    time = QTime::fromString(text, QStringLiteral("HH:mm"));
    if (time.isValid())
        return {time.msecsSinceStartOfDay(), false};
    return {};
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
    // A time of day does not depend on the zone: one parse per text and
    // thread for good (QTime's parser goes through the zone as well).
    thread_local QHash<QString, TimeOfDay> parsed;
    auto found = parsed.constFind(text);
    if (found == parsed.cend()) {
        if (parsed.size() > 4096)
            parsed.clear();
        found = parsed.insert(text, parseTimeOfDayText(text));
    }
    const TimeOfDay time = found.value();
    if (time.start < 0)
        return -1;
    return time.start + (endOfRange ? (time.withSeconds ? 999 : 59999) : 0);
}

QDateTime parseLocalBound(const QString &dateText, const QString &timeText, bool endOfRange)
{
    return memoized(QLatin1String(endOfRange ? "to\n" : "from\n") + dateText + QLatin1Char('\n') + timeText,
                    [&] {
                        const qint32 milliseconds = parseTimeOfDay(timeText, endOfRange);
                        return makeLocalDateTime(QDate::fromString(dateText, QStringLiteral("dd.MM.yyyy")),
                                                 QTime::fromMSecsSinceStartOfDay(milliseconds < 0 ? 0 : milliseconds));
                    });
}

QDateTime parseLocalDateTime(const QString &text)
{
    return memoized(QLatin1String("at\n") + text, [&] {
        const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (parsed.isValid())
            return parsed;
        // Qt gives no date-time for a wall-clock time that the zone skips;
        // read the date and the time on their own and move the time past
        // the gap.
        const QStringList parts = text.split(QLatin1Char(' '));
        if (parts.size() != 2)
            return QDateTime();
        return makeLocalDateTime(QDate::fromString(parts.at(0), QStringLiteral("dd.MM.yyyy")),
                                 QTime::fromString(parts.at(1), QStringLiteral("HH:mm:ss")));
    });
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
