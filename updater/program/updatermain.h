#pragma once

// The updater program: start-up in its fixed order, the event loop, the
// exit. main() only calls this, so a test runner can install its seams
// (Updater's intervals, clock and installation limit, the machine recorder)
// and then run the very same program.
int updaterMain(int argc, char **argv);

// Test seam: the heartbeat period (30000 ms).
void setHeartbeatIntervalForTesting(int milliseconds);
