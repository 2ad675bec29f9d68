/*
 * Looks a tool up by its D-Bus name first and falls back to the system's own records when the bus
 * gives no answer.
 */
#include "vigil/vigiltools.h"

#include "bus/dbusutils.h"
#include "services/serviceinstance.h"
#include "system/processes.h"

namespace vigiltools {

int64_t getToolPid(const QString &tool)
{
    const QString busName = DBusUtils::toolBusName(tool);
    if (DBusUtils::isServiceRegistered(busName)) {
        const qint64 pid = DBusUtils::servicePid(busName);
        // The owner can leave the bus between the two calls; without a positive pid the lookup
        // below decides.
        if (pid > 0)
            return pid;
    }
    return SystemSpecific::getPidOfTool(tool);
}

bool checkToolServiceRunning(const QString &tool)
{
    if (DBusUtils::isServiceRegistered(DBusUtils::toolBusName(tool)))
        return true;
    const ServiceInstance service(nullptr, tool, tool, QString(), 0, QString(), true);
    return service.exists() && service.isRunning();
}

} // namespace vigiltools
