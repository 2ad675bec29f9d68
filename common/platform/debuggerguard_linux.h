#pragma once

// Anyone who runs as the same user may attach a debugger to a process (or
// read its memory) and put a library into it, unless the process is not
// dumpable. The watchdog lends its rights to the processes the box started,
// so such a process of a lesser user than the box's own would lend them to
// whatever another process of that user put into it.
namespace debuggerguard {

// Called first by every program: the process becomes not dumpable
// (PR_SET_DUMPABLE 0: no attaching, no core file, its /proc entries readable
// only by root) unless it runs as root or as the user who owns the install
// root (the nearest existing folder on the way to it): that user's processes
// hold no less than the watchdog of its own box. Not undone by the program;
// an exec makes the new program dumpable again until it calls this itself.
void closeToDebuggers();

} // namespace debuggerguard
