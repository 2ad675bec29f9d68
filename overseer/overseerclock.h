#pragma once

#include <QDateTime>
#include <QtGlobal>

// The watchdog's one view of time. Heartbeat and loss timing run on the
// monotonic clock, so setting the wall clock (the agent keeps it in step with
// the server) never ages a heartbeat; the wall clock serves the notifications
// and schedules; the uptime decides between the start and restart texts.
//
// The test seams shift the clocks of the whole process; they are atomic, so a
// thread that feeds them (the test runner's input reader) needs no lock.
namespace overseerclock {

// Milliseconds on a steady clock (arbitrary origin).
qint64 monotonicMs();
// The local wall-clock time.
QDateTime now();
// Seconds since the machine started.
qint64 uptimeSeconds();

void advanceMonotonicForTesting(qint64 milliseconds);
void shiftWallClockForTesting(qint64 milliseconds);
// Stops the wall clock (at its current, shifted time) until called with
// false, so that a test measures exact differences.
void freezeWallClockForTesting(bool frozen);
// A fixed uptime; a negative value restores the machine's.
void setUptimeForTesting(qint64 seconds);

} // namespace overseerclock
