/*
 * Puts a program on the session bus and answers questions about names there. registerService()
 * claims the name, exports the objects and then installs the shutdown hooks, stopping at the first
 * failure, so the hooks are set only after a complete registration. The query functions turn a
 * missing connection or an error reply into a plain value such as false, 0, -1 or an invalid
 * variant, so their callers handle no D-Bus errors.
 */
#include "bus/dbusutils.h"

#include "bus/commondetails.h"
#include "bus/overseerclient.h"
#include "runtime/logger.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>

#include <atomic>
#include <memory>

Q_LOGGING_CATEGORY(lcDbusUtils, "dbusutils")

namespace {

// Every bus type other than SystemBus ends up on the session bus.
QDBusConnection connectionFor(QDBusConnection::BusType bus)
{
    return bus == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                             : QDBusConnection::sessionBus();
}

constexpr int getPropertyTimeoutMs = 2000;

// What a program that owns a bus name leaves to its end: the orderly stop
// releases the name, so that the watchdog sees the program go at once; a
// crash asks the watchdog to restart it (the watchdog is never asked to
// restart itself).
void installShutdownHooks(const QString &busName, const QString &toolName)
{
    ShutdownHelper &helper = ShutdownHelper::instance();
    // Shared between the copies of the hook, which outlives this function; an atomic cannot be
    // copied into the lambda itself. exchange() lets only the first run release the name, even if
    // two threads get here together.
    auto released = std::make_shared<std::atomic<bool>>(false);
    helper.addDisconnectHook([busName, released] {
        if (released->exchange(true))
            return;
        // Fetched when the hook runs, since the connection may have been lost after registration.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.unregisterService(busName);
    });
    if (toolName == QLatin1String("ovOverseer"))
        return;
    // The crashed program must still exist when the watchdog looks at the
    // caller, so the hook waits for the watchdog to take the request (the
    // crashed thread waits 1500 ms for the hook).
    helper.setCrashHook([toolName] { OverseerClient::restartToolBeforeEnd(toolName, 1000); });
}

} // namespace

namespace DBusUtils {

QString toolBusNamePrefix()
{
    return QStringLiteral("com.orvanta.tools.");
}

QString programName()
{
    const std::string logName = Logger::logName();
    if (!logName.empty())
        return QString::fromStdString(logName);
    return QCoreApplication::applicationName();
}

// Program "ovPlayer" with instance 2 gives "com.orvanta.tools.ovPlayer2". Instance 0 is a number
// like the others and is appended too; only -1 means none.
QString toolBusName(const QString &program, int instance)
{
    QString name = toolBusNamePrefix() + program;
    if (instance != -1)
        name += QString::number(instance);
    return name;
}

bool registerService(QObject *root, int instance)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning("Could not connect to dbus daemon");
        // An unset variable prints as empty text, because constData() of a null QByteArray points
        // to an empty string.
        qWarning("DBUS_SESSION_BUS_ADDRESS=%s", qgetenv("DBUS_SESSION_BUS_ADDRESS").constData());
        qCCritical(lcDbusUtils, "Could not connect to the dbus daemon.");
        return false;
    }

    const QString program = programName();
    const QString name = toolBusName(program, instance);
    // Claimed before the exports, so a second instance stops here without having exported anything
    // or installed hooks.
    if (!bus.registerService(name)) {
        qWarning().noquote() << "Could not register service." << name
                             << "Maybe another instance is already running?";
        qCCritical(lcDbusUtils).noquote().nospace()
            << "Could not register service '" << name << "'. Maybe another instance is already running?";
        return false;
    }

    // ExportAdaptors publishes only the adaptors attached to root, not root's own slots or
    // properties. The details object has no adaptor and is exported through its properties
    // instead.
    bool exported = bus.registerObject(QStringLiteral("/"), root, QDBusConnection::ExportAdaptors);
    if (exported)
        exported = bus.registerObject(QStringLiteral("/CommonDetails"), CommonDetails::instance(root),
                                      QDBusConnection::ExportAllProperties);
    if (!exported) {
        qWarning("Could not register dbus object");
        qCCritical(lcDbusUtils, "Could not register object on the bus.");
        return false;
    }
    // The restart request needs the tool name without the bus prefix but with the instance, for
    // example "ovPlayer2", so that the right instance is restarted.
    installShutdownHooks(name, instance == -1 ? program : program + QString::number(instance));
    return true;
}

