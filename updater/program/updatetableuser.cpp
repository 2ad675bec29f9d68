/*
 * Gives each updater thread its own named SQLite connection and its own server client, both made
 * on demand, while the database mutex and the record of confirmations are passed in by pointer and
 * stay owned by the creator.
 */
#include "updater/program/updatetableuser.h"

#include "updater/program/updaterconfig.h"
#include "updater/program/updaternetclient.h"

#include <QSqlDatabase>
#include <QSqlError>

UpdateTableUser::UpdateTableUser(const QString &connectionName, const QString &databaseFile, QRecursiveMutex *mutex,
                                 ConfirmedUpdates *confirmed, const QString &endpoint, QObject *parent)
    : QObject(parent)
    , m_connectionName(connectionName)
    , m_mutex(mutex)
    , m_confirmed(confirmed)
    , m_databaseFile(databaseFile)
    , m_endpoint(endpoint)
{
}

UpdateTableUser::~UpdateTableUser()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The handle lives in its own block because Qt requires every copy to be gone before
        // removeDatabase(). Passing false keeps the lookup from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString UpdateTableUser::openDatabase()
{
    QMutexLocker locker(m_mutex);
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
        ? QSqlDatabase::database(m_connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (db.isOpen())
        return QString();
    db.setDatabaseName(m_databaseFile);
    // A statement that meets a lock held by another connection waits up to 5000 ms before it
    // fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    return db.open() ? QString() : db.lastError().text();
}

UpdaterNetClient *UpdateTableUser::client()
{
    // Made here and not in the constructor, so that the client belongs to the thread that uses it.
    if (!m_client)
        m_client = new UpdaterNetClient(m_endpoint, UpdaterConfig::instance(), this);
    return m_client;
}
