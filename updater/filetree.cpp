/*
 * Deletes trees on disk with lstat and nftw, treating a symbolic link as an entry and not as the
 * way to its target. removeTree() unlinks a link or a file itself and hands a real folder to
 * removeEntry() entry by entry.
 */
#include "updater/filetree.h"

#include <QFile>

#include <cerrno>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filetree {

namespace {

int removeEntry(const char *path, const struct stat *, int type, FTW *)
{
    const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    // An entry that vanished meanwhile counts as removed; -1 makes nftw stop there.
    return result == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

bool isLink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool removeTree(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(name.constData()) == 0;
    // Depth first, links as themselves, never leaving the file system.
    return ::nftw(name.constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

} // namespace filetree
