/*
 * Keeps the charts and their measured values in a local SQL database until they have been sent and
 * have aged out. addChart gives the id that addValue stores values under; getUnsentData hands out
 * the values whose sent flag is 0, keyed by row id, and setAsSent takes those ids back to set the
 * flag. cleanUp deletes old rows, but only flagged ones, so a value waiting for the server is kept
 * however old it is. Times are stored as UTC text in one fixed format, which the cleanup's
 * comparison relies on.
 */
#include "downlink/chartwriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

Q_LOGGING_CATEGORY(lcChartWriter, "util.chartwriter")

namespace {

std::atomic<bool> s_destroyed{false};

// The stored form of a measuring time; text comparison orders it in time.
const QString s_timestampFormat = QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz'Z'");

// Each statement does nothing when its table or index exists, so the list can run on a database
// already in use. A new value starts unsent through the default of sent, which addValue leaves
// out. AUTOINCREMENT keeps the id of a deleted row from being given out again.
const char *const s_tableStatements[] = {
    "CREATE TABLE if not exists [Versions] ([Number] int PRIMARY KEY );",
    "CREATE TABLE if not exists [charts] ( [id] INTEGER PRIMARY KEY AUTOINCREMENT, [guid] nvarchar(100), "
    "[instance] nvarchar(100), [description] nvarchar(255) NOT NULL)",
    "CREATE TABLE if not exists [chartdata] ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[chartid] INTEGER NOT NULL,"
    "[timestamp] nvarchar(100)  NOT NULL,[value] REAL  NOT NULL,[sent] INTEGER DEFAULT(0),"
    "FOREIGN KEY ([chartid])REFERENCES [charts]    ([id]));",
    "CREATE INDEX if not exists [IX_FK_chartdata]ON [chartdata]    ([chartid]);",
};

} // namespace

// Returns null once the store has been destroyed at exit. The flag is tested again after the
// static's line because destruction may happen between the two, and that line would then yield a
// dead object without building a new one.
ChartWriter *ChartWriter::instance()
{
    if (s_destroyed.load())
        return nullptr;
    static ChartWriter store;
    if (s_destroyed.load())
        return nullptr;
    store.open();
    return &store;
}

ChartWriter::ChartWriter() = default;

ChartWriter::~ChartWriter()
{
    s_destroyed.store(true);
}

bool ChartWriter::createTables()
{
    QSqlQuery query(currentConnection());
    for (const char *statement : s_tableStatements) {
        if (!query.exec(QLatin1String(statement)))
            return false;
    }
    return true;
}

// Finds or creates the chart and returns its id, or -1 on a database error. The guid and instance
// together are the key; no constraint in the table enforces this, so the lookup before the insert
// is what avoids a second row. The description is not part of the key and is brought up to date on
// a chart that exists.
int ChartWriter::addChart(const QString &guid, const QString &instance, const QString &description) const
{
    const QString select = QStringLiteral("SELECT id FROM charts WHERE guid = :guid and instance = :instance");
    const QVariantMap key{{QStringLiteral(":guid"), guid}, {QStringLiteral(":instance"), instance}};
    QSqlQuery found = store()->run(QStringLiteral("Could not look up chart"), select, key);
    if (!found.isActive())
        return -1;
    if (found.next()) {
        const int id = found.value(0).toInt();
        // Ends the read before the update, so the open SELECT does not hold on to the database
        // while the row is written.
        found.finish();
        // A failed update still leaves a usable chart.
        store()->run(QStringLiteral("Could not update chart description"),
                     QStringLiteral("UPDATE charts SET description = :description WHERE id = :id"),
                     QVariantMap{{QStringLiteral(":description"), description}, {QStringLiteral(":id"), id}});
        return id;
    }
    found.finish();
    QVariantMap row = key;
    row.insert(QStringLiteral(":description"), description);
    QSqlQuery inserted = store()->run(
            QStringLiteral("Could not add chart"),
            QStringLiteral("INSERT INTO charts (guid, instance, description) VALUES (:guid, :instance, :description);"),
            row);
    if (!inserted.isActive())
        return -1;
    // The new id is read back by the same key, so later calls with that key look it up the same
    // way.
    QSqlQuery again = store()->run(QStringLiteral("Could not look up chart"), select, key);
    if (!again.isActive())
        return -1;
    if (!again.next()) {
        qCCritical(lcChartWriter, "Could not add chart '%s' to local database", qUtf8Printable(instance));
        return -1;
    }
    return again.value(0).toInt();
}

