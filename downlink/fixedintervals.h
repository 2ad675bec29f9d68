#pragma once

// The periods of the agent's workers that no setting controls (the 30 s
// ticks, the 1800 s key registration, the 1000 ms pace of part senders, the
// 60000 ms play-time retry). They pass through here so that a test can run
// them faster; the program never changes the scale.
namespace FixedIntervals {

// The period to use for a fixed period of `milliseconds`; at least 1 ms.
int milliseconds(int milliseconds);

// Test seam: every fixed period is multiplied by `factor` (1.0 in the
// program) for workers and timers made afterwards.
void setScaleForTesting(double factor);

} // namespace FixedIntervals
