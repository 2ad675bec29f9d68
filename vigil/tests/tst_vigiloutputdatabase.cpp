/*
 * Writes rows through VigilOutputDatabase into a real SQLite file and reads them back, either with
 * the sqlite3 program or with a query on the same named connection. Each test makes its own
 * database object, which is gone before cleanup removes the file, so no rows carry over from one
 * test or data row to the next. The prune test hands in the current time itself and therefore does
 * not depend on the day it runs.
 */
#include "vigil/vigiloutputdatabase.h"

#include "base/paths.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

// The statistics file: its table as written, and which rows a prune keeps
// although the dates carry no year.
class TestVigilOutputDatabase : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void tableAsCreated();
    void duplicateSecondKeepsOneRow();
    void pruneInfersTheYear_data();
    void pruneInfersTheYear();

private:
    static QStringList dates();
};

void TestVigilOutputDatabase::cleanup()
{
    // QtTest calls this after every data row too, so the rows of the prune test do not see each
    // other's records.
    QFile::remove(QString::fromStdString(paths::getDatabaseFile("vigiloutput")));
}

QStringList TestVigilOutputDatabase::dates()
{
    QStringList result;
    // Uses the connection the database object opened, so one must be open when this is called.
    QSqlQuery query(QSqlDatabase::database(VigilOutputDatabase::connectionName()));
    // The order is that of the text, month first: a January row comes before one from the December
    // preceding it, and the expected lists are written that way.
    query.exec(QStringLiteral("SELECT date FROM resources ORDER BY date"));
    while (query.next())
        result.append(query.value(0).toString());
    return result;
}

void TestVigilOutputDatabase::tableAsCreated()
{
    {
        // The inner scope ends the object's life before another process opens the file.
        VigilOutputDatabase database;
        QVERIFY(database.open());
    }
    const auto result = ov::test::runProgram(
        QStringLiteral("sqlite3"),
        {QString::fromStdString(paths::getDatabaseFile("vigiloutput")), QStringLiteral(".schema resources")});
    QCOMPARE(result.exitCode, 0);
    const QByteArray schema = result.standardOutput;
    // The match is literal, down to the two blanks after the table name, so any change to the
    // statement that creates the table shows up here.
    QVERIFY2(schema.contains("CREATE TABLE resources  (service TEXT not null, date TEXT not null, memory INTEGER, "
                             "virtualmemory INTEGER, handles INTEGER, threads INTEGER, PRIMARY KEY(service, date));"),
             schema.constData());
}

void TestVigilOutputDatabase::duplicateSecondKeepsOneRow()
{
    VigilOutputDatabase database;
    QVERIFY(database.open());
    // 100 ms and, after adding 800, 900 ms fall in the same second. The stored date has no
    // fractions, so both inserts have the same primary key.
    const QDateTime now(QDate(2026, 6, 13), QTime(12, 0, 0, 100));
    database.insert(QStringLiteral("ovAlpha"), now, 1, 2, 3, 4);
    database.insert(QStringLiteral("ovAlpha"), now.addMSecs(800), 5, 6, 7, 8);
    database.insert(QStringLiteral("ovBeta"), now, 1, 2, 3, 4);
    database.commit();
    QSqlQuery query(QSqlDatabase::database(VigilOutputDatabase::connectionName()));
    QVERIFY(query.exec(QStringLiteral("SELECT service, memory, threads FROM resources ORDER BY service")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("ovAlpha"));
    // The values of the first insert stay; the second one neither replaces nor adds to them.
    QCOMPARE(query.value(1).toInt(), 1);
    QCOMPARE(query.value(2).toInt(), 4);
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("ovBeta"));
    QVERIFY(!query.next());
}

void TestVigilOutputDatabase::pruneInfersTheYear_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QList<QDateTime>>("rows");
    QTest::addColumn<QStringList>("kept");
    auto at = [](int year, int month, int day, int hour, int minute = 0, int second = 0) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    };
    // With a limit of three days, the older of these rows reaches the limit at exactly 12:00:00 on
    // the 13th.
    const QList<QDateTime> june{at(2026, 6, 10, 12), at(2026, 6, 13, 9)};
    QTest::newRow("before the third day")
        << at(2026, 6, 13, 11, 59, 59) << june
        << QStringList{QStringLiteral("06.10 12:00:00"), QStringLiteral("06.13 09:00:00")};
    // Exactly three days old is still kept; the next row, one second later, loses it.
    QTest::newRow("at the third day") << at(
        2026, 6, 13, 12) << june << QStringList{QStringLiteral("06.10 12:00:00"), QStringLiteral("06.13 09:00:00")};
    QTest::newRow("after the third day") << at(2026, 6, 13, 12, 0, 1) << june
                                         << QStringList{QStringLiteral("06.13 09:00:00")};
    // The limit is 30 December 10:00. The December rows have to be read as last year's: 31
    // December is then two days old and stays, 29 December goes.
    QTest::newRow("first days of January")
        << at(2027, 1, 2, 10) << QList<QDateTime>{at(2027, 1, 1, 9), at(2026, 12, 31, 12), at(2026, 12, 29, 9)}
        << QStringList{QStringLiteral("01.01 09:00:00"), QStringLiteral("12.31 12:00:00")};
    // At 10:00 a row dated 12:00 today would lie in the future, so it must be from the year before
    // and goes. The other row, one second old, stays.
    QTest::newRow("a year old row of today's date")
        << at(2026, 6, 13, 10) << QList<QDateTime>{at(2025, 6, 13, 12), at(2026, 6, 13, 9, 59, 59)}
        << QStringList{QStringLiteral("06.13 09:59:59")};
}

void TestVigilOutputDatabase::pruneInfersTheYear()
{
    QFETCH(QDateTime, now);
    QFETCH(QList<QDateTime>, rows);
    QFETCH(QStringList, kept);
    VigilOutputDatabase database;
    QVERIFY(database.open());
    for (const QDateTime &row : rows)
        database.insert(QStringLiteral("ovAlpha"), row, 1, 1, 1, 1);
    database.commit();
    // The limit is passed in as a number, so the configured one plays no part.
    database.prune(now, 3);
    QCOMPARE(dates(), kept);
}

OV_TEST_MAIN(TestVigilOutputDatabase)
#include "tst_vigiloutputdatabase.moc"
