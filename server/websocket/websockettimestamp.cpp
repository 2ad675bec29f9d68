/*
 * Writes the wall-clock time of the given moment followed by its distance from UTC.
 */
#include "websocket/websockettimestamp.h"

QString websocketTimestamp(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const QDateTime local = time.toOffsetFromUtc(offset);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (offset == 0)
        return text + QLatin1Char('Z');
    // For -12600 seconds this is 210, written as "-03:30"; the sign is added separately.
    const int minutes = qAbs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
