// Run by hand: how the transfer queries of the shared stores scale with a
// large store, with and without the index on the sent state.
//   build/<dir>/test-bin/bench_stores
#include "stores/anmwriter.h"
#include "stores/reportstorage.h"

#include "testsupport/testmain.h"

#include <QSqlQuery>
#include <QtTest>

// Both stores are filled once and then shared by the benchmarks, which leave the number of waiting
// rows unchanged. Each benchmark runs once with the index and once after dropping it.
class BenchStores : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void anmTransfer_data();
    void anmTransfer();
    void unsentReports_data();
    void unsentReports();
};

void BenchStores::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("anmwriter.debug=false"));
    // 100000 accepted rows and 1000 waiting ones in each store.
    AnmWriter *anm = AnmWriter::instance();
    // One transaction spans the whole fill, so that 101000 rows need not be committed one by one.
    QVERIFY(anm->transaction());
    for (int i = 0; i < 101000; ++i) {
        AnmMessage message(0, 6, 10);
        message.setEventParameter(QString::number(i));
        anm->writeMessage(message);
    }
    // Counts on row numbers starting at 1, thus on a new store: of 101000 rows the last 1000 stay
    // unsent.
    QVERIFY(QSqlQuery(anm->database()).exec(QStringLiteral("UPDATE notification SET sent = 2 WHERE _ID <= 100000")));
    QVERIFY(anm->commit());

    ReportStorage *reports = ReportStorage::instance();
    QVERIFY(reports->transaction());
    for (int i = 0; i < 101000; ++i)
        QVERIFY(reports->addReport(QStringLiteral("p"), QString::number(i), QStringLiteral("box"), {},
                                   ReportStorage::WebSpotReportLevel));
    QVERIFY(QSqlQuery(reports->database())
                    .exec(QStringLiteral("UPDATE reports SET sent = 1 WHERE reportEntry <= 100000")));
    QVERIFY(reports->commit());
}

void BenchStores::anmTransfer_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::newRow("indexed") << true;
    QTest::newRow("without-index") << false;
}

void BenchStores::anmTransfer()
{
    QFETCH(bool, indexed);
    // Done before the measured block, so that building or dropping the index does not count.
    QSqlQuery(AnmWriter::instance()->database())
            .exec(indexed ? QStringLiteral("CREATE INDEX if not exists notification_sent ON notification (sent)")
                          : QStringLiteral("DROP INDEX if exists notification_sent"));
    // Without markSent(), the next pass returns the batch to unsent and takes 100 rows again, so
    // the passes do equal work. Reading to the end releases the query before the next pass writes.
    QBENCHMARK {
        bool more = false;
        QSqlQuery batch = AnmWriter::instance()->retrieveForTransfer(100, more);
        while (batch.next()) {
        }
    }
}

void BenchStores::unsentReports_data()
{
    anmTransfer_data();
}

void BenchStores::unsentReports()
{
    QFETCH(bool, indexed);
    QSqlQuery(ReportStorage::instance()->database())
            .exec(indexed ? QStringLiteral("CREATE INDEX if not exists reports_sent ON reports (sent)")
                          : QStringLiteral("DROP INDEX if exists reports_sent"));
    // The fill used a single box, so a pass runs one box query and one batch query. Nothing is
    // marked sent, which keeps the passes alike.
    QBENCHMARK {
        QList<qint64> entries;
        for (const QString &box : ReportStorage::instance()->getUnsentReportBoxIds())
            ReportStorage::instance()->getUnsentReports(QStringLiteral("p"), box, entries, 100);
    }
}

OV_TEST_MAIN(BenchStores)
#include "bench_stores.moc"
