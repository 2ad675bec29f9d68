#pragma once

#include "localdb/statswriter.h"
#include "testsupport/sqlfixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <QVariant>

// Plain SQL on the test thread's connection to stats.db, for arranging rows
// and reading back what the store left.
namespace statsfixture {

inline QSqlQuery run(const QString &statement, const QVariantList &values = {})
{
    return ov::test::runSql(StatsWriter::instance()->database(), statement, values);
}

inline QStringList column(const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query = run(statement, values);
    QStringList result;
    while (query.next())
        result.append(query.value(0).toString());
    return result;
}

inline int count(const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query = run(statement, values);
    return query.next() ? query.value(0).toInt() : -1;
}

// Every row of a returned query, its columns joined by "|".
inline QStringList rows(QSqlQuery query)
{
    QStringList result;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields.append(query.value(i).toString());
        result.append(fields.join(QLatin1Char('|')));
    }
    return result;
}

inline void clearAll()
{
    for (const char *table : {"stat", "playtime", "heartbeat", "fs_select", "cleanup", "playerinfo",
                              "playerprops", "toolinfos", "systeminfos", "networkinfos",
                              "softwareinfos", "videoinfos"})
        run(QStringLiteral("DELETE FROM ") + QLatin1String(table));
}

} // namespace statsfixture
