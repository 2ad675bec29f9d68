/*
 * Runs one SQL statement for a test and returns its query, whether or not it succeeded.
 */
#include "testsupport/sqlfixture.h"

#include <QSqlError>

namespace ov::test {

QSqlQuery runSql(const QSqlDatabase &database, const QString &statement, const QVariantList &values)
{
    QSqlQuery query(database);
    query.prepare(statement);
    // Values fill the placeholders in list order, the first value the first placeholder.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qWarning("fixture statement failed: %s: %s", qUtf8Printable(statement),
                 qUtf8Printable(query.lastError().text()));
    return query;
}

} // namespace ov::test
