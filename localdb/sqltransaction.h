#pragma once

#include "settings/ovsqldatabase.h"

#include <QSqlDatabase>
#include <QString>

// One write transaction on a connection, begun IMMEDIATE so that the write
// lock is taken at the start: two processes that read and then write inside
// deferred transactions would otherwise fail on the lock upgrade instead of
// waiting for each other. Rolled back on destruction unless committed.
//
// Blocks for at most the driver's busy time-out while another connection
// holds the write lock. Use on the connection's own thread.
class SqlTransaction
{
public:
    explicit SqlTransaction(QSqlDatabase db);
    ~SqlTransaction();

    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] bool commit();
    // Commits; a failure is reported through store as operation (see
    // OvSqlDatabase::check()).
    bool commit(OvSqlDatabase &store, const QString &operation);
    void rollback();
    // The error of the last failed begin or commit.
    QString errorText() const { return m_error; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    QString m_error;
};
