#pragma once

#include <QString>

#include <cstdint>

// Hardware address of the first interface that is not a loopback one (down
// interfaces count); "00:00:00:00:00:00" when there is none.
QString getMacAddress();

// The text equals the text form of one of the machine's own addresses.
bool isLocalAddress(const QString &address);

// Figures of the root volume in MiB (integer division).
int64_t getFreeDiskSpaceMB();
int64_t getTotalDiskSpaceMB();
int64_t getUsedDiskSpaceMB();

// Memory figures in MiB (KiB divided by 1024).
uint64_t getAvailablePhysicalMemoryMB();
uint64_t getAvailableVirtualMemoryMB();
uint64_t getTotalPhysicalMemoryMB();
uint64_t getTotalVirtualMemoryMB();
uint64_t getUsedPhysicalMemoryMB();
uint64_t getUsedVirtualMemoryMB();
