#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

class QObject;

Q_DECLARE_LOGGING_CATEGORY(lcDbusUtils)

// The thin layer every program uses for the box's bus: claiming the program's
// bus name (the single-instance rule), exporting its adaptors and the details
// object, asking the daemon who owns a name, reading another program's
// property.
//
// Every function may be called from any thread: each takes Qt's shared,
// thread-safe connection of the chosen bus anew and keeps nothing. Blocking
// calls block only the calling thread: getProperty at most 2000 ms, the
// daemon queries and sendReloadConfig with Qt's default time-out.
namespace DBusUtils {

// "com.orvanta.tools."
QString toolBusNamePrefix();

// The running program's name (its log folder, its bus name): the logger's log
// name when main set one, else the application name.
QString programName();

// "com.orvanta.tools." + program, then the decimal instance unless it is -1.
QString toolBusName(const QString &program, int instance = -1);

// Claims toolBusName(programName(), instance), exports root's adaptors at "/"
// and the details object at "/CommonDetails". False (logged) when the bus is
// unreachable, the name is owned already or an export fails. On success the
// shutdown handler learns to release the name at the orderly stop and to ask
// the watchdog for a restart after a crash (as the crash hook; a program
// that wants another sets its own afterwards). Call once from the main
// thread before the event loop runs.
[[nodiscard]] bool registerService(QObject *root, int instance = -1);

// Exports object at path on the session bus with all its contents.
[[nodiscard]] bool registerObject(QObject *object, const QString &path);

bool isConnected(QDBusConnection::BusType bus = QDBusConnection::SessionBus);

// The name has an owner; false when not connected or on a daemon error.
bool isServiceRegistered(const QString &busName,
                         QDBusConnection::BusType bus = QDBusConnection::SessionBus);

// The plain tool name (no instance number) is owned on the session bus.
bool isToolRunning(const QString &program);

// The pid of the name's owner as the daemon reports it; -1 (logged) on an
// error, for example when nobody owns the name.
qint64 servicePid(const QString &busName, QDBusConnection::BusType bus = QDBusConnection::SessionBus);

// The pid of the process that sent message on connection; 0 on an error.
quint32 callerPid(const QDBusConnection &connection, const QDBusMessage &message);

// The property's current value, or an invalid variant on an error reply, a
// missing program or after 2000 ms. Logs nothing.
QVariant getProperty(const QString &busName, const QString &path, const QString &interfaceName,
                     const QString &propertyName,
                     QDBusConnection::BusType bus = QDBusConnection::SessionBus);

// Asks the system bus daemon to reload its configuration; nothing when there
// is no system bus.
void sendReloadConfig();

QDBusConnection sessionBus();

} // namespace DBusUtils
