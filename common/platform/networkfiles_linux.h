#pragma once

#include <string>
#include <vector>

// The network parameters the kernel and the resolver keep in files. Both
// readers take the file, so tests run them on fixtures; /proc/net/route shows
// the routes of the reader's own network namespace. Thread-safe.
namespace networkfiles {

constexpr const char *routeFile = "/proc/net/route";
constexpr const char *resolverFile = "/etc/resolv.conf";
constexpr const char *wirelessFile = "/proc/net/wireless";

// The gateway of the first default route (destination and mask 0) whose
// interface is not the loopback one and whose gateway is not 0.0.0.0, as
// dotted text; empty when there is none.
std::string defaultGateway(const std::string &file = routeFile);
// The interface of that route; empty when there is none.
std::string defaultRouteInterface(const std::string &file = routeFile);

// The "nameserver" entries in the file's order.
std::vector<std::string> nameServers(const std::string &file = resolverFile);

// The link quality the wireless driver reports for the interface (the
// "link" column, its fraction cut off); 0 for an interface the file does not
// list (not wireless) or a file that cannot be read.
int linkQuality(const std::string &interface, const std::string &file = wirelessFile);

} // namespace networkfiles
