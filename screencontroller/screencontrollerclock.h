#pragma once

#include <QDateTime>

#include <cstdint>

// The local time the play times are decided by, and the machine's uptime.
// The real clock unless a test runner moved it.
namespace screencontrollerclock {

QDateTime now();
int64_t uptimeSeconds();

// Every later now() answers this moment plus the time passed since the
// call; an invalid date-time restores the real clock.
void setNowForTesting(const QDateTime &moment);
// A negative value restores the real uptime.
void setUptimeForTesting(int64_t seconds);

} // namespace screencontrollerclock
