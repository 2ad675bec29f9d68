#pragma once

#include <QtGlobal>

#include <functional>

// The clock that schedules and timed workers measure their intervals with:
// monotonic milliseconds, unaffected by setting the wall clock (the agent
// sets it). Tests replace it to step time exactly.
namespace MonotonicClock {

qint64 nowMs();

// Test seam: answers nowMs() from `clock` until it is reset with an empty one.
void setForTesting(std::function<qint64()> clock);

} // namespace MonotonicClock
