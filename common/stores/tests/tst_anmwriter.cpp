/*
 * Checks the notification store through its public methods and then reads the table directly to
 * see which rows they left. The cases share the process's one store, whose cache outlives a case,
 * so init() both empties the table and closes the notifications that earlier cases left open. Most
 * cases build their reports with message() and compare them by position in the list from rows().
 * Concurrency is covered three ways: threads that report one key, a solve held halfway by an
 * SQLite trace callback, and separate writer processes.
 */
#include "stores/anmwriter.h"

#include "storewriters.h"

#include "testsupport/testmain.h"

#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QThread>
#include <QWaitCondition>
#include <QtTest>

#include <memory>
#include <vector>

#include <dlfcn.h>

namespace {

// The members follow the column order of the SELECT in rows(), which fills them by position;
// change both together.
struct Row
{
    qint64 id;
    QString guid;
    QString created;
    QString modified;
    int handled;
    int sent;
};

// Lower-case hexadecimal digits without the braces that QUuid::toString() adds by default.
const QRegularExpression guidForm(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
// Whole seconds, with neither zone nor milliseconds. The fixed width lets two stamps be compared
// as text.
const QRegularExpression timeForm(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));

// A program restarted: a store object with an empty cache.
class RestartedWriter : public AnmWriter
{
};

// Builds a report with fixed severity, values and table id, which continuation() expects to find
// in the row. With handled set, it is the solving report of its key.
AnmMessage message(int module, int eventCode, const QString &parameter, bool handled = false)
{
    AnmMessage m(module, eventCode, 10);
    m.setEventParameter(parameter);
    m.setEventValues(QStringLiteral("Limit=90;Value=95"));
    m.setTableId(42);
    m.setHandled(handled);
    return m;
}

// Holds a solving writer at the start of its statement that closes the
// earlier rows, until another thread's report of the same key is stored or,
// where the store keeps that report waiting for the solve, a while has passed.
struct SolveHold
{
    // Guards both flags. The one condition serves both directions: the solver announces that it
    // has arrived, the reporter that its row is stored.
    QMutex mutex;
    QWaitCondition changed;
    bool solverAtUpdate = false;
    bool reportWritten = false;
};

// The statement trace of the SQLite the driver loaded, reached through the
// loaded library, so that the tests need no SQLite headers of their own.
struct sqlite3;
using TraceCallback = int (*)(unsigned, void *, void *, void *);
using TraceFunction = int (*)(sqlite3 *, unsigned, TraceCallback, void *);
constexpr unsigned traceStatement = 0x01; // SQLITE_TRACE_STMT: a statement starts

// RTLD_NOLOAD yields a handle only if the library is already in the process, so no second copy of
// SQLite is brought in. A connection must therefore have been used before; otherwise the result is
// null and the calling case fails.
TraceFunction sqliteTrace()
{
    void *library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<TraceFunction>(::dlsym(library, "sqlite3_trace_v2")) : nullptr;
}

// SQLite calls this on the thread that runs the statement, just before it starts, with the SQL
// text as the last argument. The text is matched by its beginning and with case: if the store's
// statement is reworded, the solver is never held and reportDuringSolveStaysOpen() fails after its
// 60 s wait.
int holdBeforeClosingRows(unsigned type, void *context, void *, void *sql)
{
    if (type != traceStatement
        || !QByteArray(static_cast<const char *>(sql)).startsWith("UPDATE notification set handled"))
        return 0;
    auto *hold = static_cast<SolveHold *>(context);
    QMutexLocker locker(&hold->mutex);
    hold->solverAtUpdate = true;
    hold->changed.wakeAll();
    // The wait releases the mutex so that the reporter can set its flag. The limit of 2 s is
    // essential: a store that serialises writeMessage() keeps the reporter out until this callback
    // returns, and an unlimited wait would deadlock.
    if (!hold->reportWritten)
        hold->changed.wait(&hold->mutex, 2000);
    return 0;
}

} // namespace

class TestAnmWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void messageDefaults();
    void continuation();
    void solvingUnknownWritesNothing();
    void predefinedNeverContinue_data();
    void predefinedNeverContinue();
    void restartKeepsOpenNotifications();
    void transferBatches_data();
    void transferBatches();
    void unconfirmedTransferIsRetried();
    void cleanupKeepsUnsentAndRecent();
    void clearAll();
    void threadsContinueOneNotification();
    void reportDuringSolveStaysOpen();
    void severalWriterProcesses();

