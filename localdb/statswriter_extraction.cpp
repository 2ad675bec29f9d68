// Extraction, confirmation and purge of the four statistics tables. A send
// marks rows 0 -> 1, the agent transfers them, the confirmation marks 1 -> 2;
// the producers only ever insert rows at 0, so a row inserted while an
// extraction runs is never lost: it is picked by a later one.
#include "localdb/heartbeatintervals.h"
#include "localdb/sqltransaction.h"
#include "localdb/statswriter.h"

#include <QSqlError>

namespace {

// The formats match what the writers store in each column. Cut-offs are compared in SQL as text;
// year first and zero-padded digits make text order equal to date order, but just within one
// format.
const QString s_dayFormat = QStringLiteral("yyyy-MM-dd");
const QString s_timeFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss");
const QString s_selectDayFormat = QStringLiteral("yyyyMMdd");

QString daysAgo(int days, const QString &format)
{
    return QDateTime::currentDateTime().addDays(-days).toString(format);
}

// Runs statement on query, with one value bound when placeholder is given;
// a failure is reported by the store as operation.
bool execBound(OvSqlDatabase &store, const char *operation, QSqlQuery &query, const QString &statement,
               const QString &placeholder = QString(), const QVariant &value = QVariant())
{
    query.prepare(statement);
    if (!placeholder.isEmpty())
        query.bindValue(placeholder, value);
    return store.runPrepared(QString::fromLatin1(operation), query);
}

// Gives true without a commit when the transaction did not begin: there is nothing to end, and the
// statements before this call ran outside of it. A failed commit is reported and gives false.
bool commitOrReport(OvSqlDatabase &store, const char *operation, SqlTransaction &transaction)
{
    return !transaction.isActive()
        || transaction.commit(store, QString::fromLatin1(operation));
}

} // namespace

// Takes 0 and 1 alike, so a day whose transfer was not confirmed comes up again. The returned
// query is live and forward-only: walk it once with next(). A failure looks the same as no pending
// dates.
QSqlQuery StatsWriter::getPendingStatisticDates()
{
    const QSqlDatabase db = currentConnection();
    qCDebug(lcStatsWriter, "Finding dates with pending spot stats.");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!execBound(*this, "Error querying stat.sent != 2", query, QStringLiteral("SELECT DISTINCT d FROM stat WHERE sent != 2"))) {
        return emptyQuery(db);
    }
    return query;
}

