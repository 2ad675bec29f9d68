#pragma once

#include <QObject>

// The agent program: start-up in its fixed order, the event loop, the exit.
// main() only calls this, so a test runner can install its seams first and
// then run the very same program.
int downlinkMain(int argc, char **argv);

// The clock guard: when the time file holds a time later than the clock
// (the clock ran backwards while the agent was down), sets the clock to it.
// It only ever moves the clock forward. Main thread, before other threads.
void checkLocalTimeFile();

// The task workers the quit handler stops (each through a queued call of its
// slot stop(), on the thread that owns it); null until created.
void setTaskWorkers(QObject *mainTasks, QObject *localTasks);

// Test seam: the interval of both task loops (30 s).
void setTaskIntervalForTesting(int seconds);

// Test seam: the online-state monitor's recheck, probe time-out and settle
// intervals (ms), applied when the entry takes the monitor.
void setMonitorTimesForTesting(int recheckMs, int timeoutMs, int settleMs);
