#include "overseer/callercheck.h"

#include "platform/procfs_linux.h"
#include "runtime/logger.h"
#include "system/shellfunctions.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcCallerCheck, "dbus.fileproxy")

namespace callercheck {

namespace {

bool credentials(const QDBusConnection &connection, const QString &sender, qint64 *pid, qint64 *uid)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetConnectionCredentials"));
    call << sender;
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    QVariantMap values;
    reply.arguments().constFirst().value<QDBusArgument>() >> values;
    if (!values.contains(QStringLiteral("ProcessID")) || !values.contains(QStringLiteral("UnixUserID")))
        return false;
    *pid = values.value(QStringLiteral("ProcessID")).toLongLong();
    *uid = values.value(QStringLiteral("UnixUserID")).toLongLong();
    return true;
}

bool refuse(qint64 pid)
{
    if (Logger::level() > 2)
        qCInfo(lcCallerCheck, "Dbus-Caller with pid %s is not an allowed ov service",
               QByteArray::number(pid).constData());
    qCCritical(lcCallerCheck, "Cannot grant pid %lld privileges", static_cast<long long>(pid));
    return false;
}

} // namespace

bool isAllowed(const QDBusConnection &connection, const QDBusMessage &message, Caller *caller)
{
    if (lcCallerCheck().isDebugEnabled())
        qCDebug(lcCallerCheck) << message;
    qint64 pid = 0;
    qint64 uid = -1;
    if (!credentials(connection, message.service(), &pid, &uid))
        return refuse(pid);
    qCDebug(lcCallerCheck).noquote() << QStringLiteral("The caller PID is: ") + QString::number(pid);
    if (pid <= 0 || uid < 0)
        return refuse(pid);
    const uint64_t startTime = procfs::processStartTime(static_cast<pid_t>(pid));
    if (startTime == 0 || procfs::processUserId(static_cast<pid_t>(pid)) != uid
        || !SystemSpecific::checkAndGrantPrivileges(static_cast<int>(pid)))
        return refuse(pid);
    // The same process still, and still the sender.
    if (procfs::processStartTime(static_cast<pid_t>(pid)) != startTime || !connection.interface()
        || !connection.interface()->isServiceRegistered(message.service()).value())
        return refuse(pid);
    if (caller) {
        caller->pid = pid;
        caller->uid = static_cast<uid_t>(uid);
        caller->startTime = startTime;
    }
    return true;
}

} // namespace callercheck
