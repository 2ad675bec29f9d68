#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace ov::test {

// Plain SQL on a store's connection, for arranging rows and reading back what
// the store left: prepares statement, binds values by position and runs it.
// A statement that fails is logged as a warning with SQLite's text, and the
// query returned (inactive) yields no rows.
QSqlQuery runSql(const QSqlDatabase &database, const QString &statement, const QVariantList &values = {});

} // namespace ov::test
