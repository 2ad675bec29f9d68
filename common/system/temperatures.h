#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Temperatures of the machine's sensors in degrees Celsius, from the kernel's
// hardware monitors (/sys/class/hwmon) and thermal zones (/sys/class/
// thermal). The readers take the folder that stands for /sys, so tests run
// them on fixtures. Any thread.
namespace SystemSpecific {

// A reading in tenths of a degree (of a Kelvin with kelvin set) as whole
// degrees Celsius, truncated towards zero; false for values outside 2..149,
// which are dropped.
bool temperatureFromTenths(int reading, bool kelvin, float *celsius);

// Every hardware-monitor sensor (temp*_input); when none gives a kept value,
// the thermal zones instead.
QList<float> getTemperatures(const QString &sysRoot = QStringLiteral("/sys"));
// Every thermal zone.
QList<float> getThermalZoneTemperatures(const QString &sysRoot = QStringLiteral("/sys"));

// There is no management-instrumentation service on this platform: these
// answer empty lists, so shared callers need no platform test.
QStringList wmiQueryStrings(const QString &query, const QString &nameSpace, const QString &property);
QList<float> wmiQueryNumbers(const QString &query, const QString &nameSpace, const QString &property,
                             bool kelvinTenths, bool shortValue);

} // namespace SystemSpecific
