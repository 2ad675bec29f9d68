/*
 * Condenses a list of heartbeat times into "start end" text intervals, beginning a new one
 * wherever two neighbours lie more than maxGap seconds apart.
 */
#include "localdb/heartbeatintervals.h"

#include "localdb/statswriter.h"

#include <QDateTime>

namespace heartbeatintervals {

uint32_t toSeconds(const QString &localTime)
{
    constexpr uint32_t invalid = 0xFFFFFFFFu;
    const QDateTime time = QDateTime::fromString(localTime, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!time.isValid())
        return invalid;
    const qint64 seconds = time.toSecsSinceEpoch();
    // The largest value is refused too, since it marks an invalid time.
    if (seconds < 0 || seconds >= qint64(invalid))
        return invalid;
    return uint32_t(seconds);
}

// With maxGap 300, the times 10:00:00, 10:05:00 and 10:20:00 give 10:00:00 to 10:05:00 and
// 10:20:00 to 10:20:00. Times must ascend: a step back wraps to a huge gap and splits.
QStringList fold(const QStringList &times, uint32_t maxGap)
{
    QStringList intervals;
    if (times.isEmpty())
        return intervals;
    QString start = times.first();
    uint32_t previousSeconds = toSeconds(start);
    for (int i = 1; i < times.size(); ++i) {
        const uint32_t seconds = toSeconds(times.at(i));
        // Unsigned on purpose: an unparsable time (the largest value) splits
        // on both sides instead of swallowing its neighbours.
        if (uint32_t(seconds - previousSeconds) > maxGap) {
            const QString interval = start + QLatin1Char(' ') + times.at(i - 1);
            qCDebug(lcStatsWriter, "Player heartbeat interval A %s", qUtf8Printable(interval));
            intervals.append(interval);
            start = times.at(i);
        }
        previousSeconds = seconds;
    }
    // The loop closes an interval only at a gap, so the last one is still open here.
    const QString interval = start + QLatin1Char(' ') + times.last();
    qCDebug(lcStatsWriter, "Player heartbeat interval B %s", qUtf8Printable(interval));
    intervals.append(interval);
    return intervals;
}

} // namespace heartbeatintervals
