#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>

#include <cstdint>
#include <sys/types.h>

Q_DECLARE_LOGGING_CATEGORY(lcCallerCheck)

// Who may use the watchdog's rights: a bus caller is served only when it is
// one of the box's own programs. The sender's pid and uid come from the bus
// daemon (never from the caller's arguments); the process must run from the
// install root's tools folder, as the daemon's uid, which is root, the tools'
// user or the user of the active graphical session; it must be a process the
// box started: a service's process as the service layer recorded it, or the
// tool that the launcher of such a service started (so a copy of a tools
// program run by hand, with a library put into it, is refused), where only
// run states written by root or the watchdog's own user count and the process
// must run the record's program as the state's writer; its start time is
// read before and after the checks and must not change, and the sender must
// still be on the bus afterwards (a caller that exits and leaves its pid to
// another process is refused).
namespace callercheck {

struct Caller
{
    qint64 pid = 0;
    uid_t uid = 0;
    uint64_t startTime = 0;
};

// False, with the refusal messages ("Cannot grant pid <pid> privileges"), for
// any other caller.
bool isAllowed(const QDBusConnection &connection, const QDBusMessage &message, Caller *caller = nullptr);

} // namespace callercheck
