/*
 * Turns bus calls into work for the watchdog. Tool requests first pass callercheck::isAllowed on
 * the session bus; the asynchronous forms are then emitted as signals for the supervision to act
 * on, while the synchronous stop and restart also check the name and work on a ServiceInstance
 * directly, so that their reply carries the result. The list of watched names is shared by the
 * whole process and has to be set before those two can serve a watched tool. The remaining calls
 * answer queries about the network device and the CPU load.
 */
#include "overseer/dbushandler.h"

#include "bus/dbusutils.h"
#include "net/networkdevicemanager.h"
#include "overseer/callercheck.h"
#include "services/serviceinstance.h"
#include "services/servicehandlingscm.h"
#include "system/processes.h"
#include "system/systeminfo.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

Q_LOGGING_CATEGORY(lcDbusHandler, "dbushandler")

namespace {

// Held as a function-local static, so the list is built at its first use and does not depend on
// the initialisation order of other globals.
QStringList &watchedTools()
{
    static QStringList names;
    return names;
}

} // namespace

DBusHandler::DBusHandler(QObject *application)
    : QDBusAbstractAdaptor(application)
{
}

void DBusHandler::setWatchedTools(const QStringList &toolNames)
{
    // Replaces the whole list: names from an earlier call that are not in the new one are no
    // longer servable as watched tools.
    watchedTools() = toolNames;
}

bool DBusHandler::isServableName(const QString &toolName)
{
    // The watchdog never stops or restarts itself: the service supervisor
    // does that.
    if (toolName.isEmpty() || toolName == ServiceHandlingSCM::busServiceName()
        || toolName == QCoreApplication::applicationName())
        return false;
    // Until setWatchedTools() has run, the first test finds nothing and only the box's own
    // services pass.
    return watchedTools().contains(toolName) || SystemSpecific::getOwnServices().contains(toolName);
}

void DBusHandler::heartbeat(const QString &toolName)
{
    emit heartbeatReceived(toolName);
}

void DBusHandler::startTool(const QString &toolName, const QDBusMessage &message)
{
    if (!callercheck::isAllowed(DBusUtils::sessionBus(), message))
        return;
    emit startToolReceived(toolName);
}

void DBusHandler::stopTool(const QString &toolName, const QDBusMessage &message)
{
    if (!callercheck::isAllowed(DBusUtils::sessionBus(), message))
        return;
    emit stopToolReceived(toolName);
}

bool DBusHandler::stopToolSync(const QString &toolName, const QDBusMessage &message)
{
    if (!callercheck::isAllowed(DBusUtils::sessionBus(), message))
        return false;
    if (!isServableName(toolName)) {
        // The name comes from the bus, so at most 200 characters of it reach the log.
        qCWarning(lcDbusHandler, "Refusing to stop '%s': not a service of the box",
                  toolName.left(200).toUtf8().constData());
        return false;
    }
    // Built for this one call and gone when it returns. The supervision gets no signal on this
    // path.
    ServiceInstance service(nullptr, toolName, QString(), QStringLiteral("current"), 0, QString(), true);
    return service.stop();
}

void DBusHandler::restartTool(const QString &toolName, const QDBusMessage &message)
{
    if (!callercheck::isAllowed(DBusUtils::sessionBus(), message))
        return;
    emit restartToolReceived(toolName);
}

bool DBusHandler::restartToolSync(const QString &toolName, const QDBusMessage &message)
{
    if (!callercheck::isAllowed(DBusUtils::sessionBus(), message))
        return false;
    if (!isServableName(toolName)) {
        qCWarning(lcDbusHandler, "Refusing to restart '%s': not a service of the box",
                  toolName.left(200).toUtf8().constData());
        return false;
    }
    ServiceInstance service(nullptr, toolName, QString(), QStringLiteral("current"), 0, QString(), true);
    return service.restart();
}

void DBusHandler::inhibitChecking(const QString &toolName, bool inhibit, const QDBusMessage &message)
{
    if (!callercheck::isAllowed(DBusUtils::sessionBus(), message))
        return;
    emit inhibitCheckingReceived(toolName, inhibit);
}

bool DBusHandler::inhibitCheckingSync(const QString &toolName, bool inhibit, const QDBusMessage &message)
{
    if (!callercheck::isAllowed(DBusUtils::sessionBus(), message))
        return false;
    emit inhibitCheckingReceived(toolName, inhibit);
    // True means that the caller was accepted and the signal emitted; it does not tell what the
    // receivers did with the request.
    return true;
}

QString DBusHandler::activeNetworkDevice()
{
    NetworkDeviceManager manager;
    const NetworkDevicePtr device = manager.activeDevice();
    // Without an active device the reply is an empty string, not an empty JSON object, so a client
    // has to test for that before parsing.
    if (!device)
        return QString();
    QStringList dns;
    // The servers end up in one string, not in a JSON array: two servers a and b become "a, b",
    // and none gives an empty value.
    for (const QByteArray &server : device->ipv4.dnsServers)
        dns.append(QString::fromUtf8(server));
    QJsonObject object;
    object.insert(QStringLiteral("ipAddress"), QString::fromUtf8(device->ipv4.address).trimmed());
    object.insert(QStringLiteral("netmask"), QString::fromUtf8(device->ipv4.netmask).trimmed());
    object.insert(QStringLiteral("dns"), dns.join(QStringLiteral(", ")));
    object.insert(QStringLiteral("gateway"), QString::fromUtf8(device->ipv4.gateway));
    object.insert(QStringLiteral("netInterface"), QString::fromUtf8(device->name));
    object.insert(QStringLiteral("mac"), QString::fromUtf8(device->macAddress));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

double DBusHandler::cpuUsage()
{
    return SystemSpecific::getCpuUsage();
}
