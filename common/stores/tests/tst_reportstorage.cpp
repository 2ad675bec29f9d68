/*
 * Tests ReportStorage through its process-wide instance and its real SQLite database. The tests
 * add rows with addReport, read them back through the getUnsent functions and compare that with
 * direct SQL on the same database. Direct SQL also brings about states that addReport cannot be
 * asked for, such as an old timestamp or damaged data. All tests share the one database, so each
 * relies on init having emptied the reports table.
 */
#include "stores/reportstorage.h"

#include "storewriters.h"

#include "testsupport/testmain.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

class TestReportStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newFileHasTableAndVersion();
    void nullBoxIdIsEmptyText();
    void unsentReportsInBatches();
    void dataThatIsNoObject();
    void sentRowsLeaveReadersAndAreCleanedUp();
    void emptyStatusUpdateChangesNothing();
    void oldUnsentReportsAreDropped();
    void severalWriterProcesses();

private:
    ReportStorage *store() { return ReportStorage::instance(); }
    // The default condition 1 is true for every row, so count() without an argument gives the size
    // of the table.
    int count(const QString &where = QStringLiteral("1"));
    void exec(const QString &statement);
};

// Qt Test calls this before each test function. Only the rows of reports go; the table, its index
// and the version row stay for newFileHasTableAndVersion to look at.
void TestReportStorage::init()
{
    exec(QStringLiteral("DELETE FROM reports"));
}

// Gives -1 when the query fails, a number no COUNT can return, so a broken condition fails the
// comparison even where 0 rows are expected.
int TestReportStorage::count(const QString &where)
{
    QSqlQuery query(store()->database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM reports WHERE ") + where) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// QVERIFY2 returns from this helper only. The failure is recorded for the running test, but the
// caller goes on with its next line.
void TestReportStorage::exec(const QString &statement)
{
    QSqlQuery query(store()->database());
    QVERIFY2(query.exec(statement), qPrintable(statement));
}

void TestReportStorage::newFileHasTableAndVersion()
{
    QVERIFY(store()->isWritable());
    QSqlQuery query(store()->database());
    QVERIFY(query.exec(QStringLiteral("SELECT ver FROM version")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    // A second row would make the version ambiguous, so exactly one is allowed.
    QVERIFY(!query.next());
    // The parentheses in the pattern are literal: an index on sent alone matches, one on several
    // columns such as (sent, boxID) does not.
    QVERIFY(query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'reports' "
                                      "AND sql LIKE '%(sent)%'")));
    QVERIFY(query.next());
}

void TestReportStorage::nullBoxIdIsEmptyText()
{
    QVERIFY(store()->addReport(QStringLiteral("plugin"), QStringLiteral("r1"), QString(), {{QStringLiteral("a"), 1}},
                               ReportStorage::WebSpotReportLevel));
    // In SQL, NULL = '' is not true, so a row stored with a NULL boxID would not be counted here.
    // The condition also pins the stored number of WebSpotReportLevel to 2.
    QCOMPARE(count(QStringLiteral("boxID = '' AND sent = 0 AND reportLevel = 2")), 1);
    // QString treats null and empty as equal, so only the SQL count above can tell the two apart;
    // this checks that the empty box id is still listed as a box.
    QCOMPARE(store()->getUnsentReportBoxIds(), QStringList{QString(QStringLiteral(""))});
    QCOMPARE(store()->getUnsentReportGuids(QStringLiteral("")), QStringList{QStringLiteral("plugin")});
}

void TestReportStorage::unsentReportsInBatches()
{
    // Five reports match p1 and box. The two added below differ in one key each, so a reader that
    // ignored either the plugin or the box would find 6 instead of 5.
    for (int i = 0; i < 5; ++i)
        QVERIFY(store()->addReport(QStringLiteral("p1"), QStringLiteral("r%1").arg(i), QStringLiteral("box"),
                                   {{QStringLiteral("i"), i}, {QStringLiteral("text"), QStringLiteral("\"quoted\"")}},
                                   ReportStorage::WebSpotReportLevel));
    QVERIFY(store()->addReport(QStringLiteral("p2"), QStringLiteral("other"), QStringLiteral("box"), {},
                               ReportStorage::WebSpotReportLevel));
    QVERIFY(store()->addReport(QStringLiteral("p1"), QStringLiteral("elsewhere"), QStringLiteral("box2"), {},
                               ReportStorage::WebSpotReportLevel));

    QStringList boxes = store()->getUnsentReportBoxIds();
    // Sorted first, because the test does not demand an order from the reader.
    boxes.sort();
    QCOMPARE(boxes, (QStringList{QStringLiteral("box"), QStringLiteral("box2")}));
    QStringList guids = store()->getUnsentReportGuids(QStringLiteral("box"));
    guids.sort();
    QCOMPARE(guids, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));

    // The leftover 99 shows that the list is replaced: if the reader appended, the size below
    // would be 3 instead of 2.
    QList<qint64> entries{99};
    const QJsonArray two = store()->getUnsentReports(QStringLiteral("p1"), QStringLiteral("box"), entries, 2);
    QCOMPARE(two.size(), 2);
    QCOMPARE(entries.size(), 2);
    QSqlQuery query(store()->database());
    // Entry i must belong to report i, since callers mark reports as sent by these entry numbers
    // alone. Looking up reportID by entry proves the pairing.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject report = two.at(i).toObject();
        // QJsonObject returns its keys sorted, so the comparison does not depend on the order in
        // which they were inserted.
        QCOMPARE(report.keys(),
                 (QStringList{QStringLiteral("data"), QStringLiteral("reportId"), QStringLiteral("timestamp")}));
        QVERIFY(query.exec(QStringLiteral("SELECT reportID FROM reports WHERE reportEntry = %1").arg(entries.at(i))));
        QVERIFY(query.next());
        QCOMPARE(report.value(QStringLiteral("reportId")).toString(), query.value(0).toString());
        QCOMPARE(report.value(QStringLiteral("data")).toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("\"quoted\""));
        // Local time with its offset (Europe/Vienna in this test).
        const QString stamp = report.value(QStringLiteral("timestamp")).toString();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                .match(stamp)
                .hasMatch(),
            qPrintable(stamp));
        // The pattern alone would also accept a UTC time written with +00:00; comparing with the
        // current local offset rules that out wherever the two differ.
        QCOMPARE(QDateTime::fromString(stamp, Qt::ISODateWithMs).offsetFromUtc(),
                 QDateTime::currentDateTime().offsetFromUtc());
    }

    // -1 means no limit. Getting all five again also shows that reading does not mark a report as
    // sent.
    const QJsonArray all = store()->getUnsentReports(QStringLiteral("p1"), QStringLiteral("box"), entries, -1);
    QCOMPARE(all.size(), 5);
    QCOMPARE(entries.size(), 5);
}