QSqlQuery StatsWriter::aggregateStatistics(const QString &day)
{
    const QSqlDatabase db = currentConnection();
    qCDebug(lcStatsWriter, "Aggregating statistics for date '%s'", qUtf8Printable(day));
    // Puts even rows of the day already at 2 back to 1, so the counts are day totals, not
    // additions: 5 confirmed rows and 2 new ones with the same msg give cnt 7.
    QSqlQuery mark(db);
    if (!execBound(*this, "Error in query update stat sent = 1", mark, QStringLiteral("UPDATE stat SET sent = 1 WHERE d = :day"), QStringLiteral(":day"), day)) {
        qCDebug(lcStatsWriter, "No spot statistics found");
        return emptyQuery(db);
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Rows inserted after the UPDATE are still at 0 and are left out here; the confirmation skips
    // them too, so the day stays pending for them.
    if (!execBound(*this, "Error in SELECT count()", query, QStringLiteral("SELECT COUNT(1) as cnt, msg FROM stat WHERE d = :day AND sent = 1 "
                                  "GROUP BY msg"), QStringLiteral(":day"), day)) {
        qCDebug(lcStatsWriter, "No spot statistics found");
        return emptyQuery(db);
    }
    return query;
}

// Needs the aggregate of the same day first, since just rows at 1 move to 2. If the marking fails,
// the rows stay at 1 and are offered again; the delete touches rows at 2 alone.
void StatsWriter::confirmSentStatistics(const QString &day)
{
    const QSqlDatabase db = openedConnection();
    qCDebug(lcStatsWriter, "Confirming sent spot statistics for date %s.", qUtf8Printable(day));
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    execBound(*this, "Unable to set stat.sent=2", query, QStringLiteral("UPDATE stat SET sent = 2 WHERE sent = 1 AND d = :day"), QStringLiteral(":day"), day);
    // Cuts by whole days: run on the 15th, it deletes confirmed rows up to the 7th and keeps those
    // of the 8th.
    const QString cutOff = daysAgo(7, s_dayFormat);
    qCDebug(lcStatsWriter, "Deleting sent stats before %s", qUtf8Printable(cutOff));
    execBound(*this, "Unable to delete old stat with sent=2", query, QStringLiteral("DELETE from stat WHERE sent == 2 AND d < :deleteUntil"), QStringLiteral(":deleteUntil"), cutOff);
    commitOrReport(*this, "Unable to set stat.sent=2", transaction);
}

// Gives back an unconfirmed slice, marks a new one by id range, then reads the rows at 1. Since
// the first step clears all earlier marks, what is at 1 afterwards is this slice alone. Returns
// before the commit roll the marking back through the transaction's destructor.
QSqlQuery StatsWriter::extractPlaytimes(int limit, bool &more)
{
    const QSqlDatabase db = currentConnection();
    more = false;
    qCDebug(lcStatsWriter, "Extracting up to %d playtimes.", limit);
    // The marking is one change: a process killed half-way leaves no slice
    // half-marked.
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    execBound(*this, "Error marking platime.sent=0", query, QStringLiteral("UPDATE playtime SET sent = 0 WHERE sent = 1"));

    // An aggregate without GROUP BY gives one row even when nothing is unsent; MIN and MAX are
    // then NULL and read as 0, so the later UPDATE matches no row and the result is empty.
    if (!execBound(*this, "Error executing query from playtime where sent = 0", query, QStringLiteral("SELECT MIN(_ID), COUNT(_ID), MAX(_ID) FROM playtime WHERE sent = 0"))) {
        return emptyQuery(db);
    }
    if (!query.next()) {
        qCDebug(lcStatsWriter, "Nothing to send!");
        return emptyQuery(db);
    }
    const qint64 minId = query.value(0).toLongLong();
    const qint64 count = query.value(1).toLongLong();
    const qint64 maxId = query.value(2).toLongLong();
    query.finish();

    more = limit < count;
    // The range is counted in ids, not rows: minId 501, limit 100 and 250 unsent rows give upperId
    // 600 and more true. Gaps in the ids make the slice smaller than limit.
    qint64 upperId = maxId;
    if (more) {
        qCDebug(lcStatsWriter, "Reschedule due to cnt > limit");
        upperId = minId + limit - 1;
    } else {
        qCDebug(lcStatsWriter, "NO reschedule due to cnt <= limit");
    }
    qCDebug(lcStatsWriter, "Playtimes: min ID = %lld, max ID = %lld, cnt = %lld: Sending (%lld <= _ID <= %lld)",
            minId, maxId, count, minId, upperId);

    if (!execBound(*this, "Error marking playtimes for transfer", query,
                   QStringLiteral("UPDATE playtime SET sent = 1 WHERE sent = 0 AND _ID <= :id"), QStringLiteral(":id"),
                   upperId)
        || !commitOrReport(*this, "Error marking playtimes for transfer", transaction))
        return emptyQuery(db);

    // Read after the commit, because the rows leave as a live query that the caller steps through
    // once the transaction object is gone.
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!execBound(*this, "Error reading playtimes for transfer", rows,
                   QStringLiteral("SELECT screennr, spotid, playtime, content, success FROM playtime WHERE sent = 1")))
        return emptyQuery(db);
    return rows;
}

