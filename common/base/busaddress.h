#pragma once

#include <string>
#include <sys/types.h>

// Where the box's bus lives on Linux: a unix socket in the tools' run folder.
// Over a unix socket the daemon knows each caller's uid and pid (EXTERNAL
// authentication), which the single-instance rule, callerPid and the
// watchdog's caller checks need; a TCP bus answers those queries with 0.
//
// Also the texts of the bus daemon's configuration (the template
// bus/ovbus.conf.in): plain C++, so that the launcher renders the same
// configuration the Qt side (bus/busdaemonconfig.h) does.
namespace busaddress {

// rundir::path() + "/ovbus"
std::string socketPath();

// "unix:path=" + socketPath(), escaped as a D-Bus address.
std::string defaultAddress();

// Call at the very start of main, before any bus connection: when
// DBUS_SESSION_BUS_ADDRESS is unset or empty, sets it to defaultAddress()
// (the run folder is made by whoever starts the daemon, not here). An
// address already set is kept.
// Returns the address in force. Not thread-safe (it changes the
// environment): call before other threads run.
std::string ensureSessionBusAddress();

// A D-Bus address value: bytes outside [-0-9A-Za-z_/.\*] are written %XX, so
// that a path with blanks, commas or semicolons stays one value.
std::string escapeAddressValue(const std::string &value);

// "unix:path=" followed by the escaped socket path.
std::string unixSocketAddress(const std::string &socketPath);

// How the configuration names a group: its name, or its number when the
// system has no name for it.
std::string groupText(gid_t gid);

// The template with @SOCKET_PATH@ (the escaped socket path) and @TOOLS_GROUP@
// (a group name or number) filled in; both XML-escaped.
std::string renderDaemonConfig(const std::string &templateText, const std::string &socketPath,
                               const std::string &toolsGroup);

} // namespace busaddress
