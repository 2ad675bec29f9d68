/*
 * Derives the bus address from the run folder and publishes it through the environment when none
 * is set there.
 */
#include "bus/busaddress.h"

#include "base/rundir.h"
#include "bus/busdaemonconfig.h"

#include <cstdlib>

namespace busaddress {

std::string socketPath()
{
    return rundir::path() + "/ovbus";
}

std::string defaultAddress()
{
    const QByteArray path = QByteArray::fromStdString(socketPath());
    return busdaemonconfig::unixSocketAddress(path).toStdString();
}

std::string ensureSessionBusAddress()
{
    const char *current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (current && *current)
        return current;
    (void)rundir::ensure();
    // setenv() gets the overwrite flag 1 because the variable may exist with an empty value.
    const std::string address = defaultAddress();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return address;
}

} // namespace busaddress
