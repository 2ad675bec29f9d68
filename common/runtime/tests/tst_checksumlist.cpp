/*
 * Tests the checksum list on real folders: which entries directoryChecksums() picks, what
 * fileMd5() computes and which bytes writeChecksumFile() leaves on disk. Each test fills a fresh
 * temporary folder and compares the result with a list built by hand. Those lists take their
 * digests from fileMd5() itself, so digests() ties that function to md5sum and to a fixed value.
 * The helper program checksum_writer steps in where the list must be written by another user or by
 * a process that can be killed.
 */
#include "runtime/checksumlist.h"

#include "testsupport/otheruser.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the parent folders and replaces old content. A failed check returns from this helper
// only: the test is marked as failed, but its body goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

// Gives an empty array for a file that cannot be opened, just as for an empty file; a test that
// must tell them apart checks for existence as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reference digest, computed without fileMd5(). It is 16 raw bytes, hence the toHex() calls
// wherever list text is compared.
QByteArray md5(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5);
}

} // namespace

class TestChecksumList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listedEntries_data();
    void listedEntries();
    void digests();
    void unreadableFileHasEmptyDigest();
    void missingFolderGivesEmptyMap();
    void fileFormat();
    void emptyFolderGivesEmptyFile();
    void oldListIsListedWithoutSkipping();
    void missingFolderFailsToWrite();
    void killedWriterLeavesCompleteList();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
};

// QtTest calls this before each test function and each data row, so no test sees the files of
// another. The reset deletes the previous folder.
void TestChecksumList::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// The keys stand in the order of the map, since the test compares them with keys() directly. Two
// entries show how skipping works: LOG.LOG stays while e.log goes, so case counts, and
// qmlc/cache.bin goes although its own ending is .bin.
void TestChecksumList::listedEntries_data()
{
    QTest::addColumn<bool>("skipTextTypes");
    QTest::addColumn<QStringList>("keys");

    // Upper-case sorts before lower-case, "a.bin" before "a/b.bin" ('.' < '/').
    QTest::newRow("skip-text-types") << true
                                     << QStringList{QStringLiteral("B.bin"),           QStringLiteral("LOG.LOG"),
                                                    QStringLiteral("a.bin"),           QStringLiteral("a/b.bin"),
                                                    QStringLiteral("noext"),           QStringLiteral("sub/c.dll"),
                                                    QStringLiteral("sub/deeper/d.dll")};
    // Hidden files, links and the pipe are missing here too: they are left out whatever
    // skipTextTypes says.
    QTest::newRow("everything")
        << false
        << QStringList{
               QStringLiteral("B.bin"),          QStringLiteral("LOG.LOG"),   QStringLiteral("a.bin"),
               QStringLiteral("a.txt"),          QStringLiteral("a/b.bin"),   QStringLiteral("c.json"),
               QStringLiteral("d.xml"),          QStringLiteral("e.log"),     QStringLiteral("f.jsc"),
               QStringLiteral("g.qmlc"),         QStringLiteral("noext"),     QStringLiteral("old.md5"),
               QStringLiteral("qmlc/cache.bin"), QStringLiteral("sub/c.dll"), QStringLiteral("sub/deeper/d.dll"),
               QStringLiteral("sub/notes.txt")};
}

void TestChecksumList::listedEntries()
{
    QFETCH(bool, skipTextTypes);
    QFETCH(QStringList, keys);

    // Each file holds its own name as content, so all digests differ and one stored under the
    // wrong key is noticed.
    for (const char *name : {"a.txt", "B.bin", "a.bin", "a/b.bin", "sub/c.dll", "sub/deeper/d.dll",
                             "sub/notes.txt", "LOG.LOG", "noext", "c.json", "d.xml", "e.log", "f.jsc",
                             "g.qmlc", "old.md5", "qmlc/cache.bin", ".hidden", "sub/.hidden.dll",
                             ".hiddendir/x.bin"})
        writeFile(path(QLatin1String(name)), name);
    // Following linkdir would list the files of sub a second time under linkdir/.
    QVERIFY(QFile::link(path(QStringLiteral("B.bin")), path(QStringLiteral("link.bin"))));
    QVERIFY(QFile::link(path(QStringLiteral("sub")), path(QStringLiteral("linkdir"))));
    // Opening a pipe for reading blocks until a writer comes, so the walk must pass over it by its
    // type, not by trying to read it.
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.bin"))).constData(), 0600), 0);

    // The salt may change the digests but never the choice of entries, so both runs expect the
    // same keys.
    for (const bool salted : {true, false}) {
        const QMap<QString, QByteArray> checksums = directoryChecksums(m_dir->path(), salted, skipTextTypes);
        QCOMPARE(checksums.keys(), keys);
        for (auto it = checksums.cbegin(); it != checksums.cend(); ++it)
            QCOMPARE(it.value(), fileMd5(path(it.key()), salted));
    }
}

