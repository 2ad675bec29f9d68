#include "addons/addontrust.h"

#include "base/paths.h"
#include "platform/toolsaccount.h"
#include "platform/trustedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace addontrust {

namespace {

QString writableProblem(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("'%1' cannot be examined").arg(path);
    if (!toolsaccount::isToolsUserOrRoot(info.st_uid))
        return QStringLiteral("'%1' belongs to another user").arg(path);
    if (info.st_mode & S_IWOTH)
        return QStringLiteral("'%1' is writable by all users").arg(path);
    if ((info.st_mode & S_IWGRP) && info.st_gid != toolsaccount::groupId() && info.st_gid != 0)
        return QStringLiteral("'%1' is writable by another group").arg(path);
    return {};
}

} // namespace

bool isTrusted(const QString &path, QString *problem, QString *resolved)
{
    const QString root = QFileInfo(QString::fromStdString(paths::getInstallRoot())).canonicalFilePath();
    if (root.isEmpty()) {
        *problem = QStringLiteral("the install root does not exist");
        return false;
    }

    // A path that does not exist yet is judged by the nearest folder that
    // does: whoever may write there could create it.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (QFileInfo(existing).canonicalFilePath().isEmpty()) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical != root && !canonical.startsWith(root + QLatin1Char('/'))) {
        *problem = QStringLiteral("'%1' lies outside the install root").arg(path);
        return false;
    }

    for (QString current = canonical;; current = QFileInfo(current).path()) {
        const QString found = writableProblem(current);
        if (!found.isEmpty()) {
            *problem = found;
            return false;
        }
        if (current == root)
            break;
    }
    // A root program runs an addon with every right: the tools' group, which
    // the desktop user's programs belong to, must not choose what that is.
    // The folders above were judged by the path's text; the kernel follows a
    // link before each "..", and so must reach the very same file.
    if (::geteuid() == 0) {
        std::string found;
        const QString given = existing == QDir::cleanPath(QFileInfo(path).absoluteFilePath())
            ? QFileInfo(path).absoluteFilePath()
            : canonical;
        const QString real = QFile::decodeName(
            QByteArray::fromStdString(trustedfile::resolve(QFile::encodeName(given).toStdString(), &found)));
        if (!found.empty()) {
            *problem = QString::fromStdString(found);
            return false;
        }
        if (real != canonical) {
            *problem = QStringLiteral("'%1' leads to '%2', not to '%3'").arg(path, real, canonical);
            return false;
        }
    }
    // What does not exist yet keeps the rest of its name below the folder
    // that does.
    if (resolved)
        *resolved = canonical + QDir::cleanPath(QFileInfo(path).absoluteFilePath()).mid(existing.size());
    return true;
}

} // namespace addontrust