// Stored data that is a JSON array or no JSON at all must not hide the report: it is still
// returned, with an empty object as its data.
void TestReportStorage::dataThatIsNoObject()
{
    QVERIFY(store()->addReport(QStringLiteral("p"), QStringLiteral("r"), QStringLiteral("box"),
                               {{QStringLiteral("a"), 1}}, ReportStorage::WebSpotReportLevel));
    // No WHERE is needed, as the table holds just the row added above.
    exec(QStringLiteral("UPDATE reports SET data = '[1, 2]'"));
    QList<qint64> entries;
    QJsonArray reports = store()->getUnsentReports(QStringLiteral("p"), QStringLiteral("box"), entries, 10);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).toObject().value(QStringLiteral("data")).toObject(), QJsonObject());
    exec(QStringLiteral("UPDATE reports SET data = 'not json'"));
    reports = store()->getUnsentReports(QStringLiteral("p"), QStringLiteral("box"), entries, 10);
    QCOMPARE(reports.at(0).toObject().value(QStringLiteral("data")).toObject(), QJsonObject());
}

void TestReportStorage::sentRowsLeaveReadersAndAreCleanedUp()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(store()->addReport(QStringLiteral("p"), QString::number(i), QStringLiteral("box"), {},
                                   ReportStorage::WebSpotReportLevel));
    QList<qint64> entries;
    // The limit of 2 leaves one of the three reports unread, which must survive the status update
    // unsent.
    store()->getUnsentReports(QStringLiteral("p"), QStringLiteral("box"), entries, 2);
    store()->updateReportSendStatus(entries, ReportStorage::Sent);
    QCOMPARE(count(QStringLiteral("sent = 1")), 2);

    QList<qint64> left;
    QCOMPARE(store()->getUnsentReports(QStringLiteral("p"), QStringLiteral("box"), left, -1).size(), 1);
    QVERIFY(!left.contains(entries.at(0)) && !left.contains(entries.at(1)));

    // With the last report marked, the box and plugin lists must be empty too, although the rows
    // are still in the table.
    store()->updateReportSendStatus(left, ReportStorage::Sent);
    QCOMPARE(store()->getUnsentReportBoxIds(), QStringList());
    QCOMPARE(store()->getUnsentReportGuids(QStringLiteral("box")), QStringList());
    // These rows were added moments ago, so it is their sent state and not their age that gets
    // them deleted.
    store()->cleanupReports();
    QCOMPARE(count(), 0);
}

