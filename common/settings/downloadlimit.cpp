/*
 * Tests a time of day against a slot's bounds in whole minutes, ignoring the seconds.
 */
#include "settings/downloadlimit.h"

Q_LOGGING_CATEGORY(lcDownloadLimit, "downloadlimit")

DownloadLimit::DownloadLimit(int start, int end, int limit)
    : start(start)
    , end(end)
    , limit(limit)
{
    qCDebug(lcDownloadLimit, "Creating new DownloadLimit");
}

bool DownloadLimit::isActive() const
{
    return isActiveAt(QTime::currentTime());
}

bool DownloadLimit::isActiveAt(const QTime &time) const
{
    const int minute = time.hour() * 60 + time.minute();
    if (start <= end)
        return start <= minute && minute <= end;
    // Over midnight one bound is enough: a slot from 1320 to 360 covers 23:00 (1380) and 05:00
    // (300), but not noon (720).
    return minute >= start || minute <= end;
}
