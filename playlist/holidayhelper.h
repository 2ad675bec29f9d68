#pragma once

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHolidayHelper) // "playback.misc.holidayhelper"

// Which moments are holidays, by the holidays file the agent writes: a JSON
// array of local start times "dd.MM.yyyy HH:mm:ss"; each entry makes its day
// a holiday from its time of day to the end of the day.
//
// isNowHoliday caches its answer so that the file is read at most once per
// cache period: until the next holiday entry starts, the next local midnight
// or an hour has passed, whichever comes first. No lock: use one object from
// one thread (the thread that asks spot validity). The spot instances share
// the process-wide object of global().
class HolidayHelper
{
public:
    static HolidayHelper &global();

    // Whether the current moment is a holiday; reloads the file when the
    // cached answer has expired.
    bool isNowHoliday();

    // Whether moment is a holiday by the list as last loaded; never reloads
    // (before the first isNowHoliday the list is empty).
    bool isHoliday(const QDateTime &moment) const;

    // Replaces the list by the file's entries. A missing or malformed file
    // warns and leaves the list empty.
    void load();

    // How long the cached answer may be used, from the list and the answer.
    void updateCachePeriod();

    qint64 cachePeriod() const { return m_cachePeriod; }

    // Forgets the cached answer so that the next isNowHoliday reloads (tests
    // that change the file).
    void invalidateCache() { m_cacheStart = -1; }

    static constexpr qint64 kMaximumCachePeriod = 3600000;

private:
    QList<QDateTime> m_holidays;
    qint64 m_cacheStart = -1; // monotonic milliseconds; -1 = no cached answer
    qint64 m_cachePeriod = 0;
    bool m_cachedAnswer = false;
};
