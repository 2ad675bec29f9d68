#include "localdb/udcdirectory.h"

#include <QDir>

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

} // namespace udcdirectory
