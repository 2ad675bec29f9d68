/*
 * Wraps BEGIN IMMEDIATE, COMMIT and ROLLBACK around one flag, m_active, which is true only between
 * a successful begin and its end, so commit and rollback do nothing without an open transaction.
 */
#include "localdb/sqltransaction.h"

#include <QSqlError>
#include <QSqlQuery>

SqlTransaction::SqlTransaction(QSqlDatabase db)
    : m_db(std::move(db))
{
    QSqlQuery query(m_db);
    m_active = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!m_active)
        m_error = query.lastError().text();
}

SqlTransaction::~SqlTransaction()
{
    rollback();
}

bool SqlTransaction::commit()
{
    if (!m_active)
        return false;
    QSqlQuery query(m_db);
    // After a failed COMMIT m_active stays true, so the destructor still rolls back.
    if (!query.exec(QStringLiteral("COMMIT"))) {
        m_error = query.lastError().text();
        return false;
    }
    m_active = false;
    return true;
}

void SqlTransaction::rollback()
{
    if (!m_active)
        return;
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
    m_active = false;
}

bool SqlTransaction::commit(OvSqlDatabase &store, const QString &operation)
{
    const bool ok = commit();
    return store.check(operation, ok, QSqlError(m_error));
}
