#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// The system's IANA zone ids grouped by region: "Europe/Vienna" becomes
// Europe -> Vienna, "America/Argentina/Cordoba" America -> Argentina/Cordoba.
QHash<QString, QStringList> buildTimeZoneTree();

// The IANA id of the system's time zone.
QString systemTimeZoneId();

// The same instant with a fixed UTC offset equal to its own current offset,
// so that its ISO text carries the offset.
QDateTime withOwnUtcOffset(const QDateTime &time);
// That instant in ISO 8601 with milliseconds and its own offset, always as
// "+hh:mm" or "-hh:mm" ("+00:00" at zero offset, where Qt would write "Z").
QString isoWithOwnUtcOffset(const QDateTime &time);

// The IANA id for a Windows zone id as the server may send it ("W. Europe
// Standard Time"); an id that already is an IANA id is returned unchanged,
// an unknown one as an empty text.
QString ianaTimeZoneId(const QString &zoneId);
