/*
 * Keeps reports as rows of one SQLite table, on a connection that instance() opens for the calling
 * thread. Rows enter unsent through addReport(). A sender then narrows its choice in three
 * queries, from box ids to the plug-in guids of a box to a limited batch of rows, and hands the
 * batch's row numbers to updateReportSendStatus(). cleanupReports() finally deletes by the same
 * sent column and by the time stamp. The text form of that stamp is shared by writing and cleanup
 * and must stay the same in both.
 */
#include "stores/reportstorage.h"

#include "runtime/jsonnesting.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

Q_LOGGING_CATEGORY(lcReportStorage, "reportstorage")

namespace {

// The local time with its current offset, as ISO 8601 text with
// milliseconds. Bound as text: a bound QDateTime would be written in another
// form than the stored stamps and compare wrongly.
QString stampOf(const QDateTime &localTime)
{
    // A local QDateTime prints without an offset; converting it to a fixed offset first makes
    // toString() append one, as in 2024-05-01T14:00:00.000+02:00.
    return localTime.toOffsetFromUtc(localTime.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The query must have been executed and still stand before its first row, because next() moves on
// before value() is read.
QStringList firstColumn(QSqlQuery &query)
{
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

} // namespace

ReportStorage *ReportStorage::instance()
{
    static ReportStorage *const storage = new ReportStorage;
    // Outside the static's initialiser, so that a thread which finds the object already created
    // still gets its own connection opened.
    storage->open();
    return storage;
}

ReportStorage::ReportStorage(QObject *parent)
    : QObject(parent)
{
    // A new file runs this step and receives the version row 1.
    addUpgradeStep(0, [] { return true; });
}

ReportStorage::~ReportStorage() = default;

void ReportStorage::prepare()
{
    // Qt applies connect options when a connection opens; set later, they would leave the driver's
    // shorter default wait in force.
    waitLongForWriters(connection());
}

bool ReportStorage::createTables()
{
    // The index is attempted only after the table succeeded, and a failure of either makes the
    // result false. Both statements tolerate existing objects.
    QSqlQuery query(database());
    // The index is not in the table's first form; the sender's queries select
    // by the sent state and would otherwise scan the whole table.
    return query.exec(QStringLiteral(
                   "CREATE TABLE if not exists reports (reportEntry INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "pluginGuid TEXT, reportID TEXT, boxID TEXT, timestamp TEXT, data TEXT, reportLevel INTEGER, "
                   "sent INTEGER)"))
            && query.exec(QStringLiteral("CREATE INDEX if not exists reports_sent ON reports (sent)"));
}

bool ReportStorage::addReport(const QString &pluginGuid, const QString &reportId, const QString &boxId,
                              const QJsonObject &data, ReportLevel level)
{
    QSqlQuery query(database());
    // SQLite compares column names without regard to case, so reportId and boxId here mean the
    // table's reportID and boxID.
    query.prepare(QStringLiteral(
            "INSERT INTO reports (pluginGuid, reportId, boxId, timestamp, data, reportLevel, sent)  VALUES "
            "(:pluginGuid, :reportId, :boxId, :timestamp, :data, :reportLevel, :sent)"));
    query.bindValue(QStringLiteral(":pluginGuid"), pluginGuid);
    query.bindValue(QStringLiteral(":reportId"), reportId);
    // A null QString would be bound as SQL NULL, and boxId = :boxId is never true for NULL, so the
    // box queries would miss the row.
    query.bindValue(QStringLiteral(":boxId"), boxId.isNull() ? QString(QLatin1String("")) : boxId);
    query.bindValue(QStringLiteral(":timestamp"), stampOf(QDateTime::currentDateTime()));
    // toJson() returns a QByteArray, which the driver stores as a blob; getUnsentReports() reads
    // it back with toByteArray().
    query.bindValue(QStringLiteral(":data"), QJsonDocument(data).toJson(QJsonDocument::Compact));
    query.bindValue(QStringLiteral(":reportLevel"), static_cast<int>(level));
    query.bindValue(QStringLiteral(":sent"), static_cast<int>(NotSent));
    return runPrepared(QStringLiteral("Could not store a report"), query);
}

void ReportStorage::cleanupReports()
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM reports WHERE sent = 1 OR timestamp < :oldReportDate"));
    // In the stored form, so that text order is time order.
    query.bindValue(QStringLiteral(":oldReportDate"), stampOf(QDateTime::currentDateTime().addDays(-30)));
    runPrepared(QStringLiteral("Could not remove old reports"), query);
}

QStringList ReportStorage::getUnsentReportBoxIds()
{
    QSqlQuery query(database());
    // firstColumn() walks the result once from start to end, so the driver need not keep rows for
    // going back. This has to be set before the query runs.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT boxId from reports where sent = 0 GROUP BY boxId"));
    if (!runPrepared(QStringLiteral("Could not read the boxes with unsent reports"), query))
        return QStringList();
    return firstColumn(query);
}

QStringList ReportStorage::getUnsentReportGuids(const QString &boxId)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
            "SELECT pluginGuid from reports where sent = 0 AND boxId = :boxId GROUP BY pluginGuid"));
    // The same conversion as in addReport(), so that a null box id finds the rows stored with one.
    query.bindValue(QStringLiteral(":boxId"), boxId.isNull() ? QString(QLatin1String("")) : boxId);
    if (!runPrepared(QStringLiteral("Could not read the plug-ins with unsent reports"), query))
        return QStringList();
    return firstColumn(query);
}

