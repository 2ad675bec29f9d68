/*
 * Walks a program folder depth first and brings it back under the installer's account: foreign
 * entries are removed, the others get a set owner and set modes. close encodes the path and starts
 * closeEntry on the top folder, which calls itself for the entries below. Both lists are handed
 * down by pointer, so a problem with one entry is noted there while the walk goes on with its
 * neighbours.
 */
#include "updater/programtree.h"

#include "updater/filetree.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace programtree {

namespace {

// Root's entries count as ours for an ordinary caller too, so such a run does not try to remove
// what root installed.
bool isOurs(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

void closeEntry(const QByteArray &path, bool isRoot, QStringList *removed, QStringList *failed)
{
    struct stat info;
    // A path that lstat cannot find, such as a folder not installed yet, is passed over without a
    // failure.
    if (::lstat(path.constData(), &info) != 0)
        return;
    const QString name = QFile::decodeName(path);
    if (!isOurs(info.st_uid)) {
        // The top folder is the installer's own: only what lies in it goes.
        if (isRoot) {
            failed->append(QStringLiteral("'%1' belongs to user %2").arg(name).arg(info.st_uid));
            return;
        }
        if (filetree::removeTree(name))
            removed->append(name);
        else
            failed->append(QStringLiteral("'%1' cannot be removed").arg(name));
        return;
    }
    const bool elevated = ::geteuid() == 0;
    if (elevated && (info.st_uid != 0 || info.st_gid != 0) && ::lchown(path.constData(), 0, 0) != 0)
        failed->append(QStringLiteral("'%1': %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    // chmod follows links, so going on would change the target, which may lie outside the tree.
    if (S_ISLNK(info.st_mode))
        return;
    if (S_ISDIR(info.st_mode)) {
        if ((info.st_mode & 07777) != 0755 && ::chmod(path.constData(), 0755) != 0)
            failed->append(QStringLiteral("'%1': %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        DIR *dir = ::opendir(path.constData());
        if (!dir) {
            failed->append(QStringLiteral("'%1' cannot be read").arg(name));
            return;
        }
        // The names are gathered and the folder is closed first: the recursion may delete entries,
        // and a deep tree then holds no open descriptor per level.
        QList<QByteArray> entries;
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.append(path + '/' + entry->d_name);
        }
        ::closedir(dir);
        for (const QByteArray &entry : qAsConst(entries))
            closeEntry(entry, false, removed, failed);
        return;
    }
    // 06775 becomes 0755 and 0666 becomes 0644: execute bits that are missing are not added.
    const mode_t wanted = info.st_mode & 0755 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    if ((info.st_mode & 07777) != wanted && ::chmod(path.constData(), wanted) != 0)
        failed->append(QStringLiteral("'%1': %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

QStringList close(const QString &path, QStringList *failed)
{
    QStringList removed;
    closeEntry(QFile::encodeName(path), true, &removed, failed);
    return removed;
}

} // namespace programtree