private:
    AnmWriter *store() { return AnmWriter::instance(); }
    // The default condition "1" is true for every row.
    QList<Row> rows(const QString &where = QStringLiteral("1"));
    void exec(const QString &statement);
};

void TestAnmWriter::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("anmwriter.debug=false"));
}

void TestAnmWriter::init()
{
    // Every case starts without rows and without open notifications.
    exec(QStringLiteral("DELETE FROM notification"));
    // Deleting rows leaves the store's cache as it was, so the continued keys used through the
    // shared store are solved here. Solving an open one writes a row, hence the second DELETE. A
    // case that reports a further continued key through store() has to add it to this list.
    const QList<AnmMessage> keys{message(2, 7, QStringLiteral("HD0"), true), message(2, 7, QStringLiteral("HD1"), true),
                                 message(2, 7, QStringLiteral("shared"), true),
                                 message(1, 5, QStringLiteral("fan"), true)};
    for (const AnmMessage &key : keys)
        store()->writeMessage(key);
    exec(QStringLiteral("DELETE FROM notification"));
}

// Sorted by _ID, so that a row's position tells when it was written relative to the others. A
// failed query only warns and gives an empty list, which then shows up in the caller's size check.
QList<Row> TestAnmWriter::rows(const QString &where)
{
    QList<Row> result;
    QSqlQuery query(store()->database());
    if (!query.exec(
            QStringLiteral("SELECT _ID, guid, createDateUtc, modifiedDateUtc, handled, sent FROM notification WHERE ")
            + where + QStringLiteral(" ORDER BY _ID")))
        qWarning("query failed");
    while (query.next())
        result.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                       query.value(3).toString(), query.value(4).toInt(), query.value(5).toInt()});
    return result;
}

void TestAnmWriter::exec(const QString &statement)
{
    QSqlQuery query(store()->database());
    // A failure here returns from this helper only; the calling case is marked failed but runs on.
    QVERIFY2(query.exec(statement), qPrintable(statement));
}

void TestAnmWriter::messageDefaults()
{
    const AnmMessage m(2, 7, 0);
    QCOMPARE(m.eventParameter(), QString());
    QCOMPARE(m.eventValues(), QString());
    QCOMPARE(m.tableId(), qint64(0));
    QVERIFY(!m.isHandled());
    QVERIFY(m.isCached());
    // Whether a message is continued depends on module and event code together: 6 with 8 is not,
    // while 6 with 7 is.
    QVERIFY(!AnmMessage(6, 8, 20).isCached());
    QVERIFY(AnmMessage(6, 7, 0).isCached());
}

void TestAnmWriter::continuation()
{
    store()->writeMessage(message(2, 7, QStringLiteral("HD0")));
    store()->writeMessage(message(2, 7, QStringLiteral("HD1")));
    store()->writeMessage(message(2, 7, QStringLiteral("HD0")));
    // Positions 0 and 2 belong to HD0, position 1 to HD1; the solve below adds position 3.
    QList<Row> all = rows();
    QCOMPARE(all.size(), 3);
    const Row first = all.at(0);
    QVERIFY2(guidForm.match(first.guid).hasMatch(), qPrintable(first.guid));
    QVERIFY2(timeForm.match(first.created).hasMatch(), qPrintable(first.created));
    QCOMPARE(first.modified, first.created);
    QCOMPARE(first.handled, 0);
    QCOMPARE(first.sent, 0);
    QVERIFY(all.at(1).guid != first.guid);
    // The second report of HD0 continues the first.
    QCOMPARE(all.at(2).guid, first.guid);
    QCOMPARE(all.at(2).created, first.created);
    // Not a strict comparison, because both reports usually fall within the same second.
    QVERIFY(all.at(2).modified >= first.created);
    QCOMPARE(all.at(2).handled, 0);

    // Solving: a row with 2, the earlier open rows turn to 1, the other key stays.
    store()->writeMessage(message(2, 7, QStringLiteral("HD0"), true));
    all = rows();
    QCOMPARE(all.size(), 4);
    QCOMPARE(all.at(3).guid, first.guid);
    QCOMPARE(all.at(3).created, first.created);
    QCOMPARE(all.at(3).handled, 2);
    QCOMPARE(all.at(0).handled, 1);
    QCOMPARE(all.at(2).handled, 1);
    QCOMPARE(all.at(1).handled, 0);

    // The next report is a new notification.
    store()->writeMessage(message(2, 7, QStringLiteral("HD0")));
    const Row next = rows().last();
    QVERIFY(next.guid != first.guid);
    QCOMPARE(next.handled, 0);

    // Reads the columns that rows() leaves out; the expected values are those set by message().
    QSqlQuery query(store()->database());
    QVERIFY(query.exec(
        QStringLiteral("SELECT module, eventCode, eventParameter, severity, eventValues, tableId FROM notification "
                       "ORDER BY _ID LIMIT 1")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 2);
    QCOMPARE(query.value(1).toInt(), 7);
    QCOMPARE(query.value(2).toString(), QStringLiteral("HD0"));
    QCOMPARE(query.value(3).toInt(), 10);
    QCOMPARE(query.value(4).toString(), QStringLiteral("Limit=90;Value=95"));
    QCOMPARE(query.value(5).toLongLong(), qint64(42));
}

void TestAnmWriter::solvingUnknownWritesNothing()
{
    // init() has already solved HD1, so no notification of this key is open.
    store()->writeMessage(message(2, 7, QStringLiteral("HD1"), true));
    QCOMPARE(rows().size(), 0);
}

void TestAnmWriter::predefinedNeverContinue_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<int>("eventCode");
    QTest::newRow("player-6") << 0 << 6;
    QTest::newRow("watchdog-1") << 1 << 1;
    QTest::newRow("agent-6-8") << 6 << 8;
}

