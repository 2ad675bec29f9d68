/*
 * Gives milliseconds from the steady clock, or from a replacement function while one is set. The
 * mutex makes swapping the function and reading the time exclusive.
 */
#include "downlink/schedule/monotonicclock.h"

#include <QMutex>

#include <chrono>

namespace {

// A local static is built at first use, so the clock also works during the start-up of other
// static objects.
QMutex &clockMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

namespace MonotonicClock {

qint64 nowMs()
{
    {
        QMutexLocker lock(&clockMutex());
        if (testClock())
            return testClock()();
    }
    using namespace std::chrono;
    // The starting point of this clock is unspecified, so only differences between two readings
    // mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setForTesting(std::function<qint64()> clock)
{
    QMutexLocker lock(&clockMutex());
    testClock() = std::move(clock);
}

} // namespace MonotonicClock
