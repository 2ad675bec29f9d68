// The player and the agent on one stats.db: a writer process inserts rows
// while this process extracts and confirms them, until the writer is killed
// in the middle of its inserts.
#include "localdb/statswriter.h"
#include "statsfixture.h"

#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QMap>
#include <QProcess>
#include <QSet>

using namespace statsfixture;

class TestStatsConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void extractWhileWriterRunsAndIsKilled();
};

namespace {

struct Collected
{
    QList<int> confirmedPlaytimes;
    // The last counts sent per day: each send covers the whole day.
    QMap<QString, qint64> spotCounts;
};

// One send cycle of the agent for each kind of row.
void sendCycle(StatsWriter *store, Collected &collected)
{
    bool more = true;
    while (more) {
        QSqlQuery query = store->extractPlaytimes(100, more);
        QList<int> slice;
        while (query.next())
            slice.append(query.value(1).toInt());
        query.finish();
        store->confirmSentPlaytimes();
        collected.confirmedPlaytimes.append(slice);
    }

    QSqlQuery dates = store->getPendingStatisticDates();
    QStringList days;
    while (dates.next())
        days.append(dates.value(0).toString());
    dates.finish();
    for (const QString &day : qAsConst(days)) {
        QSqlQuery counts = store->aggregateStatistics(day);
        qint64 total = 0;
        while (counts.next())
            total += counts.value(0).toLongLong();
        counts.finish();
        collected.spotCounts[day] = total;
        store->confirmSentStatistics(day);
    }

    store->extractHeartbeats(1);
    store->extractHeartbeats(2);
    store->confirmSentHeartbeats();
}

long lastNumber(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? 0 : lines.last().toLong();
}

} // namespace

void TestStatsConcurrency::extractWhileWriterRunsAndIsKilled()
{
    StatsWriter *store = StatsWriter::instance();
    QVERIFY(store);

    QProcess writer;
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.setStandardErrorFile(QProcess::nullDevice());
    writer.start(ov::test::helperPath(QStringLiteral("statswriter_helper")),
                 {QStringLiteral("write"), QStringLiteral("0")});
    QVERIFY(writer.waitForStarted());

    Collected collected;
    QByteArray output;
    int cycles = 0;
    // Extract while the writer is busy; kill it at an arbitrary point of its
    // loop once enough has gone both ways.
    while (lastNumber(output) < 400 || cycles < 5) {
        QVERIFY2(writer.state() == QProcess::Running, "writer ended early");
        sendCycle(store, collected);
        ++cycles;
        writer.waitForReadyRead(50);
        output += writer.readAllStandardOutput();
    }
    writer.kill();
    QVERIFY(writer.waitForFinished());
    output += writer.readAllStandardOutput();
    const long reported = lastNumber(output);

    sendCycle(store, collected);
    sendCycle(store, collected);

    QCOMPARE(column(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});

    // Every play time the writer reported is there, and possibly the one it
    // was writing when killed; each was confirmed exactly once.
    const int stored = count(QStringLiteral("SELECT COUNT(*) FROM playtime"));
    QVERIFY2(stored == reported || stored == reported + 1,
             qPrintable(QStringLiteral("stored %1, reported %2").arg(stored).arg(reported)));
    QCOMPARE(count(QStringLiteral("SELECT MAX(spotid) FROM playtime")), stored);
    QList<int> confirmed = collected.confirmedPlaytimes;
    std::sort(confirmed.begin(), confirmed.end());
    QCOMPARE(QSet<int>(confirmed.begin(), confirmed.end()).size(), confirmed.size());
    QCOMPARE(confirmed.size(), stored);
    QCOMPARE(confirmed.last(), stored);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM playtime WHERE sent != 2")), 0);

    // Spot counts are re-sent per whole day: the last counts cover every row.
    const int statRows = count(QStringLiteral("SELECT COUNT(*) FROM stat"));
    QVERIFY(statRows >= reported);
    qint64 counted = 0;
    for (qint64 total : qAsConst(collected.spotCounts))
        counted += total;
    QCOMPARE(counted, qint64(statRows));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stat WHERE sent != 2")), 0);

    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM heartbeat")) >= reported);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM heartbeat WHERE sent != 2")), 0);
}

OV_TEST_MAIN(TestStatsConcurrency)
#include "tst_statsconcurrency.moc"
