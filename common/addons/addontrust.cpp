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

bool isTrusted(const QString &path, QString *problem)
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
    if (::geteuid() == 0) {
        const std::string found = trustedfile::problem(QFile::encodeName(canonical).toStdString());
        if (!found.empty()) {
            *problem = QString::fromStdString(found);
            return false;
        }
    }
    return true;
}

} // namespace addontrust
