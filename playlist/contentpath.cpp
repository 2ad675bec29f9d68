#include "playlist/contentpath.h"

#include "playlist/playlistreadscope.h"

#include <QDir>
#include <QFileInfo>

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

// The accepted path, and whether something exists there.
QString resolveExisting(const QString &base, const QString &name, bool *exists)
{
    *exists = false;
    if (!ContentPath::isAcceptableName(name))
        return QString();
    const QString joined = base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
    const QFileInfo target(joined);
    if (!target.exists() && !target.isSymLink())
        return joined;
    // The name exists: a symbolic link on its way may lead out of the folder.
    const QString canonicalBase = canonicalFolder(base);
    if (canonicalBase.isEmpty())
        return QString();
    // One plain name that is no link lies where its folder does.
    const bool plain = !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && !target.isSymLink();
    const QString canonicalTarget =
            plain ? canonicalBase + QLatin1Char('/') + name : target.canonicalFilePath();
    if (canonicalTarget.isEmpty())
        return QString();
    if (canonicalTarget != canonicalBase && !canonicalTarget.startsWith(canonicalBase + QLatin1Char('/')))
        return QString();
    *exists = target.exists();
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