bool registerObject(QObject *object, const QString &path)
{
    if (!object) {
        qCDebug(lcDbusUtils, "Object is null");
        return false;
    }
    // Unlike the export in registerService(), this publishes the object's own slots, signals and
    // properties, whether marked scriptable or not.
    if (QDBusConnection::sessionBus().registerObject(path, object, QDBusConnection::ExportAllContents))
        return true;
    qWarning("Could not register dbus object");
    return false;
}

bool isConnected(QDBusConnection::BusType bus)
{
    return connectionFor(bus).isConnected();
}

bool isServiceRegistered(const QString &busName, QDBusConnection::BusType bus)
{
    const QDBusConnection connection = connectionFor(bus);
    // interface() is null without a connection to a daemon, so it is tested before it is used
    // below.
    if (!connection.isConnected() || !connection.interface())
        return false;
    const QDBusReply<bool> reply = connection.interface()->isServiceRegistered(busName);
    return reply.isValid() && reply.value();
}

bool isToolRunning(const QString &program)
{
    return isServiceRegistered(toolBusName(program), QDBusConnection::SessionBus);
}

qint64 servicePid(const QString &busName, QDBusConnection::BusType bus)
{
    const QDBusConnection connection = connectionFor(bus);
    QDBusConnectionInterface *daemon = connection.interface();
    // A missing daemon interface is turned into an error reply, so that both kinds of failure pass
    // through the one warning below.
    QDBusReply<uint> reply = daemon ? daemon->servicePid(busName)
                                    : QDBusReply<uint>(QDBusError(QDBusError::Disconnected,
                                                                  connection.lastError().message()));
    if (!reply.isValid()) {
        qCWarning(lcDbusUtils, "Error occured while trying to read DBus information of service '%s': %s",
                  busName.toUtf8().constData(), reply.error().message().toUtf8().constData());
        return -1;
    }
    // The unsigned pid widens to qint64 without loss and cannot be mistaken for the -1 of the
    // error case.
    return reply.value();
}

quint32 callerPid(const QDBusConnection &connection, const QDBusMessage &message)
{
    QDBusConnectionInterface *daemon = connection.interface();
    if (!daemon)
        return 0;
    // For a received message service() is the sender's name on the bus. The daemon can look it up
    // only while the sender is still connected, so a caller that has already gone yields 0.
    const QDBusReply<uint> reply = daemon->servicePid(message.service());
    return reply.isValid() ? reply.value() : 0;
}

QVariant getProperty(const QString &busName, const QString &path, const QString &interfaceName,
                     const QString &propertyName, QDBusConnection::BusType bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The standard Get method expects the interface name first and the property name second.
    call << interfaceName << propertyName;
    // Block waits without running the event loop, so no other event of this thread is handled
    // meanwhile. A time-out comes back as an error message and fails the type test below.
    const QDBusMessage reply = connectionFor(bus).call(call, QDBus::Block, getPropertyTimeoutMs);
    // An error reply carries its text as first argument; only a real answer
    // holds the value wrapped in a variant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariant first = reply.arguments().constFirst();
    if (first.userType() != qMetaTypeId<QDBusVariant>())
        return {};
    // Takes off the D-Bus wrapper: a string property arrives as a QDBusVariant and is returned as
    // a QVariant holding a QString.
    return qvariant_cast<QDBusVariant>(first).variant();
}

void sendReloadConfig()
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
    const QDBusMessage reply = system.call(call);
    // InvalidMessage is the type of an empty reply, so it counts as a failure just like an error
    // answer.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.type() == QDBusMessage::InvalidMessage)
        qCWarning(lcDbusUtils, "Unable to send config reload request to the system bus.");
}

QDBusConnection sessionBus()
{
    return QDBusConnection::sessionBus();
}

} // namespace DBusUtils
