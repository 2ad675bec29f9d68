#include "playlist/contentpath.h"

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

QString ContentPath::resolve(const QString &base, const QString &name)
{
    if (!isAcceptableName(name))
        return QString();
    const QString joined = base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
    const QFileInfo target(joined);
    if (!target.exists() && !target.isSymLink())
        return joined;
    // The name exists: a symbolic link on its way may lead out of the folder.
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    const QString canonicalTarget = target.canonicalFilePath();
    if (canonicalBase.isEmpty() || canonicalTarget.isEmpty())
        return QString();
    if (canonicalTarget != canonicalBase && !canonicalTarget.startsWith(canonicalBase + QLatin1Char('/')))
        return QString();
    return joined;
}

QString ContentPath::resolve(const std::string &base, const QString &name)
{
    return resolve(QString::fromStdString(base), name);
}

bool ContentPath::exists(const QString &base, const QString &name)
{
    const QString path = resolve(base, name);
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool ContentPath::exists(const std::string &base, const QString &name)
{
    return exists(QString::fromStdString(base), name);
}

} // namespace ov::psdata
