#include "system/shellfunctions.h"

#include "base/paths.h"
#include "platform/folderpermissions.h"
#include "platform/procfs_linux.h"
#include "platform/usersession_linux.h"
#include "platform/toolsaccount.h"
#include "system/systemspecificlogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace SystemSpecific {

void runTroubleshootScript()
{
    const QString script = QString::fromStdString(paths::getCurrentToolsBinDir()) + QStringLiteral("/troubleshoot.sh");
    QProcess::execute(script, {});
}

QString applicationDirPath()
{
    const QString executable = QString::fromStdString(procfs::processExecutable(::getpid()));
    return QFileInfo(executable).absolutePath();
}

bool isElevated()
{
    return ::geteuid() == 0;
}

bool checkAndGrantPrivileges(int processId)
{
    if (processId <= 0) {
        qCDebug(lcSystemSpecific) << "Invalid pid" << processId << ", cannot check and grant privileges";
        return false;
    }
    // Read before and after the checks: a process that ended meanwhile and
    // left its pid to another is never granted anything.
    const uint64_t startTime = procfs::processStartTime(processId);
    const QString executable = QFileInfo(QString::fromStdString(procfs::processExecutable(processId)))
                                   .canonicalFilePath();
    const QString tools = QFileInfo(QString::fromStdString(paths::getToolsDir())).canonicalFilePath();
    if (startTime == 0 || executable.isEmpty() || tools.isEmpty()) {
        qCDebug(lcSystemSpecific) << "Cannot check process" << processId << "against the tools folder";
        return false;
    }
    // Canonical paths, so a prefix test on "<tools>/" compares whole
    // components: "<tools>2/x" and "<tools>/../x" never pass.
    if (!executable.startsWith(tools + QLatin1Char('/'))) {
        qCDebug(lcSystemSpecific) << "Process" << processId << "runs" << executable << "from outside the tools";
        return false;
    }
    // The tools run as root or the tools' user; those of the user's session
    // as the user of the active graphical session.
    const long uid = procfs::processUserId(processId);
    usersession::Session session;
    const bool sessionUser = uid >= 0 && usersession::activeSession(&session) && session.uid == static_cast<uid_t>(uid);
    if (uid < 0 || (!toolsaccount::isToolsUserOrRoot(static_cast<uid_t>(uid)) && !sessionUser)) {
        qCDebug(lcSystemSpecific) << "Process" << processId << "runs as user" << uid;
        return false;
    }
    if (procfs::processStartTime(processId) != startTime) {
        qCDebug(lcSystemSpecific) << "Process" << processId << "ended during the check";
        return false;
    }
    return true;
}

void setPermissions(const QString &path)
{
    makeWritableForAll(QFile::encodeName(path).toStdString());
}

void prepareFilePermissions() {}

void setHostname(const QString &, bool) {}

bool performBoxReset()
{
    return false;
}

int executeSystemFallbackCommand(const QByteArray &, const QByteArray &, const QByteArray &)
{
    return -1;
}

} // namespace SystemSpecific
