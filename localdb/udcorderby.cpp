/*
 * Builds an ORDER BY clause by matching the request's words against fixed names and writing out
 * the fixed spelling.
 */
#include "localdb/udcorderby.h"

#include <QStringList>

namespace udcorderby {

QString clause(const QString &request, const QString &columnPrefix)
{
    static const char *const columns[] = {"Name", "ExternalId", "LastModified", "Guid"};
    // Outer and repeated blanks vanish, so " name   desc " gives two words and, with prefix "e.",
    // the result " ORDER BY e.Name DESC".
    const QStringList words = request.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 2)
        return QString();
    QString direction = QStringLiteral("ASC");
    if (words.size() == 2) {
        if (words.at(1).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0)
            direction = QStringLiteral("DESC");
        else if (words.at(1).compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0)
            return QString();
    }
    // The text appended is the table's entry, not the caller's word.
    for (const char *column : columns) {
        if (words.at(0).compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return QStringLiteral(" ORDER BY ") + columnPrefix + QLatin1String(column) + QLatin1Char(' ')
                + direction;
    }
    return QString();
}

} // namespace udcorderby
