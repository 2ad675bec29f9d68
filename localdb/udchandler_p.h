#pragma once

#include "localdb/udchandler.h"

#include <QSqlError>
#include <QSqlQuery>

// Every statement of the store runs through these: its outcome is reported
// by the store (one critical line with the operation and SQLite's text on
// failure, see OvSqlDatabase::check()) and kept as its lastError().
inline bool udcExec(OvSqlDatabase &store, const char *operation, QSqlQuery &query)
{
    return store.runPrepared(QString::fromLatin1(operation), query);
}

inline bool udcExec(OvSqlDatabase &store, const char *operation, QSqlQuery &query, const QString &statement)
{
    query.prepare(statement);
    return udcExec(store, operation, query);
}

inline bool udcExecBatch(OvSqlDatabase &store, const char *operation, QSqlQuery &query)
{
    const bool ok = query.execBatch();
    return store.check(QString::fromLatin1(operation), ok, query.lastError());
}
