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
        if (idRegion != region && !region.isEmpty() && !names.isEmpty()) {
            tree.insert(region, names);
            names.clear();
        }
        region = idRegion;
        names.append(parts.join(QLatin1Char('/')));
    }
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

QString ianaTimeZoneId(const QString &zoneId)
{
    const QByteArray id = zoneId.toLatin1();
    if (QTimeZone::isTimeZoneIdAvailable(id))
        return zoneId;
    return QString::fromLatin1(QTimeZone::windowsIdToDefaultIanaId(id));
}
