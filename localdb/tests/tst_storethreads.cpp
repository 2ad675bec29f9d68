#include "localdb/statswriter.h"
#include "localdb/storethreads.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

// This process's open descriptors on the statistics file itself.
int connectionsToStats()
{
    const QString file = QFileInfo(StatsWriter::instance()->filePath()).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        count += QFileInfo(fds.filePath(fd)).symLinkTarget() == file ? 1 : 0;
    return count;
}

} // namespace

class TestStoreThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manyCallersShareAFewConnections();
    void workGivenFromAStoreThreadRunsOnIt();
    void connectionsEndWithTheirThreads();
};

void TestStoreThreads::initTestCase()
{
    // The test thread's own connection, counted below as the one the
    // program's main thread keeps.
    QVERIFY(StatsWriter::instance()->isOpen());
    QCOMPARE(connectionsToStats(), 1);
}

void TestStoreThreads::manyCallersShareAFewConnections()
{
    // Callers on 40 threads at once, as the web server's workers are: every
    // read runs on one of three threads and is answered to its own caller.
    StoreThreads threads(3);
    std::vector<std::thread> callers;
    QMutex lock;
    QSet<QThread *> ranOn;
    QStringList wrong;
    for (int caller = 0; caller < 40; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 5; ++round) {
                const QPair<QThread *, QString> done = threads.run([caller] {
                    StatsWriter *stats = StatsWriter::instance();
                    stats->writeToolInfo(QStringLiteral("tool%1").arg(caller), QStringLiteral("v%1").arg(caller));
                    QSqlQuery row = stats->readToolInfos(QStringLiteral("tool%1").arg(caller));
                    return qMakePair(QThread::currentThread(), row.next() ? row.value(0).toString() : QString());
                });
                QMutexLocker locker(&lock);
                ranOn.insert(done.first);
                if (done.second != QStringLiteral("v%1").arg(caller))
                    wrong << QStringLiteral("%1: %2").arg(caller).arg(done.second);
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u',')));
    QVERIFY2(ranOn.size() <= 3, qPrintable(QString::number(ranOn.size())));
    QVERIFY(!ranOn.contains(QThread::currentThread()));
    QVERIFY2(connectionsToStats() <= 1 + 3, qPrintable(QString::number(connectionsToStats())));
}

void TestStoreThreads::workGivenFromAStoreThreadRunsOnIt()
{
    // With one thread, work nested in work would wait forever for a free
    // thread; it runs on the same thread and connection instead, inside the
    // transaction the outer work opened.
    StoreThreads threads(1);
    const QString seen = threads.run([&threads] {
        StatsWriter *stats = StatsWriter::instance();
        stats->transaction();
        stats->writeToolInfo(QStringLiteral("nested"), QStringLiteral("uncommitted"));
        const QString inner = threads.run([] {
            QSqlQuery row = StatsWriter::instance()->readToolInfos(QStringLiteral("nested"));
            return row.next() ? row.value(0).toString() : QString();
        });
        stats->rollback();
        return inner;
    });
    QCOMPARE(seen, QStringLiteral("uncommitted"));
    QSqlQuery row = StatsWriter::instance()->readToolInfos(QStringLiteral("nested"));
    QVERIFY(!row.next());
}

void TestStoreThreads::connectionsEndWithTheirThreads()
{
    StoreThreads threads(2);
    threads.run([] { StatsWriter::instance()->readPlayerProperties(); });
    QVERIFY(connectionsToStats() >= 2);
    threads.stop();
    QCOMPARE(connectionsToStats(), 1);
    // And the next work starts a thread again.
    QVERIFY(threads.run([] { return StatsWriter::instance()->isOpen(); }));
}

OV_TEST_MAIN(TestStoreThreads)
#include "tst_storethreads.moc"
