/*
 * Extracts prepared zip archives into a temporary folder and checks what lands on disk, what is
 * reported and what is refused. The archives are made once for the whole run, while each test
 * function or data row gets a fresh sandbox from init(). A typical test opens an archive with
 * Unzipper, attaches a spy to its err signal, calls extract() and compares the resulting tree,
 * contents and messages with fixed expectations. Symbolic links need a second step,
 * createSymlinks(), after extract(). The last test feeds randomly damaged archives through both
 * steps and checks only that nothing leaves the target folder.
 */
#include "archive/unzipper.h"

#include "zipfixtures.h"

#include "testsupport/testmain.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

#include <sys/stat.h>

class TestUnzipper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void extractsTree();
    void largeEntriesKeepTheirBytes();
    void sizesAndProgress();
    void extractsOneFolder();
    void foldersOnly();
    void extractsEveryEntryBelowDotSlashFolders_data();
    void extractsEveryEntryBelowDotSlashFolders();
    void contentIsNeverWritableByOthers();
    void refusesUnsafeArchives_data();
    void refusesUnsafeArchives();
    void refusesWritingThroughExistingLink_data();
    void refusesWritingThroughExistingLink();
    void symbolicLinks();
    void damagedData_data();
    void damagedData();
    void failuresOfOneExtractionAreReportedOnce();
    void declaredSizeOverFreeSpace_data();
    void declaredSizeOverFreeSpace();
    void namesInCodePage437();
    void unopenableArchive();
    void mutatedArchivesStayInside();

private:
    // A sandbox holding the target folder and a decoy "outside" beside it,
    // so that anything written outside the target shows up.
    QScopedPointer<QTemporaryDir> m_sandbox;
    QString target() const { return m_sandbox->filePath(QStringLiteral("target")); }
    // Lists only the top level of the sandbox, hidden names included. A file written inside
    // "outside" does not show here, which is why tests also look at the tree of that folder.
    QStringList besideTarget() const
    {
        return QDir(m_sandbox->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Shared by all tests and only read by them; damaged copies are written to the sandbox
    // instead.
    QScopedPointer<ZipFixtures> m_zips;
};

void TestUnzipper::initTestCase()
{
    // Made here and not in the constructor, so that a failure to build the archives is reported as
    // a failed initTestCase() and the tests do not run.
    m_zips.reset(new ZipFixtures);
    QVERIFY(m_zips->isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("zip.unzipper.debug=false"));
}

void TestUnzipper::init()
{
    // QtTest calls init() before each test function and each data row. Replacing the QTemporaryDir
    // removes the former sandbox with all its files and links, so no row sees what another one
    // left.
    m_sandbox.reset(new QTemporaryDir);
    QVERIFY(QDir().mkpath(target()));
    QVERIFY(QDir().mkpath(m_sandbox->filePath(QStringLiteral("outside"))));
}

void TestUnzipper::extractsTree()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("simple.zip")));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    QCOMPARE(errors.count(), 0);

    // "./a" lands as "a".
    QCOMPARE(treeOf(target()), (QStringList{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("d/e"), QStringLiteral("d/e/f.txt"), QStringLiteral("d/g.bin"), QStringLiteral("empty.bin"),
                                            QStringLiteral("private.bin"), QStringLiteral("tool.sh")}));
    QCOMPARE(contentOf(target() + QStringLiteral("/a")), QByteArray("A"));
    QCOMPARE(contentOf(target() + QStringLiteral("/d/e/f.txt")), QByteArray("deep"));
    QCOMPARE(contentOf(target() + QStringLiteral("/d/g.bin")), QByteArray(10000, 'x'));
    QCOMPARE(QFileInfo(target() + QStringLiteral("/empty.bin")).size(), 0);

    // The entry's mode with reading allowed for everyone (the User bits
    // only repeat the owner's for the test's own files).
    QCOMPARE(QFileInfo(target() + QStringLiteral("/private.bin")).permissions() & 0xf0ff,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QVERIFY(QFileInfo(target() + QStringLiteral("/tool.sh")).permissions() & QFileDevice::ExeOwner);
    // Neither a new name beside the target nor a missing one is accepted.
    QCOMPARE(besideTarget(), (QStringList{QStringLiteral("outside"), QStringLiteral("target")}));
}

