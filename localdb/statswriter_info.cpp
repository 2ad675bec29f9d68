// Player details, player properties, tool versions and the cache of box
// values: tables without a transfer state.
#include "localdb/sqltransaction.h"
#include "localdb/statswriter.h"

#include <QHash>
#include <QSqlError>
#include <QSqlRecord>

namespace {

// The table name goes into the SQL text itself, since a placeholder can stand for a value but not
// for a name, so it comes from this fixed list. A category that is not listed gives an empty
// string, and the callers must test for that before they build a statement.
QString cacheTable(StatsWriter::SystemInfoCategory category)
{
    static const QHash<int, QString> tables = {
        {StatsWriter::SystemInfo, QStringLiteral("systeminfos")},
        {StatsWriter::SoftwareInfo, QStringLiteral("softwareinfos")},
        {StatsWriter::NetworkInfo, QStringLiteral("networkinfos")},
        {StatsWriter::VideoInfo, QStringLiteral("videoinfos")},
    };
    return tables.value(int(category));
}

// Now with a fixed offset equal to the local one, so that the ISO text
// carries it (Z when it is zero).
QDateTime nowWithOffset()
{
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime shifted = now;
    // Only the offset is attached and the clock reading stays as it was. As it is the offset now
    // already had, the instant does not change either.
    shifted.setOffsetFromUtc(now.offsetFromUtc());
    return shifted;
}

} // namespace

// Deletes all rows and inserts the new map within one transaction, so keys missing from values are
// gone afterwards and an empty map leaves the table empty. The table name is joined into the SQL
// unquoted and must be a constant of the code, as both callers pass it.
void StatsWriter::replaceKeyValueTable(const QString &table, const QVariantMap &values,
                                       const char *failure)
{
    const QSqlDatabase db = openedConnection();
    // Readers (the web server) never see the table emptied half-way.
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    query.exec(QStringLiteral("delete from ") + table);
    // Prepared once and executed once per entry; each round of the loop overwrites both bound
    // values.
    query.prepare(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (key, value) VALUES (:key, :value)"));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        query.bindValue(QStringLiteral(":key"), it.key());
        query.bindValue(QStringLiteral(":value"), it.value());
        runPrepared(QString::fromLatin1(failure), query);
    }
    if (transaction.isActive())
        transaction.commit(*this, QString::fromLatin1(failure));
}

// Returns an empty map when the query fails, which a caller cannot tell from an empty table. With
// asStrings each value is turned into text, otherwise it keeps the type the SQL driver gave it.
QVariantMap StatsWriter::readKeyValueTable(const QString &table, bool asStrings, const char *failure)
{
    QVariantMap values;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM ") + table);
    if (!runPrepared(QString::fromLatin1(failure), query))
        return values;
    // SELECT * leaves the column order to the table, so the positions are looked up by name.
    const int keyColumn = query.record().indexOf(QStringLiteral("key"));
    const int valueColumn = query.record().indexOf(QStringLiteral("value"));
    while (query.next()) {
        const QVariant value = query.value(valueColumn);
        values.insert(query.value(keyColumn).toString(), asStrings ? QVariant(value.toString()) : value);
    }
    return values;
}

void StatsWriter::writePlayerInfo(const QVariantMap &info)
{
    replaceKeyValueTable(QStringLiteral("playerinfo"), info, "Error inserting player info to stats db.");
}

// Values come back as text even if they were written as numbers, unlike those of
// readPlayerProperties().
QVariantMap StatsWriter::readPlayerInfo()
{
    return readKeyValueTable(QStringLiteral("playerinfo"), true, "Error retrieving player info from stats db.");
}

void StatsWriter::writePlayerProperties(const QVariantMap &properties)
{
    replaceKeyValueTable(QStringLiteral("playerprops"), properties,
                         "Error inserting additional player properties to stats db.");
}

QVariantMap StatsWriter::readPlayerProperties()
{
    return readKeyValueTable(QStringLiteral("playerprops"), false,
                             "Error retreving additional player properties from stats db.");
}

