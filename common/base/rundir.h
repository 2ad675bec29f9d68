#pragma once

#include <string>
#include <vector>

// The folders for the box's sockets.
//
// DATA/run, mode 0750, owned by the tools' group: the bus socket and its
// configuration, the supervisor's boot marker and the quit sockets of the
// programs that run as root. Only its owner writes into it, so nobody of the
// group can take the bus socket's name or a root program's quit socket.
//
// DATA/run/session, mode 3770 (setgid and sticky), owned by the tools' group:
// the quit sockets of the programs that do not run as root (the desktop
// user's player, setup wizard and session program). Each member makes its
// own there, and nobody but its owner and root removes or replaces it.
namespace rundir {

std::string path();            // DATA/run (no trailing "/")
std::string sessionPath();     // DATA/run/session
// Creates both folders (and the data root) when missing and sets their
// modes; false when the run folder cannot be made. Only the run folder's
// owner (root on a box) can do so: others leave them as they are.
bool ensure();

// The folder a program's own quit socket goes into, made where it can be;
// empty when there is none this process may use.
std::string ensureQuitFolder();

// The quit socket of a process of this process's own kind (root or not):
// path() or sessionPath(), + "/ovLauncher_" + pid. For a child whose starter
// named no socket.
std::string quitSocketPath(long pid);
// Where a child may listen, whichever user it runs as: its starter tries
// each (and talks only to the child itself, by its peer's process id).
std::vector<std::string> quitSocketCandidates(long pid);

// A child's socket named by its starter: names made of the process ids to
// come can be taken in advance by any member of the group (the session
// folder is sticky, so the child could not remove them), a name drawn at
// random cannot. "ovLauncher_" and 16 random hexadecimal digits.
std::string newQuitSocketName();
// A name a starter may hand: "ovLauncher_" and 1 to 32 hexadecimal digits.
bool isQuitSocketName(const std::string &name);
// As above, for a socket of that name.
std::string quitSocketPath(const std::string &name);
std::vector<std::string> quitSocketCandidates(const std::string &name);

// The environment variable a starter sets (to its own pid) for a child it
// will send the quit message to; a program started by hand has none and
// therefore no quit socket.
constexpr const char *starterVariable = "OV_QUIT_STARTER";
// The variable in which the starter hands the child its socket's name.
constexpr const char *quitNameVariable = "OV_QUIT_NAME";

} // namespace rundir
