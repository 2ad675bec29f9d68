#pragma once

#include <string>

// Where the box's bus lives on Linux: a unix socket in the tools' run folder.
// Over a unix socket the daemon knows each caller's uid and pid (EXTERNAL
// authentication), which the single-instance rule, callerPid and the
// watchdog's caller checks need; a TCP bus answers those queries with 0.
namespace busaddress {

// rundir::path() + "/ovbus"
std::string socketPath();

// "unix:path=" + socketPath(), escaped as a D-Bus address.
std::string defaultAddress();

// Call at the very start of main, before any bus connection: when
// DBUS_SESSION_BUS_ADDRESS is unset or empty, creates the run folder (0750)
// and sets the variable to defaultAddress(). An address already set is kept.
// Returns the address in force. Not thread-safe (it changes the
// environment): call before other threads run.
std::string ensureSessionBusAddress();

} // namespace busaddress
