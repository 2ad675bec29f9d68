/*
 * Brings one path to the tools' group and the given mode, changing only what differs from what
 * stat reports.
 */
#include "settings/toolsgroupmode.h"

#include "platform/toolsaccount.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

bool setToolsGroupMode(const QString &path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return false;
    // An owner of -1 leaves the user unchanged.
    if (st.st_gid != toolsaccount::groupId())
        (void)::chown(native.constData(), static_cast<uid_t>(-1), toolsaccount::groupId());
    return (st.st_mode & 07777) == mode || ::chmod(native.constData(), mode) == 0;
}
