#pragma once

#include <QLoggingCategory>

// Writes the current thread's call stack to the log, critical on
// "stacktracer": at most 100 frames, one line "<n>: <symbol> - 0x<address>"
// each, the innermost frame with the highest number and the outermost 0.
// Not for signal handlers (it allocates); a crash goes through the shutdown
// handler's own trace.
void logStackTrace();
