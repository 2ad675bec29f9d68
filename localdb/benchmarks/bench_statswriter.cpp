// Extraction, confirmation and purge of stats.db at 200k rows per table, with
// and without the store's indexes. Each case builds its rows afresh (not
// timed) and times one run of the operation.
#include "localdb/statswriter.h"

#include "testsupport/testmain.h"

#include <QSqlQuery>

namespace {

constexpr int s_rows = 200000;

QSqlQuery query()
{
    return QSqlQuery(StatsWriter::instance()->database());
}

void exec(const QString &statement)
{
    QSqlQuery q = query();
    if (!q.exec(statement))
        qFatal("%s failed", qUtf8Printable(statement));
}

// 200k rows in each of stat, playtime and heartbeat, all confirmed but the
// newest 500: what a box that sends every few minutes holds. Spread over the
// last days * 24 hours; for the purge over 90 days, a third of them older
// than the 60-day purge age.
void fill(bool indexed, int spanDays)
{
    for (const char *table : {"stat", "playtime", "heartbeat", "fs_select"})
        exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    const char *indexes[] = {"ix_stat_d_sent", "ix_playtime_sent", "ix_playtime_playtime",
                             "ix_heartbeat_sent_screennr_d", "ix_heartbeat_d", "ix_fs_select_d_sent"};
    for (const char *index : indexes)
        exec(QStringLiteral("DROP INDEX IF EXISTS ") + QLatin1String(index));

    const QDateTime now = QDateTime::currentDateTime();
    QVariantList days, times, dayTimes, sent, screens, messages, spots;
    for (int i = 0; i < s_rows; ++i) {
        const QDateTime when = now.addSecs(-qint64(i) * spanDays * 86400 / s_rows);
        days << when.toString(QStringLiteral("yyyy-MM-dd"));
        times << when.toString(QStringLiteral("hh:mm:ss"));
        dayTimes << when.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        sent << (i < 500 ? 0 : 2);
        screens << 1 + i % 2;
        messages << QStringLiteral("spot %1").arg(i % 50);
        spots << i % 500;
    }
    StatsWriter *store = StatsWriter::instance();
    store->transaction();
    QSqlQuery q = query();
    q.prepare(QStringLiteral("INSERT INTO stat (d, t, msg, sent) VALUES (?, ?, ?, ?)"));
    q.addBindValue(days);
    q.addBindValue(times);
    q.addBindValue(messages);
    q.addBindValue(sent);
    q.execBatch();
    q.prepare(QStringLiteral("INSERT INTO playtime (screennr, spotid, playtime, content, success, sent) "
                             "VALUES (?, ?, ?, 'content', 1, ?)"));
    q.addBindValue(screens);
    q.addBindValue(spots);
    q.addBindValue(dayTimes);
    q.addBindValue(sent);
    q.execBatch();
    q.prepare(QStringLiteral("INSERT INTO heartbeat (screennr, d, sent) VALUES (?, ?, ?)"));
    q.addBindValue(screens);
    q.addBindValue(dayTimes);
    q.addBindValue(sent);
    q.execBatch();
    store->commit();
    if (indexed) {
        store->close();
        store->open();   // the store creates its indexes again
    }
    exec(QStringLiteral("ANALYZE"));
}

} // namespace

class BenchStatsWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("statswriter.debug=false\nsqliteDb.debug=false"));
    }

    void cases_data()
    {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<QString>("operation");
        for (const char *op : {"pending-dates", "aggregate-day", "confirm-day", "extract-playtimes",
                               "confirm-playtimes", "extract-heartbeats", "confirm-heartbeats", "purge-60"}) {
            QTest::addRow("%s-indexed", op) << true << QString::fromLatin1(op);
            QTest::addRow("%s-unindexed", op) << false << QString::fromLatin1(op);
        }
    }

    void cases()
    {
        QFETCH(bool, indexed);
        QFETCH(QString, operation);
        // Inside the week that confirmed rows are kept, except for the purge.
        fill(indexed, operation == QLatin1String("purge-60") ? 90 : 6);
        StatsWriter *store = StatsWriter::instance();
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        bool more = false;
        // The operations that confirm need rows at 1 first (not timed).
        if (operation == QLatin1String("confirm-day"))
            store->aggregateStatistics(day).finish();
        if (operation == QLatin1String("confirm-playtimes"))
            store->extractPlaytimes(300, more).finish();
        if (operation == QLatin1String("confirm-heartbeats"))
            store->extractHeartbeats(1);

        int rows = 0;
        QBENCHMARK_ONCE {
            if (operation == QLatin1String("pending-dates")) {
                QSqlQuery q = store->getPendingStatisticDates();
                while (q.next())
                    ++rows;
            } else if (operation == QLatin1String("aggregate-day")) {
                QSqlQuery q = store->aggregateStatistics(day);
                while (q.next())
                    ++rows;
            } else if (operation == QLatin1String("confirm-day")) {
                store->confirmSentStatistics(day);
            } else if (operation == QLatin1String("extract-playtimes")) {
                QSqlQuery q = store->extractPlaytimes(300, more);
                while (q.next())
                    ++rows;
            } else if (operation == QLatin1String("confirm-playtimes")) {
                store->confirmSentPlaytimes();
            } else if (operation == QLatin1String("extract-heartbeats")) {
                rows = store->extractHeartbeats(1).size();
            } else if (operation == QLatin1String("confirm-heartbeats")) {
                store->confirmSentHeartbeats();
            } else if (operation == QLatin1String("purge-60")) {
                store->deleteStaleHeartbeats(60);
                store->deleteStalePlaytimes(60);
                store->deleteStaleStatistics(60);
            }
        }
        Q_UNUSED(rows)
    }
};

OV_TEST_MAIN(BenchStatsWriter)
#include "bench_statswriter.moc"
