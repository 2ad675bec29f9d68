// The charts store on a real charts.db of the test's box.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "downlink/chartwriter.h"

#include <QSqlQuery>
#include <QThread>

namespace {

const QString guid = QStringLiteral("D2559887-E8AE-4E72-BDFD-41A9BED95F62");

// Runs a statement on the store's own connection for the calling thread. A failed statement is
// only logged and the query is still returned, so callers notice the failure by finding no row.
QSqlQuery exec(const QString &statement)
{
    QSqlQuery query(ChartWriter::instance()->database());
    if (!query.exec(statement))
        qWarning("%s", qUtf8Printable(statement));
    return query;
}

// Gives the first column of the first row as text, which is why numbers are compared as strings
// such as "1". The marker for a missing row differs from an empty string, so an empty column can't
// be mistaken for no result.
QString scalar(const QString &statement)
{
    QSqlQuery query = exec(statement);
    return query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

} // namespace

// The cases call the store's methods and check the tables with plain SQL next to them, so a
// mistake shared by writing and reading would still show. All of them use the same database file,
// and init() empties both tables first.
class TestChartWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(ChartWriter::instance());
        exec(QStringLiteral("DELETE FROM chartdata"));
        exec(QStringLiteral("DELETE FROM charts"));
    }

    void schemaOfNewFile()
    {
        QVERIFY(QFile::exists(QString::fromStdString(paths::getDatabaseFile("charts"))));
        QCOMPARE(scalar(QStringLiteral("SELECT ver FROM version")), QStringLiteral("1"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                       "('Versions', 'charts', 'chartdata', 'IX_FK_chartdata')")),
                 QStringLiteral("4"));
    }

    // Guid and instance together identify a chart. Adding the same pair again returns the first id
    // and replaces the description, while the same instance under another guid becomes a chart of
    // its own.
    void addChartKeysByGuidAndInstance()
    {
        const ChartWriter *store = ChartWriter::instance();
        const int first = store->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("old"));
        QVERIFY(first > 0);
        QCOMPARE(store->addChart(guid, QStringLiteral("wlan0"), QStringLiteral("new")), first);
        const int other = store->addChart(QStringLiteral("other-guid"), QStringLiteral("wlan0"), QStringLiteral("x"));
        QVERIFY(other > 0 && other != first);

        const QMap<int, ChartWriter::Chart> charts = store->getAvailableCharts();
        QCOMPARE(charts.size(), 2);
        QCOMPARE(charts.value(first).guid, guid);
        QCOMPARE(charts.value(first).instance, QStringLiteral("wlan0"));
        QCOMPARE(charts.value(first).description, QStringLiteral("new"));
    }

    // Follows values from storing to the sent flag. 12:00:00.123 at an offset of 7200 seconds has
    // to be stored as 10:00:00.123Z.
    void valuesUntilSent()
    {
        const ChartWriter *store = ChartWriter::instance();
        const int chart = store->addChart(guid, QStringLiteral("eth0"), QStringLiteral("d"));
        QVERIFY(store->getUnsentData(chart).isEmpty());
        QVERIFY(ChartWriter::instance()->lastError().isEmpty());

        // A local time with an offset is stored as its UTC instant.
        const QDateTime berlin(QDate(2024, 5, 1), QTime(12, 0, 0, 123), Qt::OffsetFromUTC, 7200);
        QVERIFY(store->addValue(chart, berlin, 42.5));
        QVERIFY(store->addValue(chart, berlin.addSecs(1), -3));
        QCOMPARE(scalar(QStringLiteral("SELECT timestamp FROM chartdata ORDER BY id LIMIT 1")),
                 QStringLiteral("2024-05-01T10:00:00.123Z"));

        const QMap<int, ChartWriter::ChartValue> unsent = store->getUnsentData(chart);
        QCOMPARE(unsent.size(), 2);
        QCOMPARE(unsent.first().timestamp, berlin);
        // Comparing two QDateTime values compares instants, so the check before this one passes
        // for any offset. That the store returns UTC needs a check of its own.
        QCOMPARE(unsent.first().timestamp.timeSpec(), Qt::UTC);
        QCOMPARE(unsent.first().value, 42.5);
        QCOMPARE(unsent.last().value, -3.0);

        // The unknown id 999999 must not make the call fail or keep the other id from being
        // marked. An empty list further down counts as success too.
        QVERIFY(store->setAsSent({unsent.firstKey(), 999999}));
        QCOMPARE(store->getUnsentData(chart).keys(), QList<int>{unsent.lastKey()});
        QVERIFY(store->setAsSent({}));
    }

    // The cut-off is 10:00:00 and works in whole seconds: a sent value at 10:00:00.123 is deleted
    // although it is slightly later, and one at 10:00:01.000 stays. Unsent values stay at any age,
    // as the row from 2019 shows.
    void cleanUpCutOff_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("kept");
        QTest::newRow("sent, same second") << QStringLiteral("2024-05-01T10:00:00.123Z") << 1 << false;
        QTest::newRow("unsent, same second") << QStringLiteral("2024-05-01T10:00:00.123Z") << 0 << true;
        QTest::newRow("sent, one second later") << QStringLiteral("2024-05-01T10:00:01.000Z") << 1 << true;
        QTest::newRow("unsent, years before") << QStringLiteral("2019-01-01T00:00:00.000Z") << 0 << true;
    }

    void cleanUpCutOff()
    {
        QFETCH(QString, stamp);
        QFETCH(int, sent);
        QFETCH(bool, kept);
        const ChartWriter *store = ChartWriter::instance();
        const int chart = store->addChart(guid, QStringLiteral("eth0"), QStringLiteral("d"));
        // Written with SQL so that the exact timestamp text and the sent flag can be chosen in one
        // step.
        exec(QStringLiteral("INSERT INTO chartdata (chartid, timestamp, value, sent) VALUES (%1, '%2', 1, %3)")
                     .arg(chart)
                     .arg(stamp)
                     .arg(sent));
        store->cleanUpBefore(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM chartdata")), kept ? QStringLiteral("1") : QStringLiteral("0"));
        // The chart itself has to remain even when its last value was deleted, so its id stays
        // valid for later values.
        QCOMPARE(store->getAvailableCharts().size(), 1);
    }

    void cleanUpKeepsTheLastWeek()
    {
        const ChartWriter *store = ChartWriter::instance();
        const int chart = store->addChart(guid, QStringLiteral("eth0"), QStringLiteral("d"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(store->addValue(chart, now.addDays(-8), 1));
        QVERIFY(store->addValue(chart, now.addDays(-6), 2));
        // Both values are marked as sent, so age alone decides: the one from 8 days ago goes and
        // the one from 6 days ago, with value 2, stays.
        store->setAsSent(store->getUnsentData(chart).keys());
        store->cleanUp();
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM chartdata")), QStringLiteral("2"));
    }

    // A Qt SQL connection may be used only in the thread that opened it, so instance() has to give
    // the second thread a store with another connection name. Both work on the same file: the
    // value added there is visible here.
    void ownConnectionPerThread()
    {
        const ChartWriter *main = ChartWriter::instance();
        const int chart = main->addChart(guid, QStringLiteral("eth0"), QStringLiteral("d"));
        bool added = false;
        QString connection;
        QScopedPointer<QThread> thread(QThread::create([&] {
            ChartWriter *store = ChartWriter::instance();
            added = store->addValue(chart, QDateTime::currentDateTimeUtc(), 7);
            connection = store->connectionName();
        }));
        thread->start();
        // The lambda writes to added and connection by reference, so they may be read only after
        // the thread has ended.
        QVERIFY(thread->wait(10000));
        QVERIFY(added);
        QVERIFY(connection != ChartWriter::instance()->connectionName());
        QCOMPARE(main->getUnsentData(chart).size(), 1);
    }
};

OV_TEST_MAIN(TestChartWriter)
#include "tst_chartwriter.moc"
