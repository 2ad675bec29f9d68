#include "overseer/callercheck.h"

#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "runtime/logger.h"
#include "services/servicehandlingscm.h"
#include "system/shellfunctions.h"

#include <QFileInfo>

#include <unistd.h>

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

QString fileName(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).fileName();
}

// A run state names a process of the box only when root or the watchdog's
// own user wrote it (the box's service layer runs as one of them; a state
// that someone else wrote or could change says nothing), and the process it
// names runs as its writer (root may start a service that changes its user)
// and runs the record's program (by name: a new version may have been
// installed since it started).
bool isServiceProcess(const servicemanager::ServiceStore &services, pid_t pid, uint64_t startTime)
{
    for (const std::string &name : services.names()) {
        uid_t writer = 0;
        const servicemanager::RunState state = services.runStateWithWriter(name, &writer);
        if (state.pid != pid || state.startTime != startTime)
            continue;
        if (writer != 0 && writer != ::geteuid()) {
            qCDebug(lcCallerCheck, "The run state of '%s' was written by user %u", name.c_str(),
                    static_cast<unsigned>(writer));
            continue;
        }
        const long user = procfs::processUserId(pid);
        servicemanager::ServiceRecord record;
        if (user < 0 || (writer != 0 && static_cast<uid_t>(user) != writer) || !services.read(name, &record)
            || record.commandLine.empty()
            || fileName(procfs::processExecutable(pid)) != fileName(record.commandLine.front())) {
            qCDebug(lcCallerCheck, "Process %d is not what the record of '%s' started", static_cast<int>(pid),
                    name.c_str());
            continue;
        }
        return true;
    }
    return false;
}

bool startedAsService(const servicemanager::ServiceStore &services, pid_t pid, uint64_t startTime)
{
    if (isServiceProcess(services, pid, startTime))
        return true;
    // A service run through the launcher: the launcher is the recorded
    // process and the tool its child.
    const pid_t parent = procfs::readProcessStat(pid).parent;
    const uint64_t parentStart = parent > 1 ? procfs::processStartTime(parent) : 0;
    if (parentStart == 0 || parentStart > startTime
        || fileName(procfs::processExecutable(parent)) != QLatin1String("ovLauncher")
        || !SystemSpecific::checkAndGrantPrivileges(static_cast<int>(parent)))
        return false;
    return isServiceProcess(services, parent, parentStart);
}

// Whoever can start a program can put a library into it (LD_PRELOAD) or run
// it from a changed environment, so the program's path proves nothing about
// the code that runs: only processes that the box itself started count, as
// the service layer recorded them (pid and start time, in a state file that
// only its writer can change).
bool startedByTheBox(pid_t pid, uint64_t startTime)
{
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    if (startedAsService(services, pid, startTime))
        return true;
    // A service that has just been started may call before its starter has
    // written its record: the start lock is held until then.
    const servicemanager::ServiceStore::StartLock settled(services);
    return startedAsService(services, pid, startTime);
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
        || !SystemSpecific::checkAndGrantPrivileges(static_cast<int>(pid))
        || !startedByTheBox(static_cast<pid_t>(pid), startTime))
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