// Deletes the tool's row and inserts the new one in a single transaction, which leaves one row per
// tool. The commit comes only after a successful insert, so a failed one does not commit the
// delete before it.
void StatsWriter::writeToolInfo(const QString &toolName, const QString &version)
{
    qCDebug(lcStatsWriter, "Writing tool info for tool %s", qUtf8Printable(toolName));
    const QSqlDatabase db = openedConnection();
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE from toolinfos WHERE toolName = :tn"));
    query.bindValue(QStringLiteral(":tn"), toolName);
    query.exec();
    query.prepare(QStringLiteral(
        "INSERT INTO toolinfos (toolName, version, lastmodified) VALUES (:ti, :v, :d)"));
    query.bindValue(QStringLiteral(":ti"), toolName);
    query.bindValue(QStringLiteral(":v"), version);
    // Local time with milliseconds and without an offset, unlike the stamps of the system
    // information tables.
    query.bindValue(QStringLiteral(":d"),
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    const QString operation = QStringLiteral("Error inserting tool info for tool '") + toolName
        + QStringLiteral("' to stats.db.");
    if (runPrepared(operation, query) && transaction.isActive())
        transaction.commit(*this, operation);
}

// The columns depend on the argument: an empty name gives all tools with toolName at index 0 and
// version at 1, while a given name yields only version at 0 and lastmodified at 1.
QSqlQuery StatsWriter::readToolInfos(const QString &toolName)
{
    const QSqlDatabase db = currentConnection();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (toolName.isEmpty()) {
        qCDebug(lcStatsWriter, "Fetching toolinfos entries.");
        query.prepare(QStringLiteral("SELECT toolName, version, lastmodified FROM toolinfos"));
    } else {
        qCDebug(lcStatsWriter, "Fetching toolinfos entry for tool %s.", qUtf8Printable(toolName));
        query.prepare(QStringLiteral("SELECT version, lastmodified FROM toolinfos WHERE toolName = :tn"));
        query.bindValue(QStringLiteral(":tn"), toolName);
    }
    if (!runPrepared(QStringLiteral("Error retrieving toolinfos from stats db."), query))
        return emptyQuery(db);
    return query;
}

// Writes all values or, when one insert fails, returns false before the commit. Names that are not
// in values keep their rows and their old stamp, so they drop out of readSystemInformation() by
// age.
bool StatsWriter::writeSystemInformation(SystemInfoCategory category, const QMap<QString, QString> &values)
{
    const QSqlDatabase db = openedConnection();
    SqlTransaction transaction(db);
    if (!transaction.isActive()) {
        qCWarning(lcStatsWriter, "Could not create transaction when writing system information");
        return false;
    }
    const QString table = cacheTable(category);
    if (table.isEmpty()) {
        qCWarning(lcStatsWriter, "Invalid system information cache table");
        return false;
    }
    // Taken once before the loop, so all rows of a call carry the same stamp. The reader builds
    // its threshold with the same function and format, and the two must stay alike because the
    // query compares them.
    const QString now = nowWithOffset().toString(Qt::ISODateWithMs);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (name, value, lastmodified) "
                                 "VALUES (:key, :value, :lastmodified)").arg(table));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        query.bindValue(QStringLiteral(":key"), it.key());
        query.bindValue(QStringLiteral(":value"), it.value());
        query.bindValue(QStringLiteral(":lastmodified"), now);
        if (!runPrepared(QStringLiteral("Could not write system information"), query))
            return false;
    }
    return transaction.commit(*this, QStringLiteral("Could not commit transaction when writing system information"));
}

// Returns the entries younger than maxAgeHours; an unknown category or a failed query gives an
// empty map, just as a cache with nothing recent does.
QMap<QString, QString> StatsWriter::readSystemInformation(SystemInfoCategory category, int maxAgeHours)
{
    QMap<QString, QString> values;
    const QString table = cacheTable(category);
    if (table.isEmpty()) {
        qCWarning(lcStatsWriter, "Invalid system information cache table");
        return values;
    }
    // 24 hours give a threshold 86400 seconds back, and a row stamped exactly then is left out by
    // the strict comparison. The product is computed in 64 bits, as a 32-bit int would overflow
    // from 596524 hours on.
    const QString threshold = nowWithOffset().addSecs(-qint64(maxAgeHours) * 3600).toString(Qt::ISODateWithMs);
    QSqlQuery query(openedConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT name, value FROM %1 WHERE lastmodified > :thresholdDate").arg(table));
    query.bindValue(QStringLiteral(":thresholdDate"), threshold);
    if (!runPrepared(QStringLiteral("Could not read system information"), query))
        return values;
    while (query.next())
        values.insert(query.value(0).toString(), query.value(1).toString());
    return values;
}
