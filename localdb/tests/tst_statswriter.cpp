/*
 * Tests the stats store through its public calls and checks the rows it leaves with plain SQL. The
 * tests share one store instance and one stats.db: the file is created once at the start, and the
 * tables are emptied before each test so that none sees the rows of another. Many checks follow
 * the sent column, where 0 is a new row, 1 one that an extraction has handed out and 2 one that
 * was confirmed. Two tests start a helper program instead, because one needs an older file under a
 * root of its own and the other needs a process that exits.
 */
#include "localdb/statswriter.h"
#include "statsfixture.h"

#include "base/paths.h"
#include "testsupport/boxroot.h"
#include "testsupport/scopedtimezone.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>

using namespace statsfixture;

namespace {

// The form of stat.d. The d column of fs_select holds the date without dashes, so this format does
// not fit there.
const QString s_day = QStringLiteral("yyyy-MM-dd");
// The form of playtime.playtime and heartbeat.d: local time to the second, with no offset in the
// text.
const QString s_time = QStringLiteral("yyyy-MM-ddThh:mm:ss");

QString statsFile()
{
    return QString::fromStdString(paths::getDatabaseFile("stats"));
}

// For results whose row order the test does not rely on. The order is that of text, so "1|B" comes
// before "2|A".
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Both ends are included: numbers(301, 451) has 151 entries.
QStringList numbers(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QString::number(i));
    return list;
}

// The spot ids of the returned play-time rows, in ascending order.
QStringList spotIds(QSqlQuery query)
{
    // Sorted as integers, because as text "10" would come before "2" and the list would not match
    // numbers().
    QList<int> ids;
    // Column 1 of an extracted play-time row is the spot id.
    while (query.next())
        ids.append(query.value(1).toInt());
    std::sort(ids.begin(), ids.end());
    QStringList list;
    for (int id : qAsConst(ids))
        list.append(QString::number(id));
    return list;
}

} // namespace

using ov::test::ScopedTimeZone;

// Qt Test runs the private slots in the order they are declared, with initTestCase() once before
// them and init() before every test and every data row. A slot ending in _data supplies the rows
// for the test of the same name.
class TestStatsWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void schemaOfNewFile();
    void olderFileIsStampedCurrentVersion();
    void instanceIsNullAfterExit();

    void writeStatistic_data();
    void writeStatistic();
    void playtimeSelectionAndHeartbeatRows();

    void spotCountsCoverWholeDay();
    void playtimesInSlices();
    void heartbeatIntervals_data();
    void heartbeatIntervals();
    void heartbeatsPerScreen();
    void selectionsPerDate();
    void confirmationDeletesOldConfirmedRows_data();
    void confirmationDeletesOldConfirmedRows();
    void purgeRemovesOldRowsOfEveryState();
    void readsOnThreadThatNeverOpened();
};

void TestStatsWriter::initTestCase()
{
    // Must come before the first instance() call, since that call creates the file. A file left
    // over from elsewhere would make the version message below differ.
    QVERIFY(!QFile::exists(statsFile()));
    // Has to be announced before the call that logs it. Qt Test also fails the test if the message
    // does not arrive, so this checks that a new file counts as version 0.
    QTest::ignoreMessage(QtInfoMsg, "Updating stats database from version 0 to 3.");
    QVERIFY(StatsWriter::instance());
    QVERIFY(QFile::exists(statsFile()));
}

void TestStatsWriter::init()
{
    // The version table is not among those emptied, so the stamp from initTestCase() stays for the
    // schema test.
    clearAll();
}

