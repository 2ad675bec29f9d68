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

} // namespace rundir
