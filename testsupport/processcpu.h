#pragma once

#include <QtGlobal>

namespace ov::test {

// The processor time, user and system, that a process has used since it
// started, in seconds (from /proc/<pid>/stat); -1 when it cannot be read.
// Over a stretch of wall time it gives the process's share of one core, a
// figure that a loaded machine can only lower.
double processCpuSeconds(qint64 pid);

} // namespace ov::test
