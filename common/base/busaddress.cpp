/*
 * Derives the D-Bus address from the run folder and puts it into the environment when none is set
 * there; it also fills a socket path and a group into the daemon's configuration template. Both
 * routes share one escaping, so the address and the configuration spell a path alike.
 */
#include "base/busaddress.h"

#include "base/rundir.h"

#include <cstdlib>
#include <grp.h>

namespace busaddress {

namespace {

std::string xmlEscaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a value that itself contains the placeholder
    // is not expanded again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string socketPath()
{
    return rundir::path() + "/ovbus";
}

std::string defaultAddress()
{
    return unixSocketAddress(socketPath());
}

std::string ensureSessionBusAddress()
{
    const char *current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (current && *current)
        return current;
    // The folder is the bus daemon's starter's to make: a program that only
    // answers --help leaves the box as it found it.
    const std::string address = defaultAddress();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return address;
}

std::string escapeAddressValue(const std::string &value)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Unsigned, because a byte from 0x80 up could otherwise be negative and index outside the
        // digit table; 0xC3 gives "%c3".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-'
            || u == '_' || u == '/' || u == '.' || u == '\\' || u == '*') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xf];
        }
    }
    return out;
}

std::string unixSocketAddress(const std::string &socketPath)
{
    return "unix:path=" + escapeAddressValue(socketPath);
}

std::string groupText(gid_t gid)
{
    // The entry lies in storage that the next lookup may overwrite; returning a string copies the
    // name out at once.
    if (const group *entry = ::getgrgid(gid))
        return entry->gr_name;
    return std::to_string(gid);
}

std::string renderDaemonConfig(const std::string &templateText, const std::string &socketPath,
                               const std::string &toolsGroup)
{
    std::string out = templateText;
    // Address escaping is the inner layer, since an XML reader undoes its own layer first: "&"
    // becomes "%26", which XML escaping leaves alone.
    replaceAll(out, "@SOCKET_PATH@", xmlEscaped(escapeAddressValue(socketPath)));
    replaceAll(out, "@TOOLS_GROUP@", xmlEscaped(toolsGroup));
    return out;
}

} // namespace busaddress