void TestChecksumList::digests()
{
    writeFile(path(QStringLiteral("file.bin")), QByteArrayLiteral("hello\n"));

    const QByteArray plain = fileMd5(path(QStringLiteral("file.bin")), false);
    QCOMPARE(plain, md5("hello\n"));
    // An independent second opinion: md5sum prints 32 hex digits before the file name, hence
    // left(32).
    const ov::test::ProcessResult md5sum =
        ov::test::runProgram(QStringLiteral("md5sum"), {path(QStringLiteral("file.bin"))});
    QCOMPARE(md5sum.exitCode, 0);
    QCOMPARE(md5sum.standardOutput.left(32), plain.toHex());

    // Installed lists carry this digest: a changed salt would make every
    // box's files read as damaged.
    const QByteArray salted = fileMd5(path(QStringLiteral("file.bin")), true);
    QCOMPARE(salted.toHex(), QByteArray("c6acf5bd7debb355f95077c0bb927071"));
    // Shows how the salt enters: it is appended to the content and the MD5 taken over both.
    QCOMPARE(md5("hello\noV4s!tQ9#zkM"), salted);

    // An empty file has the MD5 of no bytes, which is not the empty array that stands for an
    // unreadable file.
    writeFile(path(QStringLiteral("empty.bin")), QByteArray());
    QCOMPARE(fileMd5(path(QStringLiteral("empty.bin")), false), md5(QByteArray()));
}

void TestChecksumList::unreadableFileHasEmptyDigest()
{
    writeFile(path(QStringLiteral("locked.dll")), QByteArrayLiteral("x"));
    writeFile(path(QStringLiteral("open.dll")), QByteArrayLiteral("y"));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("locked.dll")), QFileDevice::Permissions()));
    // The unreadable file keeps its line, with nothing before the blank, so the list still shows
    // that the file exists.
    const QByteArray expected = QByteArrayLiteral(" locked.dll\n")
        + fileMd5(path(QStringLiteral("open.dll")), true).toHex() + QByteArrayLiteral(" open.dll\n");

    // The effective user id decides, since file permissions are checked against it.
    if (::geteuid() != 0) {
        QCOMPARE(fileMd5(path(QStringLiteral("locked.dll")), true), QByteArray());
        QVERIFY(writeChecksumFile(QDir(m_dir->path()), QStringLiteral("ov.md5"), true, true));
    } else {
        // Root reads every file: the list is written as another user, who may
        // use the folder but not read the file.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
        // Qt's permission flags use one hex digit each for owner, user, group and other, so 0x4444
        // is read for everybody and 0x7777 above is full access.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("open.dll")), QFileDevice::Permissions(0x4444)));
        const ov::test::ProcessResult written = ov::test::runHelperAsNobody(
            QStringLiteral("checksum_writer"), {QStringLiteral("--once"), m_dir->path()});
        QCOMPARE(written.exitCode, 0);
    }
    QCOMPARE(readFile(path(QStringLiteral("ov.md5"))), expected);
}

void TestChecksumList::missingFolderGivesEmptyMap()
{
    QVERIFY(directoryChecksums(path(QStringLiteral("missing")), true, true).isEmpty());
    QCOMPARE(fileMd5(path(QStringLiteral("missing.bin")), true), QByteArray());
}

void TestChecksumList::fileFormat()
{
    writeFile(path(QStringLiteral("a.txt")), QByteArrayLiteral("text"));
    writeFile(path(QStringLiteral("B.bin")), QByteArrayLiteral("bee"));
    writeFile(path(QStringLiteral("sub/c.dll")), QByteArrayLiteral("sea"));
    writeFile(path(QStringLiteral("sub/with blank.dll")), QByteArrayLiteral("blank"));
    // The name reaches the list as plain UTF-8, where U+00E4 is the two bytes c3 a4. It comes last
    // because it sorts after the "w" of "with blank.dll".
    writeFile(path(QStringLiteral("sub/\u00e4.dll")), "umlaut");

    QVERIFY(writeChecksumFile(QDir(m_dir->path()), QStringLiteral("ov.md5"), true, true));
    // a.txt is left out as a text type. Blanks in names are not escaped: the name is everything
    // after the blank that follows the 32 digits.
    const QByteArray expected = fileMd5(path(QStringLiteral("B.bin")), true).toHex() + QByteArrayLiteral(" B.bin\n")
        + fileMd5(path(QStringLiteral("sub/c.dll")), true).toHex() + QByteArrayLiteral(" sub/c.dll\n")
        + fileMd5(path(QStringLiteral("sub/with blank.dll")), true).toHex() + QByteArrayLiteral(" sub/with blank.dll\n")
        + fileMd5(path(QStringLiteral("sub/\u00e4.dll")), true).toHex() + QByteArrayLiteral(" sub/\xc3\xa4.dll\n");
    QCOMPARE(readFile(path(QStringLiteral("ov.md5"))), expected);
    QVERIFY(QFileInfo(path(QStringLiteral("ov.md5"))).permissions() & QFileDevice::ReadOther);
    // The text ends in a line break, so split() yields a fifth, empty element; mid(0, 4) keeps
    // just the four real lines.
    for (const QByteArray &line : expected.split('\n').mid(0, 4))
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32} ")).match(QString::fromUtf8(line)).hasMatch(),
                 line.constData());
}

