#include "playlist/thumbnailindex.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using ov::psdata::ThumbnailIndex;

namespace {

void create(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

// Dates the folder back, as a folder looks that nobody has touched for a
// while (only such a listing is kept).
void ageFolder(const QString &folder, int secondsAgo)
{
    const QDateTime then = QDateTime::currentDateTime().addSecs(-secondsAgo);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = then.toSecsSinceEpoch();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) != 0)
        qFatal("cannot date %s back", qPrintable(folder));
}

} // namespace

class TestThumbnailIndex : public QObject
{
    Q_OBJECT

private slots:
    void firstFile_data();
    void firstFile();
    void followsFolderChanges();
};

void TestThumbnailIndex::firstFile_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("file");

    QTest::newRow("first-ignoring-case") << 123 << "123.A.jpg";
    QTest::newRow("only-match") << 555 << "555.jpg";
    QTest::newRow("bare-dot") << 9 << "9.";
    QTest::newRow("longer-id-no-match") << 12 << "";
    QTest::newRow("no-dot-no-match") << 77 << "";
    QTest::newRow("folder-no-match") << 88 << "";
    QTest::newRow("negative-id") << -1 << "-1.png";
}

void TestThumbnailIndex::firstFile()
{
    QFETCH(int, id);
    QFETCH(QString, file);

    QTemporaryDir folder;
    for (const char *name : {"123.b.png", "123.A.jpg", "1234.png", "555.jpg", "x123.png", "77", "9.", "-1.png"})
        create(folder.filePath(QLatin1String(name)));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("88.dir")));
    // Both the fresh folder (not kept) and the settled one (kept) answer the same.
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), id), file);
    ageFolder(folder.path(), 60);
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), id), file);
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), id), file);
}

void TestThumbnailIndex::followsFolderChanges()
{
    QTemporaryDir folder;
    create(folder.filePath(QStringLiteral("5.b.png")));
    ageFolder(folder.path(), 60);
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), 5), QStringLiteral("5.b.png"));

    // A thumbnail that arrives later is found by the next spot.
    create(folder.filePath(QStringLiteral("5.A.jpg")));
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), 5), QStringLiteral("5.A.jpg"));
    create(folder.filePath(QStringLiteral("6.png")));
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), 6), QStringLiteral("6.png"));

    // Removal is seen too, also once the folder has settled again.
    ageFolder(folder.path(), 30);
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), 6), QStringLiteral("6.png"));
    QVERIFY(QFile::remove(folder.filePath(QStringLiteral("5.A.jpg"))));
    ageFolder(folder.path(), 20);
    QCOMPARE(ThumbnailIndex::firstFileFor(folder.path(), 5), QStringLiteral("5.b.png"));

    // Another folder is not answered from the first one's listing.
    QTemporaryDir other;
    ageFolder(other.path(), 20);
    QCOMPARE(ThumbnailIndex::firstFileFor(other.path(), 5), QString());
}

OV_TEST_MAIN(TestThumbnailIndex)
#include "tst_thumbnailindex.moc"
