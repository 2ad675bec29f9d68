/*
 * Checks that statistics and notifications reach their databases through one writer object living
 * on one background thread. The write tests hand over work from the test thread, by queued signal
 * or direct call, poll the store with countRows() until the row shows, and read the captured debug
 * log for the name of the writing thread. The last test looks at writes still queued when a
 * process exits. The tests share the writer and its stores, so each matches its own texts to keep
 * the counts apart.
 */
#include "localdb/statswriter.h"
#include "player/core/statsdbwriter.h"
#include "stores/anmwriter.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "threadlog.h"

#include <QSqlQuery>
#include <QtConcurrent>

namespace {

// Gives -1 when the statement fails, which no expected count equals, so under QTRY_COMPARE a
// failing query only leads to another try until the time runs out.
int countRows(OvSqlDatabase *store, const QString &statement)
{
    QSqlQuery query(store->database());
    if (!query.exec(statement) || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

// Stands for a player controller: its signals reach the writer queued.
class StatisticsSource : public QObject
{
    Q_OBJECT

signals:
    void writeSpotPlaytime(int screenId, int spotId, const QDateTime &startingTime, const QString &content,
                           bool success);
    void writeSimpleStatistic(const QString &line);
};

class TestStatsDbWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneWriterForConcurrentFirstCalls();
    void playTimeIsWrittenOnItsThread();
    void notificationFromGuiThreadIsStoredOnce();
    void orderlyExitStoresQueuedWrites();
};

void TestStatsDbWriter::initTestCase()
{
    // Every write of the stores logs at debug level, which shows its thread.
    QLoggingCategory::setFilterRules(QStringLiteral("statswriter.debug=true\nanmwriter.debug=true"));
}

void TestStatsDbWriter::oneWriterForConcurrentFirstCalls()
{
    QList<QFuture<StatsDbWriter *>> calls;
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    // Nine callers compete: eight tasks on the pool and the test thread, whose own call does not
    // wait for them. result() then blocks until each task is done.
    for (int i = 0; i < 8; ++i)
        calls.append(QtConcurrent::run(&pool, &StatsDbWriter::instance));
    StatsDbWriter *first = StatsDbWriter::instance();
    for (QFuture<StatsDbWriter *> &call : calls)
        QCOMPARE(call.result(), first);
    QThread *thread = StatsDbWriter::writerThread();
    QVERIFY(thread->isRunning());
    QCOMPARE(thread->objectName(), QStringLiteral("StatsDb"));
    // QThread reports a real priority only while the thread runs, hence isRunning() is checked
    // first.
    QCOMPARE(thread->priority(), QThread::LowestPriority);
    QCOMPARE(first->thread(), thread);
}

void TestStatsDbWriter::playTimeIsWrittenOnItsThread()
{
    ThreadLog log;
    StatisticsSource source;
    StatsDbWriter *writer = StatsDbWriter::instance();
    // With the queued type the slots run in the writer's event loop, so the emits return before a
    // row is sure to exist and the counts below have to poll.
    connect(&source, &StatisticsSource::writeSpotPlaytime, writer, &StatsDbWriter::writeSpotPlaytime,
            Qt::QueuedConnection);
    connect(&source, &StatisticsSource::writeSimpleStatistic, writer, &StatsDbWriter::writeSimpleStatistic,
            Qt::QueuedConnection);
    emit source.writeSpotPlaytime(1, 42, QDateTime::currentDateTime(), QStringLiteral("logo.png"), true);
    emit source.writeSimpleStatistic(QStringLiteral("spot 42 played"));

    StatsWriter *store = StatsWriter::instance();
    QTRY_COMPARE(countRows(store, QStringLiteral("SELECT COUNT(*) FROM playtime WHERE spotid = 42 AND success = 1")),
                 1);
    QTRY_COMPARE(countRows(store, QStringLiteral("SELECT COUNT(*) FROM stat WHERE msg = 'spot 42 played'")), 1);
    QCOMPARE(log.threadsOf(QStringLiteral("SpotPlaytime stat: logo.png")), QStringList{QStringLiteral("StatsDb")});
}

void TestStatsDbWriter::notificationFromGuiThreadIsStoredOnce()
{
    ThreadLog log;
    AnmMessage message(0, 12, 0);
    message.setEventParameter(QStringLiteral("77"));
    message.setEventValues(QStringLiteral("FileName=logo.png"));
    message.setTableId(77);
    // A direct call with no connection to change threads; the log check at the end shows that the
    // write still took place on StatsDb.
    StatsDbWriter::instance()->writeAnmMessage(message);

    const QString rows =
        QStringLiteral("SELECT COUNT(*) FROM notification WHERE eventParameter = '77' AND eventValues = "
                       "'FileName=logo.png'");
    QTRY_COMPARE(countRows(AnmWriter::instance(), rows), 1);
    // Give a second, wrong, write its chance before counting again.
    QVERIFY(StatsDbWriter::drain(5000));
    QCOMPARE(countRows(AnmWriter::instance(), rows), 1);
    QCOMPARE(log.threadsOf(QStringLiteral("Writing ANM (0,12,77)")), QStringList{QStringLiteral("StatsDb")});
}

void TestStatsDbWriter::orderlyExitStoresQueuedWrites()
{
    // The helper queues its writes behind a closed gate, so that none is
    // written before the exit starts.
    const ov::test::ProcessResult result =
        ov::test::runProgram(ov::test::helperPath(QStringLiteral("statsdbwriter_helper")), {QStringLiteral("1000")});
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitCode, 0);
    // The helper has ended, so a single exact count is enough. It must equal the helper's
    // argument: 999 would mean a write lost at exit, 1001 one stored twice.
    QCOMPARE(countRows(StatsWriter::instance(), QStringLiteral("SELECT COUNT(*) FROM stat WHERE msg LIKE 'exit %'")),
             1000);
}

OV_TEST_MAIN(TestStatsDbWriter)
#include "tst_statsdbwriter.moc"