void TestStatsWriter::schemaOfNewFile()
{
    // In the alphabetical order of the query below. An AUTOINCREMENT column would make SQLite add
    // a table sqlite_sequence, and this list would no longer match.
    const QStringList expected = {
        QStringLiteral("cleanup"),      QStringLiteral("fs_select"),     QStringLiteral("heartbeat"),
        QStringLiteral("networkinfos"), QStringLiteral("playerinfo"),    QStringLiteral("playerprops"),
        QStringLiteral("playtime"),     QStringLiteral("softwareinfos"), QStringLiteral("stat"),
        QStringLiteral("systeminfos"),  QStringLiteral("toolinfos"),     QStringLiteral("version"),
        QStringLiteral("videoinfos")};
    const QString tables = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    QCOMPARE(column(tables), expected);
    QCOMPARE(column(QStringLiteral("SELECT ver FROM version")), QStringList{QStringLiteral("3")});

    // Opening again changes nothing.
    StatsWriter *store = StatsWriter::instance();
    // The second open finds a file that is already at version 3. The comparison with a one-element
    // list also shows that no second version row was added.
    store->close();
    store->open();
    QVERIFY(store->isWritable());
    QCOMPARE(column(tables), expected);
    QCOMPARE(column(QStringLiteral("SELECT ver FROM version")), QStringList{QStringLiteral("3")});
}

