#pragma once

// How the C library's allocator is set for a process whose requests run on
// a few hundred long-lived worker threads. Called first thing in main(),
// with main's argv: the thread caches can only be set when a process
// starts, so the process may start itself once more (same pid, same
// program, same arguments) to have them set.
namespace mallocsettings {

void applyForWorkers(char **argv);

// The C library setting the restart adds, as it appears in GLIBC_TUNABLES.
inline constexpr const char *threadCacheTunable = "glibc.malloc.tcache_max=64";

} // namespace mallocsettings