void TestAnmWriter::predefinedNeverContinue()
{
    QFETCH(int, module);
    QFETCH(int, eventCode);
    // Two reports and a solve of one key. For a continued key they would share a GUID and the
    // solve would close the earlier rows; here the solve too is stored as a notification of its
    // own, which gives three GUIDs.
    store()->writeMessage(message(module, eventCode, QStringLiteral("x")));
    store()->writeMessage(message(module, eventCode, QStringLiteral("x")));
    store()->writeMessage(message(module, eventCode, QStringLiteral("x"), true));
    const QList<Row> all = rows();
    QCOMPARE(all.size(), 3);
    QSet<QString> guids;
    for (const Row &row : all) {
        QCOMPARE(row.handled, 3);
        guids.insert(row.guid);
    }
    QCOMPARE(guids.size(), 3);
}

void TestAnmWriter::restartKeepsOpenNotifications()
{
    store()->writeMessage(message(2, 7, QStringLiteral("HD0")));
    store()->writeMessage(message(1, 5, QStringLiteral("fan")));
    // Position 0 is the HD0 row; the restarted store has to pick up this GUID from the table, as
    // its own cache starts empty.
    const QString open = rows().at(0).guid;

    RestartedWriter restarted;
    restarted.loadPending(2);
    restarted.writeMessage(message(2, 7, QStringLiteral("HD0")));
    restarted.writeMessage(message(1, 5, QStringLiteral("fan")));
    const QList<Row> all = rows();
    // Positions 0 and 1 come from the shared store, 2 and 3 from the restarted one.
    QCOMPARE(all.at(2).guid, open);
    QCOMPARE(all.at(2).created, all.at(0).created);
    // Module 1 was not loaded: its notification starts anew in this process.
    QVERIFY(all.at(3).guid != all.at(1).guid);
}

// The batch size is 100. With 300 rows, 5 to 104 are taken and 196 remain; with 104 the batch is
// exactly full and nothing remains, which is the boundary for more. A batchLast of 0 stands for an
// empty batch.
void TestAnmWriter::transferBatches_data()
{
    QTest::addColumn<int>("lastId");
    QTest::addColumn<qint64>("batchLast");
    QTest::addColumn<bool>("more");

    // Rows 1..4 are already accepted; unsent rows 5..lastId.
    QTest::newRow("5-300") << 300 << qint64(104) << true;
    QTest::newRow("5-104") << 104 << qint64(104) << false;
    QTest::newRow("5-60") << 60 << qint64(60) << false;
    QTest::newRow("none") << 4 << qint64(0) << false;
}