// An empty entry list must neither touch a row nor cause a Qt warning, such as one for a failed
// statement.
void TestReportStorage::emptyStatusUpdateChangesNothing()
{
    QVERIFY(store()->addReport(QStringLiteral("p"), QStringLiteral("r"), QStringLiteral("box"), {},
                               ReportStorage::WebSpotReportLevel));
    // Static, because a message handler is a plain function pointer and its lambda can capture no
    // local variable. It is reset separately since a static keeps its value between calls.
    static int warnings = 0;
    warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
        if (type == QtWarningMsg)
            ++warnings;
    });
    store()->updateReportSendStatus({}, ReportStorage::Sent);
    // Restored before the comparisons: a failing QCOMPARE returns at once and would leave the
    // counting handler installed for the later tests.
    qInstallMessageHandler(previous);
    QCOMPARE(warnings, 0);
    QCOMPARE(count(QStringLiteral("sent = 0")), 1);
}

// Brackets the age limit for unsent reports from both sides: 31 days is dropped, 29 days and today
// are kept.
void TestReportStorage::oldUnsentReportsAreDropped()
{
    // Qt writes no offset for a plain local time, so the time is converted to a fixed offset to
    // get the form the storage uses. The offset is taken from that past day, which keeps it right
    // across a daylight saving change.
    const auto stampDaysAgo = [](int days) {
        const QDateTime then = QDateTime::currentDateTime().addDays(-days);
        return then.toOffsetFromUtc(then.offsetFromUtc()).toString(Qt::ISODateWithMs);
    };
    for (const int days : {31, 29, 0})
        QVERIFY(store()->addReport(QStringLiteral("p"), QString::number(days), QStringLiteral("box"), {},
                                   ReportStorage::WebSpotReportLevel));
    // addReport takes no time, so the age is set afterwards. Report 0 keeps the timestamp it was
    // stored with.
    exec(QStringLiteral("UPDATE reports SET timestamp = '%1' WHERE reportID = '31'").arg(stampDaysAgo(31)));
    exec(QStringLiteral("UPDATE reports SET timestamp = '%1' WHERE reportID = '29'").arg(stampDaysAgo(29)));

    store()->cleanupReports();
    QList<qint64> entries;
    const QJsonArray left = store()->getUnsentReports(QStringLiteral("p"), QStringLiteral("box"), entries, -1);
    QStringList ids;
    for (const QJsonValue &report : left)
        ids << report.toObject().value(QStringLiteral("reportId")).toString();
    ids.sort();
    QCOMPARE(ids, (QStringList{QStringLiteral("0"), QStringLiteral("29")}));
}

// Four writers with 150 reports each should leave 600 rows. Counting per plugin id, w0 to w3,
// shows which writer lost or doubled some.
void TestReportStorage::severalWriterProcesses()
{
    constexpr int writers = 4;
    // Hides the member function count() within this test.
    constexpr int count = 150;
    QVERIFY(runStoreWriters(QStringLiteral("reports"), writers, count));
    for (int p = 0; p < writers; ++p) {
        QList<qint64> entries;
        QCOMPARE(store()->getUnsentReports(QStringLiteral("w%1").arg(p), QStringLiteral("box"), entries, -1).size(),
                 count);
    }
}

OV_TEST_MAIN(TestReportStorage)
#include "tst_reportstorage.moc"