void TestUnzipper::largeEntriesKeepTheirBytes()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("large.zip")));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    QCOMPARE(errors.count(), 0);
    const QStringList names{QStringLiteral("random.bin"), QStringLiteral("stored.bin"), QStringLiteral("text.txt")};
    QCOMPARE(treeOf(target()), names);
    for (const QString &name : names) {
        const QByteArray expected = contentOf(m_zips->path(QStringLiteral("large-expected/") + name));
        // Two empty arrays would compare equal, so the expected bytes must first prove to be
        // there. The bound also keeps the entries larger than two 256 KiB blocks (524288 bytes).
        QVERIFY(expected.size() > 600000);
        // Compared with == inside QVERIFY2, so that a failure prints the entry's name.
        QVERIFY2(contentOf(target() + QLatin1Char('/') + name) == expected, qPrintable(name));
    }
}

void TestUnzipper::sizesAndProgress()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("simple.zip")));
    // The sizes of the six files, the empty one included: 10016 bytes together.
    const qint64 total = 1 + 4 + 10000 + 0 + 1 + 10;
    QCOMPARE(unzipper.totalSize(), total);
    // The two files below d/: 4 bytes of d/e/f.txt and 10000 of d/g.bin.
    QCOMPARE(unzipper.uncompressedSize(QStringLiteral("d/")), qint64(10004));
    // Folder names are matched by case, so "D/" finds nothing and counts as 0.
    QCOMPARE(unzipper.uncompressedSize(QStringLiteral("D/")), qint64(0));
    QCOMPARE(unzipper.extractedBytes(), qint64(0));

    QSignalSpy progress(&unzipper, &Unzipper::progressChanged);
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // As many signals as the archive has files: the empty file counts, the folders d and d/e do
    // not.
    QCOMPARE(progress.count(), 6);
    QCOMPARE(unzipper.extractedBytes(), total);
}

void TestUnzipper::extractsOneFolder()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("simple.zip")));
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip(), QStringLiteral("d/")), QDir(target())));
    // Paths are relative to the extracted folder: d/e/f.txt lands as e/f.txt, and no folder "d" is
    // made.
    QCOMPARE(treeOf(target()), (QStringList{QStringLiteral("e"), QStringLiteral("e/f.txt"), QStringLiteral("g.bin")}));
    // Only the bytes of this folder count, the same 10004 that uncompressedSize() gives for "d/".
    QCOMPARE(unzipper.extractedBytes(), qint64(10004));
}

void TestUnzipper::foldersOnly()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("folders.zip")));
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // Folders without any file in them must still be created, nested ones too.
    QCOMPARE(treeOf(target()), (QStringList{QStringLiteral("other"), QStringLiteral("top"), QStringLiteral("top/sub")}));
}

void TestUnzipper::extractsEveryEntryBelowDotSlashFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<qint64>("bytes");

    const QStringList inFolder{QStringLiteral("c.txt"), QStringLiteral("d"), QStringLiteral("d/f.txt")};
    // The null folder stands for the whole archive; the test tells it apart with isNull(). The
    // three files hold 3 bytes in all, two of them below b/.
    QTest::newRow("whole-archive") << QString()
                                   << QStringList{QStringLiteral("b"), QStringLiteral("b/c.txt"), QStringLiteral("b/d"),
                                                  QStringLiteral("b/d/f.txt"), QStringLiteral("e.txt")}
                                   << qint64(3);
    QTest::newRow("folder") << QStringLiteral("b/") << inFolder << qint64(2);
    // The same folder asked for by its other spelling must give the same tree and byte count.
    QTest::newRow("folder-named-with-dot-slash") << QStringLiteral("./b/") << inFolder << qint64(2);
}