bool ChartWriter::addValue(int chartId, const QDateTime &time, double value) const
{
    return store()
        ->run(QStringLiteral("Could not add chart value"),
              QStringLiteral("INSERT INTO chartdata (chartid, timestamp, value) VALUES (:chartid, :timestamp, :value);"),
              QVariantMap{{QStringLiteral(":chartid"), chartId},
                          {QStringLiteral(":timestamp"), time.toUTC().toString(s_timestampFormat)},
                          {QStringLiteral(":value"), value}})
        .isActive();
}

QMap<int, ChartWriter::Chart> ChartWriter::getAvailableCharts() const
{
    QMap<int, Chart> charts;
    QSqlQuery query = store()->run(QStringLiteral("Could not read charts"),
                                   QStringLiteral("select     id, guid, instance, description from charts"));
    // A failed query has no rows, so the caller gets an empty map, the same as when there are no
    // charts.
    while (query.next())
        charts.insert(query.value(0).toInt(),
                      Chart{query.value(1).toString(), query.value(2).toString(), query.value(3).toString()});
    return charts;
}

QMap<int, ChartWriter::ChartValue> ChartWriter::getUnsentData(int chartId) const
{
    QMap<int, ChartValue> values;
    QSqlQuery query = store()->run(
            QStringLiteral("Could not read unsent chart values"),
            QStringLiteral("select     id, timestamp, value from chartdata where chartid = :chartid and sent = 0;"),
            QVariantMap{{QStringLiteral(":chartid"), chartId}});
    while (query.next()) {
        ChartValue value;
        value.timestamp = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs).toUTC();
        value.value = query.value(2).toDouble();
        // Keyed by row id, so walking the map gives the values in the order they were stored, and
        // a sender that stops at a limit takes the earliest ones first.
        values.insert(query.value(0).toInt(), value);
    }
    return values;
}

bool ChartWriter::setAsSent(const QList<int> &valueIds) const
{
    // Nothing to mark counts as success and leaves the database alone.
    if (valueIds.isEmpty())
        return true;
    QSqlQuery query(store()->database());
    if (!store()->check(QStringLiteral("Could not mark chart values sent"),
                        query.prepare(QStringLiteral("UPDATE chartdata SET sent = 1 where id = ?")), query.lastError()))
        return false;
    QVariantList ids;
    ids.reserve(valueIds.size());
    for (int id : valueIds)
        ids.append(id);
    // Binding a list makes execBatch run the statement once per id.
    query.addBindValue(ids);
    // One transaction for the batch: a thousand statements of their own
    // would each wait for the disk, seconds on a busy machine. Inside a
    // caller's transaction the batch is part of that one.
    const bool own = store()->transaction();
    bool done =
        store()->check(QStringLiteral("Could not mark chart values sent"), query.execBatch(), query.lastError());
    // Only a transaction begun here is ended here. A failure then undoes the whole batch, so no id
    // is marked; inside a caller's transaction, the false result leaves that decision to the
    // caller.
    if (own) {
        if (done)
            done = store()->commit();
        else
            store()->rollback();
    }
    return done;
}

void ChartWriter::cleanUp() const
{
    cleanUpBefore(QDateTime::currentDateTimeUtc().addDays(-7));
}

void ChartWriter::cleanUpBefore(const QDateTime &cutOff) const
{
    // Whole seconds with a trailing Z: a value of the cut-off's own second
    // compares lower ("." sorts before "Z") and goes too.
    const QString now = cutOff.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
    qCDebug(lcChartWriter, "Cleaning up chart values sent before %s", qUtf8Printable(now));
    // With a cut-off of 10:00:00Z, a sent value of 10:00:00.500Z is deleted and one of
    // 10:00:01.000Z stays.
    QSqlQuery query = store()->run(QStringLiteral("Could not clean up chart database, error:"),
                                   QStringLiteral("DELETE from chartdata where sent = 1 and timestamp <= :now"),
                                   QVariantMap{{QStringLiteral(":now"), now}});
    // The result is not needed: rows left by a failed delete match again at the next cleanup.
    Q_UNUSED(query)
}
