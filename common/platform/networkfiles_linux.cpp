/*
 * Parses line-oriented kernel and resolver text files, opening the given file anew on each call
 * and keeping no state between calls. A file that cannot be opened yields the same empty or zero
 * result as one without a match.
 */
#include "platform/networkfiles_linux.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace networkfiles {

namespace {

struct DefaultRoute
{
    std::string interface;
    std::string gateway;
};

// The gateway and interface getters each run this search anew, so two calls may describe different
// routes if the table changes in between.
DefaultRoute findDefaultRoute(const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> interface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        const unsigned long gatewayValue = std::strtoul(gateway.c_str(), nullptr, 16);
        if (interface == "lo" || std::strtoul(destination.c_str(), nullptr, 16) != 0
            || std::strtoul(mask.c_str(), nullptr, 16) != 0 || gatewayValue == 0)
            continue;
        // The file holds the address in the kernel's (network) byte order,
        // printed as a host-order number.
        in_addr address{};
        // On a little-endian machine "0102A8C0" becomes the bytes C0 A8 02 01, which is
        // 192.168.2.1.
        address.s_addr = static_cast<in_addr_t>(gatewayValue);
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &address, text, sizeof text))
            continue;
        return {interface, text};
    }
    return {};
}

} // namespace

std::string defaultGateway(const std::string &file)
{
    return findDefaultRoute(file).gateway;
}

std::string defaultRouteInterface(const std::string &file)
{
    return findDefaultRoute(file).interface;
}

std::vector<std::string> nameServers(const std::string &file)
{
    std::vector<std::string> servers;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string keyword, server;
        // Only the first word after the keyword is taken; the text is not checked to be an
        // address.
        if (fields >> keyword >> server && keyword == "nameserver")
            servers.push_back(server);
    }
    return servers;
}

int linkQuality(const std::string &interface, const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Extraction drops the padding in front of the name, so the comparison is with the bare
        // name.
        std::istringstream name(line.substr(0, colon));
        std::string found;
        if (!(name >> found) || found != interface)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        std::string status;
        // Read as a double because the column may carry a dot: "54." gives 54.
        double link = 0;
        if (fields >> status >> link)
            return static_cast<int>(link);
        return 0;
    }
    return 0;
}

} // namespace networkfiles
