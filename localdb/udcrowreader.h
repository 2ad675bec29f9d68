#pragma once

#include "localdb/udcrecords.h"

#include <QSqlQuery>
#include <QVariant>

struct sqlite3_stmt;

// Records from the current row of a query, by the select lists the
// user-defined-content queries use.
namespace udcrowreader {

QDateTime dateTime(const QVariant &stored);

// The columns of a result row, as the readers take them.
class Row
{
public:
    virtual ~Row() = default;
    virtual bool isNull(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual QString text(int column) const = 0;
    // A stored time stamp (UdcDateTimeCache::parse).
    virtual QDateTime dateTime(int column) const = 0;
    // A stored media folder (udcdirectory::normalized).
    virtual QString directory(int column) const = 0;
};

// The current row of a query, through its values.
class QueryRow : public Row
{
public:
    explicit QueryRow(const QSqlQuery &query)
        : m_query(query)
    {
    }
    bool isNull(int column) const override { return m_query.value(column).isNull(); }
    qint64 integer(int column) const override { return m_query.value(column).toLongLong(); }
    QString text(int column) const override { return m_query.value(column).toString(); }
    QDateTime dateTime(int column) const override;
    QString directory(int column) const override;

private:
    const QSqlQuery &m_query;
};

// The current row of SQLite's statement, read from its columns without a
// value object per column. Long scans of one statement repeat the same
// stamps and folders row after row: the last one of each column is kept.
// One row reader per statement, on its thread.
class StatementRow : public Row
{
public:
    explicit StatementRow(sqlite3_stmt *statement)
        : m_statement(statement)
    {
    }
    bool isNull(int column) const override;
    qint64 integer(int column) const override;
    QString text(int column) const override;
    QDateTime dateTime(int column) const override;
    QString directory(int column) const override;
    // The column's text as SQLite holds it (valid until the statement
    // moves on); null for NULL.
    QByteArray bytes(int column) const;

private:
    sqlite3_stmt *m_statement;
    struct Memo
    {
        int column = -1;
        QByteArray raw;
        QDateTime stamp;
        QString folder;
    };
    // Stamps of two columns (an element's and its media file's).
    mutable Memo m_stamps[2];
    mutable Memo m_folder;
};

// "Id, Name, Extension, Crc, SizeBytes, DownloadUrl, Directory,
// UdcCategoryId, UdcElementGuid, LastModified" from column first on.
UdcMediaFile mediaFile(const Row &row, int first = 0);
inline UdcMediaFile mediaFile(const QSqlQuery &query, int first = 0)
{
    return mediaFile(QueryRow(query), first);
}
// Id, ExternalId, Name, LastModified, ParentCategoryId.
UdcCategory category(const QSqlQuery &query);
// Guid, ExternalId, Name, LastModified.
UdcElement element(const Row &row);
// Id, Name, Value.
UdcElementValue elementValue(const QSqlQuery &query);
// By column name; SpotInstanceId only where the statement selects it.
UdcViewResult viewResult(const QSqlQuery &query);

} // namespace udcrowreader
