#include "usercontext/dbuscmdproxy.h"

#include "base/paths.h"
#include "base/processutil.h"
#include "bus/dbusutils.h"
#include "platform/procfs_linux.h"
#include "platform/toolsaccount.h"
#include "system/systemtools.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcDbusCmdProxy, "dbuscmdproxy")

namespace {

// The player runs as the session's user, so this program's own user counts
// besides root and the tools' user.
bool mayCommand(int pid)
{
    if (pid <= 0)
        return false;
    // Read before and after: a caller that ended and left its pid to
    // another process is not served.
    const uint64_t startTime = procfs::processStartTime(pid);
    const long uid = procfs::processUserId(pid);
    if (startTime == 0 || uid < 0)
        return false;
    const std::string program = procfs::processExecutable(pid);
    bool allowed = false;
    if (program.empty()) {
        // The kernel shows a process's executable to root and to its own
        // user only, and to that user not even when the process is closed to
        // debuggers, as the box's programs of the session's user are: so the
        // watchdog (root) and the player are never seen from here. Root, or
        // a process of our own user, could do all that is asked of us
        // itself; anyone else is not served unseen.
        allowed = uid == 0 || static_cast<uid_t>(uid) == ::getuid();
    } else {
        const QString executable = QFileInfo(QString::fromStdString(program)).canonicalFilePath();
        const QString tools = QFileInfo(QString::fromStdString(paths::getToolsDir())).canonicalFilePath();
        // Canonical paths compared up to a separator: "<tools>2/x" never passes.
        allowed = !executable.isEmpty() && !tools.isEmpty() && executable.startsWith(tools + QLatin1Char('/'))
            && (toolsaccount::isToolsUserOrRoot(static_cast<uid_t>(uid)) || static_cast<uid_t>(uid) == ::getuid());
    }
    return allowed && procfs::processStartTime(pid) == startTime;
}

} // namespace

DBusCmdProxy::DBusCmdProxy(QObject *parent)
    : QObject(parent)
{
}

bool DBusCmdProxy::callerAllowed()
{
    if (!calledFromDBus())
        return true;
    const int pid = int(DBusUtils::callerPid(connection(), message()));
    if (mayCommand(pid))
        return true;
    qWarning("Cannot grant pid %d privileges", pid);
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Cannot grant pid %1 privileges").arg(pid));
    return false;
}

void DBusCmdProxy::requestShell()
{
    if (callerAllowed())
        startSystemTool(Terminal);
}

void DBusCmdProxy::requestFileBrowser()
{
    if (callerAllowed())
        startSystemTool(Explorer);
}

bool DBusCmdProxy::setMainWindowPosition(int pid, bool topmost, bool fullscreen, int x, int y, int width,
                                         int height)
{
    if (!callerAllowed())
        return false;
    qCDebug(lcDbusCmdProxy, "Setting main window position for pid %d", pid);
    return processutil::setMainWindowPosition(pid, topmost, fullscreen, x, y, width, height);
}

bool DBusCmdProxy::makeMainWindowTopmost(int pid)
{
    if (!callerAllowed())
        return false;
    qCDebug(lcDbusCmdProxy, "Setting main window as topmost for pid %d", pid);
    return processutil::makeMainWindowTopmost(pid);
}

bool DBusCmdProxy::placeMainWindowOnForeground(int pid)
{
    if (!callerAllowed())
        return false;
    qCDebug(lcDbusCmdProxy, "Setting main window on foreground for pid %d", pid);
    return processutil::placeMainWindowOnForeground(pid);
}

bool DBusCmdProxy::restoreMainWindow(int pid)
{
    if (!callerAllowed())
        return false;
    qCDebug(lcDbusCmdProxy, "Restoring main window for pid %d", pid);
    return processutil::restoreMainWindow(pid);
}
