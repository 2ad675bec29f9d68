#pragma once

#include <QList>

namespace ov::test {

// The processes pid started itself (the kernel's list of its children).
QList<qint64> childProcesses(qint64 pid);

// True while a process with this pid exists.
bool processAlive(qint64 pid);

} // namespace ov::test