// Confirms whatever is at 1, so it must run after the transfer of a slice and before the next
// extractPlaytimes(), which would set the slice back to 0 and offer it again.
void StatsWriter::confirmSentPlaytimes()
{
    const QSqlDatabase db = openedConnection();
    qCDebug(lcStatsWriter, "Confirming sent playtimes.");
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    execBound(*this, "Unable to set playtime.sent=2", query, QStringLiteral("UPDATE playtime SET sent = 2 WHERE sent = 1"));
    const QString cutOff = daysAgo(7, s_timeFormat);
    qCDebug(lcStatsWriter, "Deleting sent playtimes before %s", qUtf8Printable(cutOff));
    execBound(*this, "Unable to delete old playtime.sent=2", query, QStringLiteral("DELETE from playtime WHERE sent = 2 AND playtime < :deleteUntil"), QStringLiteral(":deleteUntil"), cutOff);
    commitOrReport(*this, "Unable to set playtime.sent=2", transaction);
}

QStringList StatsWriter::extractHeartbeats(int screenNr)
{
    const QSqlDatabase db = currentConnection();
    qCDebug(lcStatsWriter, "Extracting player heartbeats");
    QSqlQuery query(db);
    // Resets nothing, so rows left at 1 by an unconfirmed send join the new ones. A heartbeat
    // inserted after this UPDATE stays at 0 and waits for the next call.
    if (!execBound(*this, "Error marking heartbeat.sent = 1", query, QStringLiteral("UPDATE heartbeat SET sent = 1 WHERE sent = 0 AND screennr = :sid"), QStringLiteral(":sid"), screenNr)) {
        return {};
    }
    query.setForwardOnly(true);
    if (!execBound(*this, "Error executing query from heartbeat where sent = 1", query, QStringLiteral("SELECT d FROM heartbeat WHERE sent = 1 AND screennr = :sid ORDER BY d"), QStringLiteral(":sid"), screenNr)) {
        return {};
    }
    QStringList times;
    while (query.next())
        times.append(query.value(0).toString());
    // fold() needs the ascending order that ORDER BY d supplies. Beats at 10:00:00, 10:01:00 and
    // 10:05:00 are 60 s and 240 s apart, giving one run up to 10:01:00 and a lone one at 10:05:00.
    return heartbeatintervals::fold(times);
}

// Has no screen filter: transfer the heartbeats of all extracted screens before calling it, or
// taken rows not yet sent would count as confirmed.
void StatsWriter::confirmSentHeartbeats()
{
    const QSqlDatabase db = openedConnection();
    qCDebug(lcStatsWriter, "Confirming sent heartbeats.");
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    execBound(*this, "Unable to set heartbeat.sent=2", query, QStringLiteral("UPDATE heartbeat SET sent = 2 WHERE sent = 1"));
    const QString cutOff = daysAgo(7, s_timeFormat);
    qCDebug(lcStatsWriter, "Deleting sent heartbeats before %s", qUtf8Printable(cutOff));
    execBound(*this, "Unable to delete old heartbeat.sent=2", query, QStringLiteral("DELETE from heartbeat WHERE sent == 2 AND d < :deleteUntil"), QStringLiteral(":deleteUntil"), cutOff);
    commitOrReport(*this, "Unable to set heartbeat.sent=2", transaction);
}

// lastDate is compared as text, so it must be in the yyyyMMdd form; that day itself is included.
QSqlQuery StatsWriter::getPendingSelectDates(const QString &lastDate)
{
    const QSqlDatabase db = currentConnection();
    qCDebug(lcStatsWriter, "Finding dates with pending fs selects.");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!execBound(*this, "Error querying fs_select.sent != 2", query, QStringLiteral("SELECT DISTINCT d FROM fs_select WHERE sent != 2 AND d <= :d"), QStringLiteral(":d"), lastDate)) {
        return emptyQuery(db);
    }
    return query;
}

