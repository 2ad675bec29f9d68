#include "playlist/contentpath.h"

#include "playlist/playlistreadscope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace ov::psdata {

bool ContentPath::isAcceptableName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

namespace {

// Within a playlist read each folder is resolved once.
QString canonicalFolder(const QString &base)
{
    PlaylistReadScope *scope = PlaylistReadScope::current();
    if (!scope)
        return QFileInfo(base).canonicalFilePath();
    auto found = scope->canonicalFolders.constFind(base);
    if (found == scope->canonicalFolders.cend())
        found = scope->canonicalFolders.insert(base, QFileInfo(base).canonicalFilePath());
    return found.value();
}

// A descriptor of the folder within a playlist read, opened once; -1
// outside a read or when the folder does not open.
int folderDescriptor(const QString &base)
{
    PlaylistReadScope *scope = PlaylistReadScope::current();
    if (!scope)
        return -1;
    auto found = scope->folderDescriptors.constFind(base);
    if (found == scope->folderDescriptors.cend())
        found = scope->folderDescriptors.insert(
            base, ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return found.value();
}

// The accepted path, and whether something exists there.
QString resolveExisting(const QString &base, const QString &name, bool *exists)
{
    *exists = false;
    if (!ContentPath::isAcceptableName(name))
        return QString();
    const QString joined = base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
    // One look tells whether anything is there and whether it is a link:
    // every spot of a playlist asks, so a second look per name would double
    // the read's system calls.
    // Within a read the name is looked up in its open folder: one step
    // instead of a walk of the whole path per spot.
    struct stat status;
    const int folder = folderDescriptor(base);
    const int looked = folder >= 0
                           ? ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW)
                           : ::lstat(QFile::encodeName(joined).constData(), &status);
    if (looked != 0)
        return joined;
    const bool link = S_ISLNK(status.st_mode);
    // The name exists: a symbolic link on its way may lead out of the folder.
    const QString canonicalBase = canonicalFolder(base);
    if (canonicalBase.isEmpty())
        return QString();
    // One plain name that is no link lies where its folder does.
    const bool plain = !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && !link;
    const QString canonicalTarget =
            plain ? canonicalBase + QLatin1Char('/') + name : QFileInfo(joined).canonicalFilePath();
    if (canonicalTarget.isEmpty())
        return QString();
    if (canonicalTarget != canonicalBase && !canonicalTarget.startsWith(canonicalBase + QLatin1Char('/')))
        return QString();
    // What a link names must exist too (a dangling one is no content).
    *exists = !link || QFileInfo::exists(joined);
    return joined;
}

} // namespace

QString ContentPath::resolve(const QString &base, const QString &name)
{
    bool exists = false;
    return resolveExisting(base, name, &exists);
}

QString ContentPath::resolve(const std::string &base, const QString &name)
{
    return resolve(QString::fromStdString(base), name);
}

bool ContentPath::exists(const QString &base, const QString &name)
{
    bool exists = false;
    return !resolveExisting(base, name, &exists).isEmpty() && exists;
}

bool ContentPath::exists(const std::string &base, const QString &name)
{
    return exists(QString::fromStdString(base), name);
}

} // namespace ov::psdata