void TestChecksumList::emptyFolderGivesEmptyFile()
{
    QVERIFY(writeChecksumFile(QDir(m_dir->path()), QStringLiteral("ov.md5"), true, true));
    // Needed beside the content check, because readFile() gives an empty array for a missing file
    // too.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("ov.md5"))));
    QCOMPARE(readFile(path(QStringLiteral("ov.md5"))), QByteArray());
}

void TestChecksumList::oldListIsListedWithoutSkipping()
{
    writeFile(path(QStringLiteral("a.bin")), QByteArrayLiteral("a"));
    QVERIFY(writeChecksumFile(QDir(m_dir->path()), QStringLiteral("ov.md5"), true, false));
    // Must be taken before the second write replaces the list. The new list has to carry the
    // digest of the old one, which shows that the folder is read before the list is replaced.
    const QByteArray oldDigest = fileMd5(path(QStringLiteral("ov.md5")), true).toHex();

    QVERIFY(writeChecksumFile(QDir(m_dir->path()), QStringLiteral("ov.md5"), true, false));
    QCOMPARE(readFile(path(QStringLiteral("ov.md5"))),
             fileMd5(path(QStringLiteral("a.bin")), true).toHex() + QByteArrayLiteral(" a.bin\n") + oldDigest
                 + QByteArrayLiteral(" ov.md5\n"));
}

void TestChecksumList::missingFolderFailsToWrite()
{
    // Has to be announced before the call. The test also fails when the message does not come.
    QTest::ignoreMessage(QtCriticalMsg, "Could not write checksum file");
    QVERIFY(!writeChecksumFile(QDir(path(QStringLiteral("missing"))), QStringLiteral("ov.md5"), true, true));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing"))));
}

void TestChecksumList::killedWriterLeavesCompleteList()
{
    // Enough files that writing a list takes a moment.
    for (int i = 0; i < 400; ++i)
        writeFile(path(QStringLiteral("d%1/file%2.bin").arg(i % 7).arg(i)), QByteArray::number(i));
    const QDir folder(m_dir->path());
    // The only two complete lists there can be: checksum_writer switches flip.bin between the same
    // "A" and "B", and no other file changes. Any other content found later is therefore a partial
    // list.
    QByteArray lists[2];
    for (int i = 0; i < 2; ++i) {
        writeFile(path(QStringLiteral("flip.bin")), i == 0 ? QByteArrayLiteral("A") : QByteArrayLiteral("B"));
        QVERIFY(writeChecksumFile(folder, QStringLiteral("ov.md5"), true, true));
        lists[i] = readFile(path(QStringLiteral("ov.md5")));
    }
    QVERIFY(lists[0] != lists[1]);

    int caughtWriting = 0;
    for (int round = 0; round < 5; ++round) {
        QProcess writer;
        writer.start(ov::test::helperPath(QStringLiteral("checksum_writer")), {m_dir->path()});
        // Waits for the first "written". That complete list has also cleared what the writer
        // killed in the round before left behind, so a temporary list seen below belongs to this
        // writer.
        QVERIFY(writer.waitForReadyRead(10000));

        // Kill it the moment its temporary list appears, that is in the
        // middle of writing; meanwhile the list in place must stay whole.
        QDeadlineTimer deadline(20000);
        bool writing = false;
        while (!writing && !deadline.hasExpired()) {
            const QByteArray list = readFile(path(QStringLiteral("ov.md5")));
            QVERIFY2(list == lists[0] || list == lists[1], "the list in place was incomplete");
            // The temporary name starts with a dot, so entryList() finds it only with
            // QDir::Hidden.
            writing = !folder.entryList({QStringLiteral(".ov.md5.*")}, QDir::Files | QDir::Hidden).isEmpty();
        }
        caughtWriting += writing;
        // On Unix this is SIGKILL, which the writer cannot catch, so it gets no chance to finish
        // or tidy up.
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));

        const QByteArray list = readFile(path(QStringLiteral("ov.md5")));
        QVERIFY2(list == lists[0] || list == lists[1], "the list left behind is incomplete");
    }
    // One hit in five rounds is enough, as it depends on timing; with none the test would have
    // proved nothing about an interrupted write.
    QVERIFY2(caughtWriting > 0, "never saw the writer in the middle of a list");

    // What the killed writers left behind goes with the next list.
    QVERIFY(writeChecksumFile(folder, QStringLiteral("ov.md5"), true, true));
    QCOMPARE(folder.entryList({QStringLiteral(".ov.md5.*")}, QDir::Files | QDir::Hidden), QStringList());
}

OV_TEST_MAIN(TestChecksumList)
#include "tst_checksumlist.moc"