void TestUnzipper::extractsEveryEntryBelowDotSlashFolders()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, tree);
    QFETCH(qint64, bytes);

    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("dotslash.zip")));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    // The constructor without a folder starts at the archive's root; the other one starts at the
    // named folder.
    const QuaZipDir source = folder.isNull() ? QuaZipDir(unzipper.zip()) : QuaZipDir(unzipper.zip(), folder);
    QVERIFY(unzipper.extract(source, QDir(target())));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(treeOf(target()), tree);
    QCOMPARE(unzipper.extractedBytes(), bytes);
    // The same file in both cases; its path loses the leading b when that folder is the source.
    const QString deep = folder.isNull() ? QStringLiteral("/b/d/f.txt") : QStringLiteral("/d/f.txt");
    QCOMPARE(contentOf(target() + deep), QByteArray("F"));
}

void TestUnzipper::contentIsNeverWritableByOthers()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("modes.zip")));
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // lstat looks at the entry itself and not at what a link leads to. The mask 07777 keeps the
    // set-id and sticky bits beside the permissions, and a failed call gives a value that equals
    // none of the expected modes, so a missing file fails the test.
    const auto modeOf = [this](const char *name) {
        struct stat st;
        return ::lstat(QFile::encodeName(target() + QLatin1Char('/') + QLatin1String(name)).constData(), &st) == 0
                ? st.st_mode & 07777
                : mode_t(-1);
    };
    // Execute bits stay; writing by others and set-id bits never.
    QCOMPARE(modeOf("open.sh"), mode_t(0775));
    // With the set-user-id bit kept this would read 04755.
    QCOMPARE(modeOf("setuid"), mode_t(0755));
    QCOMPARE(modeOf("sub/setgid"), mode_t(0775));
    QCOMPARE(modeOf("sub/plain.txt"), mode_t(0664));
    // A folder the archive needed is shared like the box's other folders.
    QCOMPARE(modeOf("sub"), mode_t(02770));
}

void TestUnzipper::refusesUnsafeArchives_data()
{
    QTest::addColumn<QString>("zip");
    QTest::addColumn<QString>("reason");

    // Each reason is a part of the message, not the whole of it; the test looks for it after the
    // common beginning that names the archive.
    QTest::newRow("dot-dot") << "dotdot.zip" << "entry '../evil' is refused";
    QTest::newRow("dot-dot-inside") << "dotdot-inner.zip" << "entry 'a/../../evil' is refused";
    QTest::newRow("absolute") << "absolute.zip" << "entry '/tmp/abs-evil' is refused: it is an absolute path";
    QTest::newRow("drive-letter") << "drive.zip" << "entry 'C:evil' is refused: it starts with a drive letter";
    QTest::newRow("drive-and-backslash") << "drive-backslash.zip" << "entry 'C:\\x' is refused";
    QTest::newRow("backslash") << "backslash.zip" << "is refused: it holds a backslash";
    // Here it is the archive's own link that would carry the file elsewhere. Links already on disk
    // before the extraction have their own test, refusesWritingThroughExistingLink().
    QTest::newRow("file-through-link") << "link-then-file.zip"
                                       << "entry 'lnk/evil' lies below the symbolic link 'lnk'";
    QTest::newRow("duplicate") << "duplicate.zip" << "entry 'dup' appears twice";
    QTest::newRow("duplicate-through-dot-slash") << "duplicate-dotslash.zip" << "entry 'same' appears twice";
}