QJsonArray ReportStorage::getUnsentReports(const QString &guid, const QString &boxId, QList<qint64> &entries,
                                           int limit)
{
    // Cleared before anything can fail, so that the caller never marks row numbers left from an
    // earlier batch.
    entries.clear();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // No order is requested, so a report's place in the batch promises nothing; entries ties it to
    // its row.
    query.prepare(QStringLiteral(
            "SELECT reportEntry, reportID, timestamp, data, reportLevel, sent FROM reports WHERE pluginGuid = "
            ":guid AND boxId = :boxId AND sent = 0 LIMIT :limit"));
    query.bindValue(QStringLiteral(":guid"), guid);
    query.bindValue(QStringLiteral(":boxId"), boxId.isNull() ? QString(QLatin1String("")) : boxId);
    query.bindValue(QStringLiteral(":limit"), limit);
    if (!runPrepared(QStringLiteral("Could not read unsent reports"), query))
        return QJsonArray();

    QJsonArray reports;
    while (query.next()) {
        const QJsonDocument data = JsonNesting::parse(query.value(3).toByteArray());
        reports.append(QJsonObject{
                {QStringLiteral("reportId"), query.value(1).toString()},
                {QStringLiteral("timestamp"), query.value(2).toString()},
                {QStringLiteral("data"), data.isObject() ? data.object() : QJsonObject()},
        });
        // Added even when the data was replaced by an empty object, so that the caller can mark
        // such a row sent too.
        entries << query.value(0).toLongLong();
    }
    return reports;
}

// Builds one statement for the whole batch: entries 4 and 7 with Sent give "UPDATE reports SET
// sent = 1 WHERE reportEntry IN (4,7)". SQLite accepts the empty list IN () and matches no row.
void ReportStorage::updateReportSendStatus(const QList<qint64> &entries, SendStatus status)
{
    QStringList numbers;
    numbers.reserve(entries.size());
    for (const qint64 entry : entries)
        numbers << QString::number(entry);
    // Only numbers go into the statement's text.
    run(QStringLiteral("Could not change the send status of reports"),
        QStringLiteral("UPDATE reports SET sent = %1 WHERE reportEntry IN (%2)")
            .arg(static_cast<int>(status))
            .arg(numbers.join(QLatin1Char(','))));
}
