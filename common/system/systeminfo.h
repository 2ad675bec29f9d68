#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Figures of the machine: memory in KiB, uptime, the operating system's and
// the processor's names and the processor load. Any thread; the load keeps
// process-wide state of its own, guarded by a lock.
namespace SystemSpecific {

// From /proc/meminfo. Physical: MemAvailable and MemTotal. Virtual (the
// commit figures): physical plus swap.
uint64_t getAvailablePhysicalMemoryKB();
uint64_t getAvailableVirtualMemoryKB();
uint64_t getTotalPhysicalMemoryKB();
uint64_t getTotalVirtualMemoryKB();

// Whole seconds since boot (CLOCK_BOOTTIME: suspended time counts).
int64_t getUptimeSeconds();

// QSysInfo::prettyProductName() in UTF-8.
QByteArray getOsProductName();

// The processor's brand text ("model name" of /proc/cpuinfo); empty when
// unknown.
QString getCpuName();

// Percent of processor time spent busy since the previous call (the first
// call: since boot), from /proc/stat; 0.0 when it cannot be read or no time
// has passed.
double getCpuUsage();

} // namespace SystemSpecific
