#pragma once

#include <QList>

namespace ov::test {

// The processes pid started itself (the kernel's list of its children).
QList<qint64> childProcesses(qint64 pid);

// True while a process with this pid exists.
bool processAlive(qint64 pid);

// The running processes whose environment holds assignment ("NAME=value"),
// as far as this process may read their environment; ended ones that were
// not reaped yet do not count.
QList<qint64> processesWithEnvironment(const QByteArray &assignment);

} // namespace ov::test
