#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcVigil)

// The watcher's own statistics file, vigiloutput.db: one row per running
// service and second with its four resource figures, kept for a few days.
// A plain SQLite file over the connection "VIGILOUTPUT"; nothing else reads
// it. GUI thread only.
//
// The date column is local time "MM.dd hh:mm:ss" without a year, so pruning
// infers the year: a row whose text lies after now was written last year.
class VigilOutputDatabase
{
public:
    static QString connectionName() { return QStringLiteral("VIGILOUTPUT"); }
    static QString dateFormat() { return QStringLiteral("MM.dd hh:mm:ss"); }

    VigilOutputDatabase() = default;
    ~VigilOutputDatabase();
    VigilOutputDatabase(const VigilOutputDatabase &) = delete;
    VigilOutputDatabase &operator=(const VigilOutputDatabase &) = delete;

    // Opens the file (paths::getDatabaseFile("vigiloutput")) and creates the
    // table; a failure is logged once and later statements fail silently.
    bool open();
    void close();

    // Rows of one collection cycle share one transaction, which commit()
    // ends; a row whose service and second exist already is not written.
    void insert(const QString &service, const QDateTime &localTime, int memory, int virtualMemory, int handles,
                int threads);
    void commit();

    // Deletes the rows older than maxDays days before localNow.
    void prune(const QDateTime &localNow, int maxDays);

private:
    QSqlDatabase m_database;
    bool m_inTransaction = false;
};
