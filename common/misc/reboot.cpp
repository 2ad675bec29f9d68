/*
 * Reads the delay file and either reboots through SystemSpecific or returns; the file itself stays
 * in place.
 */
#include "misc/reboot.h"

#include "base/paths.h"
#include "system/powerandtime.h"

#include <QDateTime>
#include <QFile>

void rebootUnlessDelayed()
{
    QFile file(QString::fromStdString(paths::getRebootDelayFile()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        SystemSpecific::reboot();
        return;
    }
    // The date format is 19 characters long, so an operator's remark after it is cut off.
    const QString text = QString::fromUtf8(file.readAll()).left(19);
    file.close();
    const QDateTime delayedUntil = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // The text is read as local time; both moments are compared in UTC.
    if (!delayedUntil.isValid() || delayedUntil.toUTC() < QDateTime::currentDateTimeUtc())
        SystemSpecific::reboot();
}
