/*
 * Collects temperatures by walking sensor folders under a given root and reading one number from
 * each matching file. Both public readers share that walk and differ only in folder and file
 * pattern. Each number passes through the same conversion, which also drops implausible values.
 */
#include "system/temperatures.h"

#include <QDir>
#include <QFile>

namespace SystemSpecific {

namespace {

// Every file matching pattern in the folders matching folderPattern under
// base, in name order; each holds millidegrees Celsius.
QList<float> readMillidegrees(const QString &base, const QString &folderPattern, const QString &pattern)
{
    QList<float> values;
    const QDir root(base);
    for (const QString &folder : root.entryList({folderPattern}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir sensorFolder(root.filePath(folder));
        for (const QString &name : sensorFolder.entryList({pattern}, QDir::Files, QDir::Name)) {
            QFile file(sensorFolder.filePath(name));
            // A sensor that is skipped or dropped leaves no gap, so a position in the list does
            // not identify a sensor.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            bool ok = false;
            // The kernel ends the number with a line feed, hence the trim. 45678 becomes 456
            // tenths and then 45 degrees.
            const long long milli = file.readAll().trimmed().toLongLong(&ok);
            float celsius = 0;
            if (ok && temperatureFromTenths(int(milli / 100), false, &celsius))
                values.append(celsius);
        }
    }
    return values;
}

} // namespace

bool temperatureFromTenths(int reading, bool kelvin, float *celsius)
{
    // 2732 is 0 degrees Celsius in tenths of a Kelvin: 3032 gives 30.
    const int degrees = kelvin ? (reading - 2732) / 10 : reading / 10;
    // On refusal the output is left untouched, so callers must test the result first.
    if (degrees < 2 || degrees > 149)
        return false;
    *celsius = float(degrees);
    return true;
}

QList<float> getTemperatures(const QString &sysRoot)
{
    const QList<float> sensors =
        readMillidegrees(sysRoot + QStringLiteral("/class/hwmon"), QStringLiteral("hwmon*"), QStringLiteral("temp*_input"));
    if (!sensors.isEmpty())
        return sensors;
    return getThermalZoneTemperatures(sysRoot);
}

QList<float> getThermalZoneTemperatures(const QString &sysRoot)
{
    return readMillidegrees(sysRoot + QStringLiteral("/class/thermal"), QStringLiteral("thermal_zone*"),
                            QStringLiteral("temp"));
}

QStringList wmiQueryStrings(const QString &, const QString &, const QString &)
{
    return {};
}

QList<float> wmiQueryNumbers(const QString &, const QString &, const QString &, bool, bool)
{
    return {};
}

} // namespace SystemSpecific
