#pragma once

#include <QString>

#include <cstdint>

// How the watcher finds a tool's process and tells whether it runs: the bus
// name first (its owner is the tool itself), then the service manager.
// Any thread; each call asks the bus daemon and reads the service records.
namespace vigiltools {

// The pid of the owner of the tool's bus name when the daemon names one,
// else the pid of the tool's running service or process; -1 when none runs.
int64_t getToolPid(const QString &tool);
// The tool's bus name is owned, or its service exists and runs.
bool checkToolServiceRunning(const QString &tool);

} // namespace vigiltools
