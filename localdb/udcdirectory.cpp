#include "localdb/udcdirectory.h"

#include "base/paths.h"

#include <QDir>
#include <QFileInfo>

namespace udcdirectory {

QString normalized(const QString &directory)
{
    QString slashed = directory;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Drive letters ("C:") and leading separators both mean an absolute place.
    if (slashed.startsWith(QLatin1Char('/')) || (slashed.size() >= 2 && slashed.at(1) == QLatin1Char(':')))
        return QString();
    const QString cleaned = QDir::cleanPath(slashed);
    if (cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../")))
        return QString();
    // Not null for an empty directory: that is the folder itself.
    return slashed.isNull() ? QStringLiteral("") : slashed;
}

namespace {

bool isBelow(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

QString mediaFilePath(const QString &directory, const QString &fileName)
{
    const QString relative = normalized(directory);
    if (relative.isNull() || fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return QString();
    const QString root = QDir::cleanPath(QString::fromStdString(paths::getUdcDir()));
    const QString folder = QDir::cleanPath(root + QLatin1Char('/') + relative);

    // The deepest part of the folder that exists already decides where the
    // rest would be created.
    QString existing = folder;
    while (existing != root && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).path();
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (!canonicalRoot.isEmpty() && !canonical.isEmpty() && !isBelow(canonical, canonicalRoot))
        return QString();
    return folder + QLatin1Char('/') + fileName;
}

} // namespace udcdirectory