void TestUnzipper::refusesUnsafeArchives()
{
    QFETCH(QString, zip);
    QFETCH(QString, reason);

    Unzipper unzipper(nullptr, m_zips->path(zip));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(!unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // A refusal concerns the archive as a whole, so one message is expected however many entries
    // it holds.
    QCOMPARE(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("Refusing zip ") + m_zips->path(zip) + QStringLiteral(": ")) && message.contains(reason),
             qPrintable(message));
    QVERIFY(errors.at(0).at(1).toBool());
    // Nothing may be left over from the refused archive: createSymlinks() reports no failure, and
    // the empty tree checked next shows that it made no link either.
    QVERIFY(unzipper.createSymlinks());

    // Refused before anything was written.
    QCOMPARE(treeOf(target()), QStringList());
    QCOMPARE(treeOf(m_sandbox->filePath(QStringLiteral("outside"))), QStringList());
    QCOMPARE(besideTarget(), (QStringList{QStringLiteral("outside"), QStringLiteral("target")}));
    // An absolute path would lead out of the sandbox altogether, where besideTarget() cannot see
    // it, so this place is looked at directly. A file of that name left there by something else
    // would fail the test as well.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/abs-evil")));
}

void TestUnzipper::refusesWritingThroughExistingLink_data()
{
    QTest::addColumn<QString>("entry");
    // A link already in the target folder, named like a folder of the
    // archive or like one of its files, leading to a place outside that
    // does not exist yet.
    QTest::newRow("folder") << "d";
    QTest::newRow("file") << "a";
}

void TestUnzipper::refusesWritingThroughExistingLink()
{
    QFETCH(QString, entry);
    // The link dangles on purpose. Opening it for writing or making a folder through it could
    // create "written" inside "outside", which the last check would find.
    QVERIFY(QFile::link(m_sandbox->filePath(QStringLiteral("outside/written")), target() + QLatin1Char('/') + entry));
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("simple.zip")));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(!unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // At least one, since several entries may run into the same link: d/e/f.txt and d/g.bin both
    // lie below "d". Only the first message is compared.
    QVERIFY(errors.count() >= 1);
    // The message names the link itself and not the entry that met it, so the row "folder" expects
    // a path ending in /d.
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("Refusing to write through a symbolic link at '") + target() + QLatin1Char('/') + entry
                 + QStringLiteral("'"));
    QCOMPARE(treeOf(m_sandbox->filePath(QStringLiteral("outside"))), QStringList());
}

void TestUnzipper::symbolicLinks()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("links.zip")));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    QCOMPARE(errors.count(), 0);
    // Links wait for createSymlinks.
    QCOMPARE(treeOf(target()), (QStringList{QStringLiteral("d"), QStringLiteral("d/f.txt"), QStringLiteral("sub")}));

    // False because some links are refused; the good ones are made all the same, as the next
    // checks show.
    QVERIFY(!unzipper.createSymlinks());
    // symLinkTarget() gives an absolute path even for a relative link, so the expectations are
    // written with the full target path.
    QCOMPARE(QFileInfo(target() + QStringLiteral("/ok")).symLinkTarget(), target() + QStringLiteral("/d/f.txt"));
    QCOMPARE(contentOf(target() + QStringLiteral("/ok")), QByteArray("target"));
    // No f.txt exists at that place: a link may dangle as long as it leads inside the target
    // folder.
    QCOMPARE(QFileInfo(target() + QStringLiteral("/d/up")).symLinkTarget(), target() + QStringLiteral("/f.txt"));
    // The target folder itself still counts as inside.
    QCOMPARE(QFileInfo(target() + QStringLiteral("/sub/l1")).symLinkTarget(), target());

    QStringList refused;
    // Takes the text between the first two quotes, the link's path. The spy was empty after
    // extract(), so all these messages come from createSymlinks().
    for (const QList<QVariant> &error : qAsConst(errors))
        refused << error.at(0).toString().section(QLatin1Char('\''), 1, 1);
    // Sorted so that the comparison does not depend on the order in which links are handled.
    refused.sort();
    // Out of the folder, absolute, and on through another link.
    QCOMPARE(refused, (QStringList{target() + QStringLiteral("/absolute"), target() + QStringLiteral("/chain"), target() + QStringLiteral("/escape")}));
    QCOMPARE(treeOf(target()), (QStringList{QStringLiteral("d"), QStringLiteral("d/f.txt"), QStringLiteral("d/up"), QStringLiteral("ok"), QStringLiteral("sub"), QStringLiteral("sub/l1")}));
    QCOMPARE(besideTarget(), (QStringList{QStringLiteral("outside"), QStringLiteral("target")}));
}

