#pragma once

#include <QDateTime>

// The watcher's one clock: stable times, stop times, database dates, the
// pruning cut-off and the day of the log files all read it, so a test can put
// the whole model at one moment. Main thread only for the test seam; reads
// are thread-safe.
namespace vigilclock {

// Now in UTC (the fixed moment while one is set).
QDateTime nowUtc();
// Now in local time.
QDateTime nowLocal();
// Test seam: an invalid value restores the system clock.
void setNowForTesting(const QDateTime &moment);

} // namespace vigilclock
