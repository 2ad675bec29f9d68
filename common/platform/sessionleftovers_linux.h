#pragma once

#include "platform/procfs_linux.h"

#include <string>
#include <sys/types.h>

// What a desktop user who left seat0 still runs with a group the box handed
// to that user's session: the box's programs there get the tools' group
// without the account being a member, and whatever they started detached
// (a terminal, the file browser) keeps it after the session's end, which on
// Linux ends no process of its own.
namespace sessionleftovers {

// Kills (SIGKILL) every process whose real user is user and that holds group,
// except those in the process group of a child of a root program other than
// the first process, that is a tool that its starter is still ending in order
// together with what it started; such a process cannot join that group from
// outside, and a detached one has left it. Looks again until a pass finds
// none (at most a few passes), so that a process forking meanwhile goes too.
// Call only for a group the user holds by the box's hand-out alone: every
// process of that user with it then belongs to the left session. Returns the
// number of processes killed. Needs root; blocks for the reads of /proc.
int endGrantedProcesses(uid_t user, gid_t group, const std::string &root = procfs::defaultRoot);

} // namespace sessionleftovers
