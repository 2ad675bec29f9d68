/*
 * Wraps QTimeZone and QDateTime to list zones by region, translate zone ids and write times with
 * their own UTC offset. The functions keep no state between calls.
 */
#include "misc/timezones.h"

#include "misc/misccommon.h"

#include <QTimeZone>

QHash<QString, QStringList> buildTimeZoneTree()
{
    QHash<QString, QStringList> tree;
    QString region;
    QStringList names;
    const auto ids = QTimeZone::availableTimeZoneIds();
    for (const QByteArray &rawId : ids) {
        const QString id = QString::fromLatin1(rawId);
        if (!id.contains(QLatin1Char('/')))
            continue;
        qCDebug(lcMiscCommon) << "TZ: " << id;
        QStringList parts = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString idRegion = parts.takeFirst();
        // Names are collected until the region changes and then stored. This relies on the ids of
        // a region standing next to each other: insert() replaces, so a region that came back
        // later would lose its earlier names.
        if (idRegion != region && !region.isEmpty() && !names.isEmpty()) {
            tree.insert(region, names);
            names.clear();
        }
        region = idRegion;
        names.append(parts.join(QLatin1Char('/')));
    }
    // The last region has no successor that would trigger its insert.
    tree.insert(region, names);
    return tree;
}

QString systemTimeZoneId()
{
    return QString::fromLatin1(QTimeZone::systemTimeZoneId());
}

QDateTime withOwnUtcOffset(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc());
}

QString isoWithOwnUtcOffset(const QDateTime &time)
{
    const QDateTime own = withOwnUtcOffset(time);
    const int offset = own.offsetFromUtc();
    // The wall-clock fields of the offset written from a UTC value: Qt would
    // turn a zero offset into UTC and write "Z".
    const QDateTime wall = own.toUTC().addSecs(offset);
    // The sign is written separately, so the parts come from the absolute value: -12600 s is 210
    // minutes and becomes "-03:30".
    const int minutes = qAbs(offset) / 60;
    return wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString ianaTimeZoneId(const QString &zoneId)
{
    const QByteArray id = zoneId.toLatin1();
    if (QTimeZone::isTimeZoneIdAvailable(id))
        return zoneId;
    return QString::fromLatin1(QTimeZone::windowsIdToDefaultIanaId(id));
}
