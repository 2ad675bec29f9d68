#pragma once

#include <string>

// The folder for the box's sockets (the bus socket, the quit sockets):
// DATA/run, mode 0750, owned by the tools' group, so that only the tools
// reach what lies in it.
namespace rundir {

std::string path();            // DATA/run (no trailing "/")
// Creates the folder (and the data root) when missing and sets its mode;
// false when it cannot be made.
bool ensure();

// The quit socket of a process: path() + "/ovLauncher_" + pid.
std::string quitSocketPath(long pid);

// The environment variable a starter sets (to its own pid) for a child it
// will send the quit message to; a program started by hand has none and
// therefore no quit socket.
constexpr const char *starterVariable = "OV_QUIT_STARTER";

} // namespace rundir