void TestUnzipper::damagedData_data()
{
    QTest::addColumn<QString>("zip");
    QTest::addColumn<QString>("failedFile");
    QTest::addColumn<QString>("completeFile");

    // "big" holds far more than the 10 bytes it declares.
    QTest::newRow("size-lies") << "lying.zip"
                               << "big"
                               << "small";
    QTest::newRow("damaged-data") << "damaged.zip"
                                  << "zzz-second.txt"
                                  << "aaa-first.txt";
    QTest::newRow("damaged-deflated-data") << "damaged-deflated.zip"
                                           << "zzz-second.txt"
                                           << "aaa-first.txt";
}

void TestUnzipper::damagedData()
{
    QFETCH(QString, zip);
    QFETCH(QString, failedFile);
    QFETCH(QString, completeFile);

    Unzipper unzipper(nullptr, m_zips->path(zip));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(!unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // One message for the failed entry, and it names the file on disk rather than the entry.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("IO error while writing to file '") + target() + QLatin1Char('/') + failedFile + QStringLiteral("'"));
    // No cut copy of the refused entry is left; the entry before it stays.
    QCOMPARE(treeOf(target()), QStringList{completeFile});
}

void TestUnzipper::declaredSizeOverFreeSpace_data()
{
    QTest::addColumn<QString>("zip");
    QTest::addColumn<qint64>("total");

    // 2 to the power of 50 bytes, one pebibyte; the test counts on the disk having less than that
    // free.
    QTest::newRow("one-huge-entry") << QStringLiteral("bomb.zip") << (qint64(1) << 50);
    // The two sizes add up to 0 in signed 64 bits.
    QTest::newRow("sizes-that-wrap") << QStringLiteral("wrapping.zip") << std::numeric_limits<qint64>::max();
}

void TestUnzipper::declaredSizeOverFreeSpace()
{
    QFETCH(QString, zip);
    QFETCH(qint64, total);

    Unzipper unzipper(nullptr, m_zips->path(zip));
    // The total is checked first, because the refusal below is about declared sizes and must come
    // before any data is written.
    QCOMPARE(unzipper.totalSize(), total);
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(!unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.at(0).at(0).toString().startsWith(QStringLiteral("Not enough free space in '") + target() + QStringLiteral("'")),
             qPrintable(errors.at(0).at(0).toString()));
    QCOMPARE(treeOf(target()), QStringList());
}

void TestUnzipper::failuresOfOneExtractionAreReportedOnce()
{
    // Folders where two files of different folders must go: both fail.
    QVERIFY(QDir().mkpath(target() + QStringLiteral("/a")));
    // Opening a folder for writing fails, so "a" and "d/g.bin" cannot be written while the entries
    // around them can.
    QVERIFY(QDir().mkpath(target() + QStringLiteral("/d/g.bin")));
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("simple.zip")));
    QSignalSpy errors(&unzipper, &Unzipper::err);
    QVERIFY(!unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // Two files fail but only the first failure is reported.
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.at(0).at(0).toString().startsWith(QLatin1String("Could not open file '")),
             qPrintable(errors.at(0).at(0).toString()));
    // The rest of the archive was still written.
    QCOMPARE(contentOf(target() + QStringLiteral("/d/e/f.txt")), QByteArray("deep"));

    // The next call reports its own failure again.
    QVERIFY(!unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // The spy goes on counting over both calls: one message from each. Reporting once holds per
    // call of extract() and not for the life of the Unzipper.
    QCOMPARE(errors.count(), 2);
}