void TestStatsWriter::olderFileIsStampedCurrentVersion()
{
    // A box of its own: a file of an older release with version 1 and rows.
    QTemporaryDir box;
    QVERIFY(box.isValid());
    // Has to be the path the store derives from the prefix given to the helper below, or the
    // helper would create a new file and report an update from version 0.
    const QString dbDir = box.path() + QStringLiteral("/opt/orvanta/data/db");
    QVERIFY(QDir().mkpath(dbDir));
    {
        // The connection and its query live in this block so that both are gone before
        // removeDatabase(), which warns and breaks queries still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(dbDir + QStringLiteral("/stats.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE version (ver INTEGER)")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO version (ver) VALUES (1)")));
        // Of the 13 tables the old file has only version and stat, so opening it must add the
        // other eleven and keep the row.
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE stat (d TEXT, t TEXT, msg TEXT, sent INTEGER )")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO stat VALUES ('2026-01-01', '10:00:00', 'kept', 0)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    // A separate process is needed because the store of this one already has its own stats.db
    // open. The child inherits the whole environment, with only the prefix replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    const ov::test::ProcessResult result =
        ov::test::runProgram(ov::test::helperPath(QStringLiteral("statswriter_helper")), {QStringLiteral("open")}, env);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The helper prints the version it reads back through the store, so this is the stamp after
    // the update from 1.
    QCOMPARE(result.standardOutput.trimmed(), QByteArray("3"));
    QVERIFY2(result.standardError.contains("Updating stats database from version 1 to 3."),
             result.standardError.constData());

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(dbDir + QStringLiteral("/stats.db"));
    QVERIFY(db.open());
    {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")));
        QVERIFY(query.next());
        // The same 13 tables that schemaOfNewFile() lists by name.
        QCOMPARE(query.value(0).toInt(), 13);
        QVERIFY(query.exec(QStringLiteral("SELECT msg FROM stat")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("kept"));
    }
    db.close();
    // Drops the last handle to the connection, as the variable is still in scope when
    // removeDatabase() is called; the query already ended with its block.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

// Statics are destroyed only when a process ends, so the helper does the exit. Its probe is
// constructed before the store and therefore destroyed after it, and prints what instance()
// returns at that point.
void TestStatsWriter::instanceIsNullAfterExit()
{
    const ov::test::ProcessResult result = ov::test::runProgram(
        ov::test::helperPath(QStringLiteral("statswriter_helper")), {QStringLiteral("after-exit")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput.trimmed(), QByteArray("null"));
    QVERIFY(result.standardError.contains("StatsWriter destroyed."));
}

void TestStatsWriter::writeStatistic_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stored");

    QTest::newRow("semicolons-removed") << "a;b;c" << "abc";
    QTest::newRow("trimmed") << "  x y \t" << "x y";
    QTest::newRow("blanks-only") << "   " << "";
    // Fixes the order of the two steps: removing the semicolons first leaves only blanks, which
    // trimming turns into nothing. Trimming first would leave "; ;" and then store a single blank.
    QTest::newRow("semicolons-only") << " ; ;" << "";
}

void TestStatsWriter::writeStatistic()
{
    QFETCH(QString, line);
    QFETCH(QString, stored);

    // Must be set before the call, and the test fails if the message is missing, so the rows with
    // blank input check the log line as well.
    if (stored.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, "StatWriter called with empty line.");
    // The day is read before and after the write, and either one is accepted, as midnight may fall
    // between them.
    const QString before = QDate::currentDate().toString(s_day);
    StatsWriter::instance()->writeStatistic(line);
    const QString after = QDate::currentDate().toString(s_day);

    const QStringList written = rows(run(QStringLiteral("SELECT d, t, msg, sent FROM stat")));
    // Input that is empty after cleaning must add no row at all, not a row with empty text.
    if (stored.isEmpty()) {
        QCOMPARE(written, QStringList());
        return;
    }
    QCOMPARE(written.size(), 1);
    const QStringList fields = written.first().split(QLatin1Char('|'));
    QVERIFY(fields.at(0) == before || fields.at(0) == after);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(fields.at(1)).hasMatch(),
             qPrintable(fields.at(1)));
    QCOMPARE(fields.at(2), stored);
    QCOMPARE(fields.at(3), QStringLiteral("0"));
}

void TestStatsWriter::playtimeSelectionAndHeartbeatRows()
{
    StatsWriter *store = StatsWriter::instance();
    // A fixed time in the past shows that the stored play time is the one passed in and not the
    // time of the write.
    const QDateTime start(QDate(2026, 5, 6), QTime(17, 8, 9));
    store->writeSpotPlaytime(2, 77, start, QStringLiteral("c;o;"), false);
    store->writeSpotPlaytime(2, 78, start, QStringLiteral("x"), true);
    // The content "c;o;" is stored as "co" and the success flag as 0 or 1. The ids start at 1
    // because init() emptied the table and SQLite keeps no counter for it.
    QCOMPARE(rows(run(QStringLiteral("SELECT _ID, screennr, spotid, playtime, content, success, sent "
                                     "FROM playtime ORDER BY _ID"))),
             QStringList({QStringLiteral("1|2|77|2026-05-06T17:08:09|co|0|0"),
                          QStringLiteral("2|2|78|2026-05-06T17:08:09|x|1|0")}));

    // Only the file name loses its semicolons; the selection data keeps them, as "k=v;x" shows.
    store->writeSelectStatistic(1, 5, QStringLiteral("f;n.swf"), QStringLiteral("k=v;x"));
    const QStringList select = rows(run(QStringLiteral("SELECT screennr, spotid, d, t, filename, selectdata, "
                                                       "sent FROM fs_select")));
    // Checked first because the macro leaves the test on failure, so first() is never called on an
    // empty list.
    QCOMPARE(select.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^1\\|5\\|\\d{8}\\|\\d\\d:\\d\\d:\\d\\d\\|fn\\.swf\\|k=v;x\\|0$"))
                 .match(select.first())
                 .hasMatch(),
             qPrintable(select.first()));

    // The call takes no time, so only the form of the stamp can be checked, not its value.
    store->writeHeartbeat(3);
    const QStringList heartbeat = rows(run(QStringLiteral("SELECT screennr, d, sent FROM heartbeat")));
    QCOMPARE(heartbeat.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^3\\|\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\|0$"))
                 .match(heartbeat.first())
                 .hasMatch(),
             qPrintable(heartbeat.first()));
}

void TestStatsWriter::spotCountsCoverWholeDay()
{
    StatsWriter *store = StatsWriter::instance();
    // Another day's row is neither counted nor marked.
    run(QStringLiteral("INSERT INTO stat (d, t, msg, sent) VALUES ('2026-01-01', '10:00:00', 'A', 0)"));
    for (const char *line : {"A", "A", "B"})
        store->writeStatistic(QLatin1String(line));
    const QString today = QDate::currentDate().toString(s_day);

    // A date is pending as long as it has a row that is not confirmed, so both days appear here.
    QCOMPARE(sorted(rows(store->getPendingStatisticDates())), QStringList({QStringLiteral("2026-01-01"), today}));
    // Each row is a count followed by the text: two A and one B for today. The A of the other day
    // would make it three if it were counted.
    QCOMPARE(sorted(rows(store->aggregateStatistics(today))),
             QStringList({QStringLiteral("1|B"), QStringLiteral("2|A")}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stat WHERE d = '2026-01-01' AND sent = 0")), 1);

    store->confirmSentStatistics(today);
    // Confirming covers only the given day, so the older one is still pending.
    QCOMPARE(rows(store->getPendingStatisticDates()), QStringList{QStringLiteral("2026-01-01")});

    // A new row of a confirmed day sends the whole day again.
    store->writeStatistic(QStringLiteral("A"));
    QCOMPARE(sorted(rows(store->getPendingStatisticDates())), QStringList({QStringLiteral("2026-01-01"), today}));
    // The A just written and the two confirmed ones add up to 3, and B is reported again although
    // nothing about it is new. The counts are totals for the day, not additions to the last ones.
    QCOMPARE(sorted(rows(store->aggregateStatistics(today))),
             QStringList({QStringLiteral("1|B"), QStringLiteral("3|A")}));
}

void TestStatsWriter::playtimesInSlices()
{
    StatsWriter *store = StatsWriter::instance();
    const QDateTime start = QDateTime::currentDateTime();
    // One transaction around the 450 inserts spares SQLite a commit for each row.
    QVERIFY(store->transaction());
    for (int i = 1; i <= 450; ++i)
        store->writeSpotPlaytime(1, i, start, QStringLiteral("c"), true);
    QVERIFY(store->commit());

    // Starts as the opposite of the expected value, so the check below proves that the extraction
    // sets it. With 450 rows and a limit of 300, 150 remain.
    bool more = false;
    QCOMPARE(spotIds(store->extractPlaytimes(300, more)), numbers(1, 300));
    QVERIFY(more);

    // Not confirmed: the next extraction offers the same slice again, and a
    // row written meanwhile waits for a later one.
    store->writeSpotPlaytime(1, 451, start, QStringLiteral("c"), true);
    // Reset for the same reason, since the first extraction left it true.
    more = false;
    QCOMPARE(spotIds(store->extractPlaytimes(300, more)), numbers(1, 300));
    QVERIFY(more);

    store->confirmSentPlaytimes();
    QCOMPARE(column(QStringLiteral("SELECT spotid FROM playtime WHERE sent = 2 ORDER BY _ID")), numbers(1, 300));
    // 451 rows less the 300 confirmed: the row added between the two extractions was not confirmed
    // along with the slice.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM playtime WHERE sent != 2")), 151);

    // The remaining 151 rows fit within the limit of 300, so more, still true from the last call,
    // must become false.
    QCOMPARE(spotIds(store->extractPlaytimes(300, more)), numbers(301, 451));
    QVERIFY(!more);
    store->confirmSentPlaytimes();
    // With nothing left to send the result is empty rather than the confirmed rows again.
    QCOMPARE(spotIds(store->extractPlaytimes(300, more)), QStringList());
    QVERIFY(!more);
    // Confirmed rows stay in the table while they are recent.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM playtime WHERE sent = 2")), 451);
}

// Each expected interval is the first and the last heartbeat of a run, joined by a blank.
void TestStatsWriter::heartbeatIntervals_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QStringList>("intervals");

    const QString day = QStringLiteral("2026-06-01T");
    auto at = [&day](const char *time) { return day + QLatin1String(time); };

    // The gaps are 20, 20 and 260 seconds, so the first three form one run and the last stands
    // alone, with its time as both start and end.
    QTest::newRow("gap-over-60s-splits") << QByteArray()
                                         << QStringList{at("10:00:00"), at("10:00:20"), at("10:00:40"), at("10:05:00")}
                                         << QStringList{at("10:00:00") + QLatin1Char(' ') + at("10:00:40"),
                                                        at("10:05:00") + QLatin1Char(' ') + at("10:05:00")};
    // Together with the next row this pins the limit: 60 seconds still join, 61 split.
    QTest::newRow("gap-of-exactly-60s-joins") << QByteArray() << QStringList{at("10:00:00"), at("10:01:00")}
                                              << QStringList{at("10:00:00") + QLatin1Char(' ') + at("10:01:00")};
    QTest::newRow("gap-of-61s-splits") << QByteArray() << QStringList{at("10:00:00"), at("10:01:01")}
                                       << QStringList{at("10:00:00") + QLatin1Char(' ') + at("10:00:00"),
                                                      at("10:01:01") + QLatin1Char(' ') + at("10:01:01")};
    QTest::newRow("lone-heartbeat") << QByteArray() << QStringList{at("23:59:59")}
                                    << QStringList{at("23:59:59") + QLatin1Char(' ') + at("23:59:59")};
    // The clock jumps from 02:00 to 03:00: 30 s apart although the texts
    // differ by an hour.
    QTest::newRow("spring-forward-inside-a-run")
        << QByteArray("Europe/Berlin")
        << QStringList{QStringLiteral("2026-03-29T01:59:40"), QStringLiteral("2026-03-29T03:00:10")}
        << QStringList{QStringLiteral("2026-03-29T01:59:40 2026-03-29T03:00:10")};
    // 02:30 does not exist that night: it cannot be converted and stands alone.
    QTest::newRow("time-in-the-gap-stands-alone")
        << QByteArray("Europe/Berlin")
        << QStringList{QStringLiteral("2026-03-29T01:59:40"), QStringLiteral("2026-03-29T02:30:00"),
                       QStringLiteral("2026-03-29T03:00:10")}
        << QStringList{QStringLiteral("2026-03-29T01:59:40 2026-03-29T01:59:40"),
                       QStringLiteral("2026-03-29T02:30:00 2026-03-29T02:30:00"),
                       QStringLiteral("2026-03-29T03:00:10 2026-03-29T03:00:10")};
    // Month 13 does not parse, yet the text must come out unchanged. It sorts after the June
    // times, hence its place at the end.
    QTest::newRow("unparsable-text-stands-alone")
        << QByteArray() << QStringList{at("10:00:00"), at("10:00:10"), QStringLiteral("2026-13-01T00:00:00")}
        << QStringList{at("10:00:00") + QLatin1Char(' ') + at("10:00:10"),
                       QStringLiteral("2026-13-01T00:00:00 2026-13-01T00:00:00")};
}

void TestStatsWriter::heartbeatIntervals()
{
    QFETCH(QByteArray, zone);
    QFETCH(QStringList, times);
    QFETCH(QStringList, intervals);

    // Has to be in force before the extraction, because the stored texts are local times and the
    // distance between two of them depends on the zone.
    ScopedTimeZone timeZone(zone);
    // Inserted in reverse: the extraction orders them itself.
    for (int i = times.size() - 1; i >= 0; --i)
        run(QStringLiteral("INSERT INTO heartbeat (screennr, d, sent) VALUES (1, ?, 0)"), {times.at(i)});
    QCOMPARE(StatsWriter::instance()->extractHeartbeats(1), intervals);
}

void TestStatsWriter::heartbeatsPerScreen()
{
    StatsWriter *store = StatsWriter::instance();
    auto insert = [](int screen, const char *time) {
        run(QStringLiteral("INSERT INTO heartbeat (screennr, d, sent) VALUES (?, ?, 0)"),
            {screen, QLatin1String(time)});
    };
    insert(1, "2026-06-01T10:00:00");
    insert(2, "2026-06-01T11:00:00");

    QCOMPARE(store->extractHeartbeats(1), QStringList{QStringLiteral("2026-06-01T10:00:00 2026-06-01T10:00:00")});
    // Extracting screen 1 must leave the row of screen 2 in state 0.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM heartbeat WHERE screennr = 2 AND sent = 0")), 1);

    // Unconfirmed rows are picked again together with new ones.
    insert(1, "2026-06-01T10:00:30");
    // The new heartbeat is 30 seconds after the one already extracted, so both merge into one
    // interval. Had the earlier row been skipped, the interval would start at 10:00:30.
    QCOMPARE(store->extractHeartbeats(1), QStringList{QStringLiteral("2026-06-01T10:00:00 2026-06-01T10:00:30")});
    QCOMPARE(store->extractHeartbeats(2), QStringList{QStringLiteral("2026-06-01T11:00:00 2026-06-01T11:00:00")});

    // Takes no screen number and confirms what was extracted for both screens.
    store->confirmSentHeartbeats();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM heartbeat WHERE sent != 2")), 0);
    QCOMPARE(store->extractHeartbeats(1), QStringList());
}

// Dates in fs_select are handled one at a time: the agent side asks for the pending dates,
// extracts one and confirms that one.
void TestStatsWriter::selectionsPerDate()
{
    StatsWriter *store = StatsWriter::instance();
    auto insert = [](const char *date, const char *file, int sent) {
        run(QStringLiteral("INSERT INTO fs_select (screennr, spotid, d, t, filename, selectdata, sent) "
                           "VALUES (1, 9, ?, '10:00:00', ?, 'data', ?)"),
            {QLatin1String(date), QLatin1String(file), sent});
    };
    insert("20260101", "a", 0);
    // This date gets a confirmed row and a new one, so it is pending and still has a row that was
    // sent before.
    insert("20260102", "b", 2);
    insert("20260102", "c", 0);
    insert("20260105", "d", 0);

    // The argument is an upper limit that is itself included: 20260102 is listed and 20260105 is
    // not.
    QCOMPARE(sorted(rows(store->getPendingSelectDates(QStringLiteral("20260102")))),
             QStringList({QStringLiteral("20260101"), QStringLiteral("20260102")}));
    // The whole date, the confirmed row included.
    QCOMPARE(
        sorted(rows(store->extractSelects(QStringLiteral("20260102")))),
        QStringList({QStringLiteral("1|9|20260102|10:00:00|b|data"), QStringLiteral("1|9|20260102|10:00:00|c|data")}));

    // Taking another date puts the unconfirmed one back.
    QCOMPARE(rows(store->extractSelects(QStringLiteral("20260101"))),
             QStringList{QStringLiteral("1|9|20260101|10:00:00|a|data")});
    // Checks for state 1 only, as the date also holds a confirmed row that must stay at 2.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fs_select WHERE d = '20260102' AND sent = 1")), 0);

    store->confirmSentSelects(QStringLiteral("20260101"));
    // With the limit moved to the last date, 20260105 shows up too. 20260102 is still pending
    // since it was extracted but never confirmed.
    QCOMPARE(sorted(rows(store->getPendingSelectDates(QStringLiteral("20260105")))),
             QStringList({QStringLiteral("20260102"), QStringLiteral("20260105")}));
}

namespace {

// Unscoped, so that the values convert to int for the data table.
enum Kind { Stat, Playtime, Heartbeat, Select };

// Writes a row of a chosen age and state directly, because the store's write calls offer no way to
// set sent. The date text must have the form the store uses for each table, a day for stat and
// fs_select and a time to the second for the others, or the age limits would compare unlike texts.
void insertRow(Kind kind, const QDateTime &when, int sent)
{
    switch (kind) {
    case Stat:
        run(QStringLiteral("INSERT INTO stat (d, t, msg, sent) VALUES (?, '10:00:00', 'm', ?)"),
            {when.toString(s_day), sent});
        break;
    case Playtime:
        run(QStringLiteral("INSERT INTO playtime (screennr, spotid, playtime, content, success, sent) "
                           "VALUES (1, 1, ?, 'c', 1, ?)"),
            {when.toString(s_time), sent});
        break;
    case Heartbeat:
        run(QStringLiteral("INSERT INTO heartbeat (screennr, d, sent) VALUES (1, ?, ?)"),
            {when.toString(s_time), sent});
        break;
    case Select:
        run(QStringLiteral("INSERT INTO fs_select (screennr, spotid, d, t, filename, selectdata, sent) "
                           "VALUES (1, 1, ?, '10:00:00', 'f', 's', ?)"),
            {when.toString(QStringLiteral("yyyyMMdd")), sent});
        break;
    }
}

} // namespace

void TestStatsWriter::confirmationDeletesOldConfirmedRows_data()
{
    // The kind travels as an int, since QFETCH needs a type known to Qt's meta-type system, and is
    // cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("dateColumn");

    QTest::newRow("stat") << int(Stat) << "stat" << "d";
    // The date column of this table has the same name as the table.
    QTest::newRow("playtime") << int(Playtime) << "playtime" << "playtime";
    QTest::newRow("heartbeat") << int(Heartbeat) << "heartbeat" << "d";
    QTest::newRow("fs_select") << int(Select) << "fs_select" << "d";
}

void TestStatsWriter::confirmationDeletesOldConfirmedRows()
{
    QFETCH(int, kind);
    QFETCH(QString, table);
    QFETCH(QString, dateColumn);

    const QDateTime now = QDateTime::currentDateTime();
    // Only this row is both confirmed and old enough to go. The second is confirmed but 6 days
    // old, the third is 8 days old but never confirmed, so the two together show that both
    // conditions count.
    insertRow(Kind(kind), now.addDays(-8), 2);
    insertRow(Kind(kind), now.addDays(-6), 2);
    insertRow(Kind(kind), now.addDays(-8), 0);

    StatsWriter *store = StatsWriter::instance();
    switch (Kind(kind)) {
    case Stat:
        // Today has no rows here, so what gets deleted is found by age and not by the date passed
        // in. The selections below work the same way.
        store->confirmSentStatistics(now.toString(s_day));
        break;
    case Playtime:
        store->confirmSentPlaytimes();
        break;
    case Heartbeat:
        store->confirmSentHeartbeats();
        break;
    case Select:
        store->confirmSentSelects(now.toString(QStringLiteral("yyyyMMdd")));
        break;
    }
    // Rebuilds the stored date text of each kind, matching what insertRow() wrote.
    const QString format = Kind(kind) == Select ? QStringLiteral("yyyyMMdd")
        : (Kind(kind) == Stat ? s_day : s_time);
    QCOMPARE(sorted(rows(run(QStringLiteral("SELECT %1, sent FROM %2").arg(dateColumn, table)))),
             sorted({now.addDays(-8).toString(format) + QStringLiteral("|0"),
                     now.addDays(-6).toString(format) + QStringLiteral("|2")}));
}

// Unlike the deletion after a confirmation, this one goes by age alone, so rows that were never
// sent are lost as well.
void TestStatsWriter::purgeRemovesOldRowsOfEveryState()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (Kind kind : {Stat, Playtime, Heartbeat, Select}) {
        // Each table gets three rows of 61 days, one per state, and one of 59 days. With a limit
        // of 60 only the last may remain.
        for (int sent : {0, 1, 2})
            insertRow(kind, now.addDays(-61), sent);
        insertRow(kind, now.addDays(-59), 0);
    }
    StatsWriter *store = StatsWriter::instance();
    store->deleteStaleHeartbeats(60);
    store->deleteStalePlaytimes(60);
    store->deleteStaleStatistics(60);

    for (const char *table : {"stat", "playtime", "heartbeat"})
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)), 1);
    // Selections have no age purge.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fs_select")), 4);
}