void TestAnmWriter::transferBatches()
{
    QFETCH(int, lastId);
    QFETCH(qint64, batchLast);
    QFETCH(bool, more);

    QVERIFY(store()->transaction());
    // The parameter repeats the expected _ID, which relies on numbering starting at 1 in the
    // emptied table.
    for (int i = 1; i <= lastId; ++i)
        store()->writeMessage(message(0, 6, QString::number(i)));
    QVERIFY(store()->commit());
    exec(QStringLiteral("UPDATE notification SET sent = 2 WHERE _ID <= 4"));

    // Starts as the opposite of the expected value, so that a call which leaves it untouched fails
    // the comparison.
    bool reportedMore = !more;
    QSqlQuery batch = store()->retrieveForTransfer(100, reportedMore);
    QCOMPARE(reportedMore, more);
    QList<qint64> ids;
    while (batch.next()) {
        ids << batch.value(0).toLongLong();
        // Columns 3 and 10 are eventParameter and handled. Module 0 with event code 6 is a
        // predefined notification, hence the 3.
        QCOMPARE(batch.value(3).toString(), QString::number(ids.last()));
        QCOMPARE(batch.value(10).toInt(), 3);
    }
    // Ends the read before markSent() writes, as an active query holds its lock on the database.
    batch.finish();
    // The batch starts at row 5, so its size is batchLast - 4: 100 for 104, 56 for 60.
    QCOMPARE(ids.size(), batchLast == 0 ? 0 : int(batchLast - 4));
    if (!ids.isEmpty()) {
        QCOMPARE(ids.first(), qint64(5));
        QCOMPARE(ids.last(), batchLast);
    }

    // Accepted: the next batch follows on.
    store()->markSent();
    // The four rows accepted beforehand plus the batch just confirmed.
    QCOMPARE(rows(QStringLiteral("sent = 2")).size(), 4 + ids.size());
    if (more) {
        batch = store()->retrieveForTransfer(100, reportedMore);
        QVERIFY(batch.next());
        QCOMPARE(batch.value(0).toLongLong(), batchLast + 1);
    }
}

void TestAnmWriter::unconfirmedTransferIsRetried()
{
    for (int i = 0; i < 5; ++i)
        store()->writeMessage(message(0, 6, QString::number(i)));
    bool more = true;
    QSqlQuery batch = store()->retrieveForTransfer(3, more);
    QVERIFY(more);
    batch.finish();
    QCOMPARE(rows(QStringLiteral("sent = 1")).size(), 3);

    // No markSent: the same rows come again.
    batch = store()->retrieveForTransfer(3, more);
    batch.finish();
    // Had the first three rows not gone back to unsent, the second call would have marked the
    // other two as well and this would count 5.
    QCOMPARE(rows(QStringLiteral("sent = 1")).size(), 3);
    QCOMPARE(rows(QStringLiteral("sent = 1")).first().id, rows().first().id);
}

// Six rows cover the sent states on both sides of the 7 day limit. Only rows that are both
// accepted and old may go, so positions 1, 2, 3 and the untouched 5 remain.
void TestAnmWriter::cleanupKeepsUnsentAndRecent()
{
    for (int i = 0; i < 6; ++i)
        store()->writeMessage(message(0, 6, QString::number(i)));
    const QString old = QDateTime::currentDateTimeUtc().addDays(-8).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    const QString recent = QDateTime::currentDateTimeUtc().addDays(-6).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    const QList<Row> all = rows();
    // Finds the row by its position in the list read beforehand, so the case does not depend on
    // where _ID starts.
    const auto set = [this, &all](int index, int sent, const QString &modified) {
        exec(QStringLiteral("UPDATE notification SET sent = %1, modifiedDateUtc = '%2' WHERE _ID = %3")
                     .arg(sent)
                     .arg(modified)
                     .arg(all.at(index).id));
    };
    set(0, 2, old);    // accepted and old: goes
    set(1, 2, recent); // accepted, recent
    set(2, 0, old);    // never sent
    set(3, 1, old);    // in a transfer
    set(4, 2, QDateTime::currentDateTimeUtc().addDays(-30).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))); // goes

    store()->cleanup();
    QList<qint64> left;
    for (const Row &row : rows())
        left << row.id;
    QCOMPARE(left, (QList<qint64>{all.at(1).id, all.at(2).id, all.at(3).id, all.at(5).id}));
}

void TestAnmWriter::clearAll()
{
    // One open and one predefined notification, so that both kinds of row have to disappear.
    store()->writeMessage(message(2, 7, QStringLiteral("HD0")));
    store()->writeMessage(message(0, 6, QStringLiteral("x")));
    store()->clearAll();
    QCOMPARE(rows().size(), 0);
}