// Just one date can be taken at a time: the first UPDATE puts every row at 1 back to 0, whatever
// its date. So confirm a date before extracting the next, or its confirmation finds nothing to
// mark. The second UPDATE takes all rows of the date, confirmed ones included.
QSqlQuery StatsWriter::extractSelects(const QString &date)
{
    const QSqlDatabase db = currentConnection();
    qCDebug(lcStatsWriter, "Fetching fs_select entries for date %s.", qUtf8Printable(date));
    {
        SqlTransaction transaction(db);
        QSqlQuery mark(db);
        execBound(*this, "Unable to set fs_select.sent=0", mark, QStringLiteral("UPDATE fs_select set sent = 0 where sent = 1"));
        execBound(*this, "Unable to set fs_select.sent=1", mark, QStringLiteral("UPDATE fs_select set sent = 1 WHERE d = :date"), QStringLiteral(":date"), date);
        commitOrReport(*this, "Unable to set fs_select.sent=1", transaction);
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!execBound(*this, "Unable to fetch fs_select for transfer", query, QStringLiteral("SELECT screennr, spotid, d, t, filename, selectdata FROM fs_select "
                                  "WHERE sent = 1 AND d = :date"), QStringLiteral(":date"), date)) {
        return emptyQuery(db);
    }
    return query;
}

// Rows of the date added since the extraction are at 0 and stay pending.
void StatsWriter::confirmSentSelects(const QString &date)
{
    const QSqlDatabase db = openedConnection();
    qCDebug(lcStatsWriter, "Confirming sent fs_select.");
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    execBound(*this, "Unable to set fs_select.sent=2", query, QStringLiteral("UPDATE fs_select SET sent = 2 WHERE sent = 1 AND d = :date"), QStringLiteral(":date"), date);
    const QString cutOff = daysAgo(7, s_selectDayFormat);
    qCDebug(lcStatsWriter, "Deleting sent fs selects before %s", qUtf8Printable(cutOff));
    execBound(*this, "Unable to delete old fs_select.sent=2", query, QStringLiteral("DELETE from fs_select WHERE sent == 2 AND d < :deleteUntil"), QStringLiteral(":deleteUntil"), cutOff);
    commitOrReport(*this, "Unable to set fs_select.sent=2", transaction);
}

namespace {

// statement must contain :deleteUntil and debugText a %1, since both receive cutOff. A single
// DELETE is atomic by itself, so there is no explicit transaction.
void deleteStale(OvSqlDatabase &store, const QSqlDatabase &db, const char *debugText, const QString &statement,
                 const QString &cutOff, const char *failure)
{
    qCDebug(lcStatsWriter).noquote() << QString::fromLatin1(debugText).arg(cutOff);
    QSqlQuery query(db);
    execBound(store, failure, query, statement, QStringLiteral(":deleteUntil"), cutOff);
}

} // namespace

void StatsWriter::deleteStaleHeartbeats(int ageInDays)
{
    deleteStale(*this, openedConnection(), "Deleting stale hearbeats before %1",
                QStringLiteral("DELETE from heartbeat WHERE d < :deleteUntil"),
                daysAgo(ageInDays, s_timeFormat), "Unable to delete stale heartbeats");
}

void StatsWriter::deleteStalePlaytimes(int ageInDays)
{
    deleteStale(*this, openedConnection(), "Deleting stale playtimes before %1",
                QStringLiteral("DELETE from playtime WHERE playtime < :deleteUntil"),
                daysAgo(ageInDays, s_timeFormat), "Unable to delete stale playtimes");
}

// The column holds days, so a day goes whole: with ageInDays 2 on the 10th, the 7th and earlier
// are deleted and the 8th stays.
void StatsWriter::deleteStaleStatistics(int ageInDays)
{
    deleteStale(*this, openedConnection(), "Deleting stale play stats before %1",
                QStringLiteral("DELETE from stat WHERE d < :deleteUntil"),
                daysAgo(ageInDays, s_dayFormat), "Unable to delete stale play stats");
}
