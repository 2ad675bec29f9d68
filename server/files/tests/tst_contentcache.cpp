#include "files/contentcache.h"

#include <QtTest>

namespace {

ContentCache::Entry entryOf(qint64 size)
{
    return ContentCache::Entry{ContentBytes::allocate(size), 0, {}, -1, {}};
}

// A miss of the path that the cache lets in, filled at once.
bool fill(ContentCache &cache, const QString &path, qint64 size)
{
    if (!cache.reserve(path, size))
        return false;
    cache.insert(path, size, entryOf(size));
    return true;
}

} // namespace

class TestContentCache : public QObject
{
    Q_OBJECT

private slots:
    void filesThatFitEnterOnTheirFirstMiss();
    void aFullCacheKeepsWhatIsUsedMore();
    void aFileAskedMoreOftenTakesTheLeastRecentRoom();
    void reservationsCountAndOneFillPerPath();
    void entriesAndFillsInFlightStayWithinTheLimit();
};

void TestContentCache::filesThatFitEnterOnTheirFirstMiss()
{
    ContentCache cache(1000);
    for (int i = 0; i < 4; ++i)
        QVERIFY(fill(cache, QStringLiteral("f%1").arg(i), 250));
    QCOMPARE(cache.count(), 4);
    QCOMPARE(cache.bytes(), qint64(1000));
    QVERIFY(cache.find(QStringLiteral("f2")));
    // Larger than the whole cache: never.
    QVERIFY(!cache.reserve(QStringLiteral("huge"), 1001));
    cache.remove(QStringLiteral("f2"));
    QVERIFY(!cache.find(QStringLiteral("f2")));
    QCOMPARE(cache.bytes(), qint64(750));
}

void TestContentCache::aFullCacheKeepsWhatIsUsedMore()
{
    // A working set twice the cache's size, asked for in turns: the files
    // held stay, the others are answered without entering.
    ContentCache cache(1000);
    QStringList held;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 8; ++i) {
            const QString path = QStringLiteral("f%1").arg(i);
            if (!cache.find(path))
                fill(cache, path, 250);
        }
        if (round == 0)
            for (int i = 0; i < 8; ++i)
                if (cache.find(QStringLiteral("f%1").arg(i), false))
                    held << QStringLiteral("f%1").arg(i);
    }
    QCOMPARE(held.size(), 4);
    for (const QString &path : qAsConst(held))
        QVERIFY2(cache.find(path, false), qPrintable(path));
}

void TestContentCache::aFileAskedMoreOftenTakesTheLeastRecentRoom()
{
    ContentCache cache(1000);
    for (int i = 0; i < 4; ++i)
        QVERIFY(fill(cache, QStringLiteral("f%1").arg(i), 250));
    // f0 is used once more and so is no longer the least recent.
    QVERIFY(cache.find(QStringLiteral("f0")));
    // A new file is let in once it was missed more often than the entry
    // it would replace (f1: its first miss) was used.
    QVERIFY(!cache.reserve(QStringLiteral("new"), 250));
    QVERIFY(cache.reserve(QStringLiteral("new"), 250));
    cache.insert(QStringLiteral("new"), 250, entryOf(250));
    QVERIFY(!cache.find(QStringLiteral("f1"), false));
    for (const char *kept : {"f0", "f2", "f3", "new"})
        QVERIFY2(cache.find(QString::fromLatin1(kept), false), kept);
    QCOMPARE(cache.bytes(), qint64(1000));
}

void TestContentCache::reservationsCountAndOneFillPerPath()
{
    ContentCache cache(1000);
    QVERIFY(cache.reserve(QStringLiteral("a"), 600));
    // The same path is being filled: a second request streams only.
    QVERIFY(!cache.reserve(QStringLiteral("a"), 600));
    // Fills in flight never hold more than the cache may.
    QVERIFY(!cache.reserve(QStringLiteral("b"), 600));
    QVERIFY(cache.reserve(QStringLiteral("c"), 400));
    cache.release(QStringLiteral("a"), 600);
    QCOMPARE(cache.count(), 0);
    cache.insert(QStringLiteral("c"), 400, entryOf(400));
    QVERIFY(cache.reserve(QStringLiteral("a"), 600));
    cache.insert(QStringLiteral("a"), 600, entryOf(600));
    QCOMPARE(cache.bytes(), qint64(1000));
    QCOMPARE(cache.find(QStringLiteral("a"))->data.size(), qint64(600));
}

void TestContentCache::entriesAndFillsInFlightStayWithinTheLimit()
{
    // A full cache and several files missed often enough to be let in, all
    // filling at once (none inserted yet): each takes its room from the
    // entries when it is let in, never room another fill counted on.
    ContentCache cache(1000);
    for (int i = 0; i < 4; ++i)
        QVERIFY(fill(cache, QStringLiteral("f%1").arg(i), 250));
    QStringList filling;
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("new%1").arg(i);
        for (int miss = 0; miss < 3 && !filling.contains(path); ++miss) {
            if (cache.reserve(path, 250))
                filling << path;
            QVERIFY2(cache.bytes() + cache.reserved() <= 1000,
                     qPrintable(QStringLiteral("%1 cached, %2 reserved").arg(cache.bytes()).arg(cache.reserved())));
        }
    }
    QCOMPARE(filling.size(), 4);
    QCOMPARE(cache.count(), 0);
    for (const QString &path : qAsConst(filling))
        cache.insert(path, 250, entryOf(250));
    QCOMPARE(cache.bytes(), qint64(1000));
    QCOMPARE(cache.reserved(), qint64(0));
}

QTEST_GUILESS_MAIN(TestContentCache)
#include "tst_contentcache.moc"