void TestUnzipper::namesInCodePage437()
{
    Unzipper unzipper(nullptr, m_zips->path(QStringLiteral("names.zip")));
    QVERIFY(unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    // Both names hold a letter outside ASCII, so a wrong decoding shows up as a different file
    // name in the tree.
    QCOMPARE(treeOf(target()), (QStringList{QStringLiteral("caf\u00e9.txt"), QStringLiteral("na\u00efve.txt")}));
}

void TestUnzipper::unopenableArchive()
{
    // One archive that is cut short and one that does not exist; both must give the same message.
    for (const QString &zip : {m_zips->path(QStringLiteral("truncated.zip")), m_zips->path(QStringLiteral("missing.zip"))}) {
        Unzipper unzipper(nullptr, zip);
        // The constructor already tried; a second open reports again.
        QSignalSpy errors(&unzipper, &Unzipper::err);
        // The spy is attached after construction and so misses the constructor's own report; the
        // single message counted next belongs to this call.
        QVERIFY(!unzipper.open());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("could not open zip ") + zip + QStringLiteral(" in read (unzip) mode"));
        QCOMPARE(unzipper.totalSize(), qint64(0));
        // Extracting without an open archive has to fail cleanly and leave the target empty, which
        // the end of the test checks for both archives.
        QVERIFY(!unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target())));
    }
    Unzipper unnamed(nullptr, QString());
    QSignalSpy errors(&unnamed, &Unzipper::err);
    QVERIFY(!unnamed.open());
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("no update zip set"));
    QCOMPARE(treeOf(target()), QStringList());
}

void TestUnzipper::mutatedArchivesStayInside()
{
    // Damaged copies of good archives, with a fixed seed: whatever the bytes
    // say, extraction ends (well or not) and writes only inside the target.
    QRandomGenerator random(20261221);
    // The second archive brings symbolic links into play, so that damage can also reach their
    // names and targets.
    for (const QString &fixture : {QStringLiteral("simple.zip"), QStringLiteral("links.zip")}) {
        const QByteArray original = contentOf(m_zips->path(fixture));
        // 150 rounds for each of the two archives, 300 extractions in all.
        for (int round = 0; round < 150; ++round) {
            QByteArray damaged = original;
            // bounded(4) gives 0 to 3, hence one to four changes. Two may hit the same byte, and a
            // new value may equal the old one, so a copy can also come out undamaged.
            const int changes = 1 + random.bounded(4);
            for (int i = 0; i < changes; ++i)
                damaged[random.bounded(damaged.size())] = char(random.bounded(256));
            const QString path = m_sandbox->filePath(QStringLiteral("damaged.zip"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(damaged), damaged.size());
            // Closing writes out what QFile still buffers; the Unzipper opens the same path next.
            file.close();

            // Both results are dropped since success and failure are equally fine here.
            // createSymlinks() is called even after a failed extract(), so that links read before
            // the failure are tried too.
            Unzipper unzipper(nullptr, path);
            (void)unzipper.extract(QuaZipDir(unzipper.zip()), QDir(target()));
            (void)unzipper.createSymlinks();
            // The damaged archive lies in the sandbox itself and is therefore expected beside the
            // two folders.
            QCOMPARE(besideTarget(), (QStringList{QStringLiteral("damaged.zip"), QStringLiteral("outside"), QStringLiteral("target")}));
            QCOMPARE(treeOf(m_sandbox->filePath(QStringLiteral("outside"))), QStringList());
            for (const QString &entry : treeOf(target())) {
                const QFileInfo info(target() + QLatin1Char('/') + entry);
                if (info.isSymLink()) {
                    const QString to = info.symLinkTarget();
                    // The slash matters: without it a sibling such as "target2" would pass as
                    // inside "target".
                    QVERIFY2(to == target() || to.startsWith(target() + QLatin1Char('/')), qPrintable(entry));
                }
            }
            // init() does not run between rounds, so the target is emptied here; otherwise files
            // and links of one archive would be met by the next and blur which of them caused a
            // failure.
            QVERIFY(QDir(target()).removeRecursively() && QDir().mkpath(target()));
        }
    }
}

OV_TEST_MAIN(TestUnzipper)
#include "tst_unzipper.moc"
