/*
 * Keeps the statistics rows in a SQLite file behind one named Qt connection. open() has to succeed
 * first; the first insert() after it, or after a commit(), starts a transaction that lasts until
 * the next commit(). prune() deletes over the same connection, so inside that transaction while
 * one is open. close() commits what is pending, and the destructor calls it.
 */
#include "vigil/vigiloutputdatabase.h"

#include "base/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

Q_LOGGING_CATEGORY(lcVigil, "vigil")

VigilOutputDatabase::~VigilOutputDatabase()
{
    close();
}

bool VigilOutputDatabase::open()
{
    const QString file = QString::fromStdString(paths::getDatabaseFile("vigiloutput"));
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(file).absolutePath());
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    m_database.setDatabaseName(file);
    bool created = m_database.open();
    if (created) {
        QSqlQuery query(m_database);
        created = query.exec(QStringLiteral(
            "CREATE TABLE if not exists resources  (service TEXT not null, date TEXT not null, memory INTEGER, "
            "virtualmemory INTEGER, handles INTEGER, threads INTEGER, PRIMARY KEY(service, date));"));
        // Pruning runs every second over up to days of rows per service.
        if (created)
            query.exec(QStringLiteral("CREATE INDEX if not exists resources_date ON resources (date);"));
    }
    if (!created)
        qCCritical(lcVigil, "Error creating Vigil output database!");
    return created;
}

void VigilOutputDatabase::close()
{
    // Invalid before open() and after an earlier close(), so the destructor may follow an explicit
    // close().
    if (!m_database.isValid())
        return;
    commit();
    m_database.close();
    // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is let go
    // first.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName());
}

void VigilOutputDatabase::insert(const QString &service, const QDateTime &localTime, int memory, int virtualMemory,
                                 int handles, int threads)
{
    // If the transaction cannot start, the flag stays false: the row is then written on its own
    // and the next insert() tries again.
    if (!m_inTransaction)
        m_inTransaction = m_database.transaction();
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT into resources (service, date, memory, virtualmemory, handles, threads) "
                                 "VALUES (:service, :date, :memory, :virtualmemory, :handles, :threads)"));
    query.bindValue(QStringLiteral(":service"), service);
    query.bindValue(QStringLiteral(":date"), localTime.toString(dateFormat()));
    query.bindValue(QStringLiteral(":memory"), memory);
    query.bindValue(QStringLiteral(":virtualmemory"), virtualMemory);
    query.bindValue(QStringLiteral(":handles"), handles);
    query.bindValue(QStringLiteral(":threads"), threads);
    query.exec();
}

void VigilOutputDatabase::commit()
{
    if (!m_inTransaction)
        return;
    m_database.commit();
    m_inTransaction = false;
}

void VigilOutputDatabase::prune(const QDateTime &localNow, int maxDays)
{
    // With maxDays 3, on 10 March the cut-off is 7 March: 6 March and 20 March go, 8 March stays.
    // On 2 January it is 30 December: 20 March goes, 31 December and 1 January stay.
    const QDateTime cutOff = localNow.addDays(-maxDays);
    QSqlQuery query(m_database);
    // Within one year text order is time order; a row after now is a year
    // old. Once the cut-off lies in last year, the rows after now are last
    // year's, and only those before the cut-off are old enough.
    if (cutOff.date().year() == localNow.date().year())
        query.prepare(QStringLiteral("DELETE FROM resources WHERE date < :cutoff OR date > :now"));
    else
        query.prepare(QStringLiteral("DELETE FROM resources WHERE date > :now AND date < :cutoff"));
    query.bindValue(QStringLiteral(":cutoff"), cutOff.toString(dateFormat()));
    query.bindValue(QStringLiteral(":now"), localNow.toString(dateFormat()));
    query.exec();
}