// Eight threads with 25 reports each give 200 rows. They share one GUID only if looking up the key
// and entering a new notification are a single step; otherwise two threads could both start one.
void TestAnmWriter::threadsContinueOneNotification()
{
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back(QThread::create([] {
            for (int i = 0; i < 25; ++i)
                AnmWriter::instance()->writeMessage(message(2, 7, QStringLiteral("shared")));
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));

    const QList<Row> all = rows();
    QCOMPARE(all.size(), 200);
    for (const Row &row : all) {
        QCOMPARE(row.guid, all.first().guid);
        QCOMPARE(row.created, all.first().created);
    }
}

// Solves HD0 on one thread and reports it again from another while the solve is under way. The
// late report has to become a new open notification and must not be closed along with the old one.
void TestAnmWriter::reportDuringSolveStaysOpen()
{
    store()->writeMessage(message(2, 7, QStringLiteral("HD0")));
    const QString solvedGuid = rows().first().guid;

    const TraceFunction trace = sqliteTrace();
    QVERIFY(trace);

    SolveHold hold;
    std::unique_ptr<QThread> solver(QThread::create([&hold, trace] {
        // A trace belongs to one connection, so it is set on the solver's own thread, whose
        // connection instance() has opened.
        QSqlDatabase db = AnmWriter::instance()->database();
        // The driver's handle is a QVariant that contains an sqlite3 pointer; constData() gives
        // the address of that pointer, hence the extra dereference.
        auto *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
        trace(handle, traceStatement, holdBeforeClosingRows, &hold);
        AnmWriter::instance()->writeMessage(message(2, 7, QStringLiteral("HD0"), true));
        // Removes the callback, because its context is a local variable of the test function.
        trace(handle, 0, nullptr, nullptr);
    }));
    solver->start();
    {
        QMutexLocker locker(&hold.mutex);
        // The flag is checked before waiting, since the solver may have arrived already, and again
        // after each wake-up.
        while (!hold.solverAtUpdate)
            QVERIFY(hold.changed.wait(&hold.mutex, 60000));
    }
    // The condition is back right after the solve was decided on.
    std::unique_ptr<QThread> reporter(QThread::create([&hold] {
        AnmWriter::instance()->writeMessage(message(2, 7, QStringLiteral("HD0")));
        QMutexLocker locker(&hold.mutex);
        hold.reportWritten = true;
        hold.changed.wakeAll();
    }));
    reporter->start();
    QVERIFY(solver->wait(60000));
    QVERIFY(reporter->wait(60000));

    const QList<Row> all = rows();
    // In order: the first report, now closed with 1, the solving row with 2, and the late report
    // with 0.
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.at(0).guid, solvedGuid);
    QCOMPARE(all.at(0).handled, 1);
    QCOMPARE(all.at(1).guid, solvedGuid);
    QCOMPARE(all.at(1).handled, 2);
    // The new notification is open, in the store as in the cache.
    QVERIFY(all.at(2).guid != solvedGuid);
    QCOMPARE(all.at(2).handled, 0);
    // One more report shows that the cache holds the same notification as the table: it must
    // continue the late report's GUID.
    store()->writeMessage(message(2, 7, QStringLiteral("HD0")));
    QCOMPARE(rows().last().guid, all.at(2).guid);
}

// store_writer cycles through ten parameters per tag, so 150 reports give 15 rows for each of ten
// keys. Four processes make 600 rows and 40 keys. The count has to stay a multiple of ten for the
// division below to hold.
void TestAnmWriter::severalWriterProcesses()
{
    constexpr int writers = 4;
    constexpr int count = 150;
    QVERIFY(runStoreWriters(QStringLiteral("anm"), writers, count));

    QCOMPARE(rows().size(), writers * count);
    // Each process continued its own ten notifications.
    QSqlQuery query(store()->database());
    QVERIFY(
        query.exec(QStringLiteral("SELECT eventParameter, COUNT(DISTINCT guid), COUNT(*) FROM notification GROUP BY "
                                  "eventParameter")));
    int keys = 0;
    while (query.next()) {
        ++keys;
        QCOMPARE(query.value(1).toInt(), 1);
        QCOMPARE(query.value(2).toInt(), count / 10);
    }
    QCOMPARE(keys, writers * 10);
}

OV_TEST_MAIN(TestAnmWriter)
#include "tst_anmwriter.moc"
