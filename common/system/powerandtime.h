#pragma once

#include <QString>

#include <cstdint>

// Rebooting, logging off, the time service, the time zone and the clock.
// Every change goes through the machine control (platform/
// machinecontrol.h). Each call blocks until the system's program has ended.
namespace SystemSpecific {

// Fire and forget: the caller notices only that the machine goes down.
void reboot();
// Ends the graphical session; non-zero when the request was accepted.
int forceLogoff();
// Network time synchronisation on or off (timedatectl set-ntp).
void configureTimeService(bool synchronise);
// The IANA zone region/city (timedatectl set-timezone); the result is not
// examined.
void setTimeZone(const QString &region, const QString &city);
// Sets the clock to seconds after 1970-01-01 00:00:00 UTC (64-bit) and
// prints "SetSystemTime:" with the day, month and year set (no padding).
// False when the clock was not set.
bool setSystemTime(int64_t secondsSinceEpoch);

} // namespace SystemSpecific