void TestStatsWriter::readsOnThreadThatNeverOpened()
{
    StatsWriter *store = StatsWriter::instance();
    // Both rows are written over the connection of the test thread, so the other thread would have
    // something to find.
    store->writeStatistic(QStringLiteral("A"));
    store->writeSpotPlaytime(1, 1, QDateTime::currentDateTime(), QStringLiteral("c"), true);
    // Operations that return rows use the thread's connection as it is: on a
    // thread that never opened one they fail, yield nothing and mark nothing.
    QStringList dates = {QStringLiteral("x")};
    // Both lists and more start with values that the checks below reject, so a call that left them
    // untouched would fail the test.
    QStringList playtimes = {QStringLiteral("x")};
    bool more = true;
    // The lambda writes to locals of the test by reference; they may be read only once wait() has
    // reported that the thread is done.
    QScopedPointer<QThread> thread(QThread::create([&] {
        dates = rows(store->getPendingStatisticDates());
        playtimes = rows(store->extractPlaytimes(300, more));
    }));
    thread->start();
    QVERIFY(thread->wait(10000));
    QCOMPARE(dates, QStringList());
    QCOMPARE(playtimes, QStringList());
    // The flag is cleared even when the extraction fails, so a loop that runs while more is true
    // comes to an end.
    QVERIFY(!more);
    // Counted on the test thread: the failed extraction left the row in state 0, ready for a later
    // one.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM playtime WHERE sent = 0")), 1);
}

OV_TEST_MAIN(TestStatsWriter)
#include "tst_statswriter.moc"
