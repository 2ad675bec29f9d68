/*
 * Turns result rows into records. The media file and element readers go through the Row interface,
 * so they work on a QSqlQuery as well as on a bare SQLite statement, while the other readers take
 * a QSqlQuery directly. Most readers go by column position, so a select list and its reader must
 * change together. StatementRow also remembers recent stamps and folders to avoid parsing repeated
 * texts.
 */
#include "localdb/udcrowreader.h"

#include "localdb/udcdatetimecache.h"
#include "localdb/udcdirectory.h"
#include "localdb/udchandler.h"

#include <QSqlRecord>

#include <sqlite3.h>

namespace udcrowreader {

QDateTime dateTime(const QVariant &stored)
{
    return UdcDateTimeCache::parse(stored.toString());
}

QDateTime QueryRow::dateTime(int column) const
{
    return udcrowreader::dateTime(m_query.value(column));
}

QString QueryRow::directory(int column) const
{
    return udcdirectory::normalized(text(column));
}

bool StatementRow::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 StatementRow::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString StatementRow::text(int column) const
{
    // The text is fetched before its length, because sqlite3_column_text may convert the value and
    // the byte count must be that of the UTF-8 form.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)) : QString();
}

QByteArray StatementRow::bytes(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // Wraps SQLite's own buffer without copying, so the result must not be kept past the current
    // row.
    return text ? QByteArray::fromRawData(text, sqlite3_column_bytes(m_statement, column)) : QByteArray();
}

QDateTime StatementRow::dateTime(int column) const
{
    const QByteArray raw = bytes(column);
    // Picks the memo already used for this column, else a free one. With columns 3 and 13, 3 takes
    // the first and 13 the second; a third column would overwrite the second.
    Memo *memo = &m_stamps[1];
    for (Memo &candidate : m_stamps) {
        if (candidate.column == column || candidate.column < 0) {
            memo = &candidate;
            break;
        }
    }
    if (memo->column == column && !raw.isNull() && memo->raw == raw)
        return memo->stamp;
    memo->column = column;
    // A deep copy, since raw points into SQLite's buffer, which changes with the next row.
    memo->raw = QByteArray(raw.constData(), raw.size());
    memo->stamp = UdcDateTimeCache::parse(text(column));
    return memo->stamp;
}

QString StatementRow::directory(int column) const
{
    const QByteArray raw = bytes(column);
    if (m_folder.column == column && !raw.isNull() && m_folder.raw == raw)
        return m_folder.folder;
    m_folder.column = column;
    m_folder.raw = QByteArray(raw.constData(), raw.size());
    m_folder.folder = udcdirectory::normalized(text(column));
    return m_folder.folder;
}

UdcMediaFile mediaFile(const Row &row, int first)
{
    UdcMediaFile file;
    file.id = int(row.integer(first));
    file.name = row.text(first + 1);
    file.extension = row.text(first + 2);
    // Keeps the low 32 bits, so a checksum stored as 4294967295 and one stored as -1 both give -1.
    file.crc = int32_t(uint32_t(row.integer(first + 3)));
    file.sizeBytes = quint64(row.integer(first + 4));
    file.downloadUrl = row.text(first + 5);
    file.directory = row.directory(first + 6);
    // A null directory marks a rejected folder; the record is still returned, with the stored text
    // logged.
    if (file.directory.isNull())
        qCWarning(lcUdcHandler, "Media file %d has a directory outside the media folder: %s", file.id,
                  qUtf8Printable(row.text(first + 6)));
    file.udcCategoryId = int(row.integer(first + 7));
    file.udcElementGuid = row.isNull(first + 8) ? QString() : row.text(first + 8);
    file.lastModified = row.dateTime(first + 9);
    return file;
}

UdcCategory category(const QSqlQuery &query)
{
    UdcCategory category;
    category.id = query.value(0).toInt();
    category.externalId = query.value(1).toString();
    category.name = query.value(2).toString();
    category.lastModified = dateTime(query.value(3));
    category.parentCategoryId = query.value(4).toInt();
    return category;
}

UdcElement element(const Row &row)
{
    UdcElement element;
    element.guid = row.text(0);
    element.externalId = row.text(1);
    element.name = row.text(2);
    element.lastModified = row.dateTime(3);
    return element;
}

UdcElementValue elementValue(const QSqlQuery &query)
{
    UdcElementValue value;
    value.id = query.value(0).toInt();
    value.name = query.value(1).toString();
    value.value = query.value(2).toString();
    return value;
}

UdcViewResult viewResult(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    auto field = [&](const char *name) { return query.value(record.indexOf(QLatin1String(name))); };
    UdcViewResult result;
    result.id = field("Id").toInt();
    result.dataSourceKey = field("DataSourceKey").toString();
    result.pluginContainerGuid = field("PluginContainerGuid").toString();
    result.pluginInstanceDisplayName = field("PluginInstanceDisplayName").toString();
    result.pluginContainerShortName = field("PluginContainerShortName").toString();
    result.lastModified = dateTime(field("LastModified"));
    result.boxId = field("BoxId").toString();
    // Without this column the field keeps its default of 0.
    if (record.indexOf(QStringLiteral("SpotInstanceId")) >= 0)
        result.spotInstanceId = field("SpotInstanceId").toInt();
    return result;
}

} // namespace udcrowreader
