/*
 * Multiplies a period by one process-wide factor: 30000 ms at 0.01 gives 300 ms.
 */
#include "downlink/fixedintervals.h"

#include <QtGlobal>

#include <atomic>
#include <cmath>
#include <limits>

namespace {
std::atomic<double> scale{1.0};
}

int FixedIntervals::milliseconds(int milliseconds)
{
    const double scaled = std::round(double(milliseconds) * scale.load());
    // Clamped while still a double, because converting one beyond the int range is undefined.
    return int(qBound(1.0, scaled, double(std::numeric_limits<int>::max())));
}

void FixedIntervals::setScaleForTesting(double factor)
{
    // Zero or a negative factor restores the normal pace.
    scale.store(factor > 0 ? factor : 1.0);
}
