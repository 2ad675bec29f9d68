/*
 * Passes each power, zone and clock request to the one current machine control.
 */
#include "system/powerandtime.h"

#include "platform/machinecontrol.h"

#include <QDateTime>

#include <cstdio>
#include <cstring>

namespace SystemSpecific {

void reboot()
{
    machinecontrol::current().reboot();
}

int forceLogoff()
{
    return machinecontrol::current().logOff();
}

void configureTimeService(bool synchronise)
{
    machinecontrol::current().setTimeSynchronisation(synchronise);
}

void setTimeZone(const QString &region, const QString &city)
{
    machinecontrol::current().setTimeZone((region + QLatin1Char('/') + city).toStdString());
}

bool setSystemTime(int64_t secondsSinceEpoch)
{
    // Zero means success; any other result is an error number that strerror can name.
    const int error = machinecontrol::current().setClock(secondsSinceEpoch);
    if (error != 0)
        std::printf("clock_settime: %s\n", std::strerror(error));
    // Printed after a failure too, so only the return value tells whether the clock changed. 86400
    // prints "SetSystemTime:2.1.1970".
    const QDate date = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC).date();
    std::printf("SetSystemTime:%d.%d.%d\n", date.day(), date.month(), date.year());
    std::fflush(stdout);
    return error == 0;
}

} // namespace SystemSpecific
