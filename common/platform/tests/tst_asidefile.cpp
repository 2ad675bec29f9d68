/*
 * Writes a mark with asidefile::write() over an empty place, an ordinary file or a symbolic link,
 * and checks what the folder holds afterwards. The data rows name the obstacle, the mode to ask
 * for and the mode to expect; the test plants the obstacle in a fresh temporary folder, writes and
 * compares. A second file beside the mark serves as the link's target and must keep its content.
 */
#include "platform/asidefile.h"

#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Root replaces its marks in folders the group writes; whatever a member put
// in a mark's place, root's content lands in the mark and nowhere else.
class TestAsideFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesWhatIsInPlace_data();
    void replacesWhatIsInPlace();
};

void TestAsideFile::replacesWhatIsInPlace_data()
{
    QTest::addColumn<QString>("put"); // what lies at the mark's name before
    QTest::addColumn<int>("mode"); // the mark's mode after
    QTest::addColumn<int>("given"); // the mode asked for, -1 for none

    QTest::newRow("nothing") << QString() << -1 << -1;
    // The planted file has 0640, which must carry over when no mode is asked for; in the last row
    // the requested 0600 must win over it.
    QTest::newRow("an older mark") << "file" << 0640 << -1;
    // A link passes on no mode, so -1 expects the umask's default: with a umask of 022, 0666
    // becomes 0644.
    QTest::newRow("link to a file elsewhere") << "link" << -1 << -1;
    QTest::newRow("link to nowhere") << "dangling" << -1 << -1;
    QTest::newRow("link to a file elsewhere, a mode asked for") << "link" << 0644 << 0644;
    QTest::newRow("an older mark, a mode asked for") << "file" << 0600 << 0600;
}

void TestAsideFile::replacesWhatIsInPlace()
{
    QFETCH(QString, put);
    QFETCH(int, mode);
    QFETCH(int, given);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mark = dir.filePath(QStringLiteral("mark"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    {
        QFile other(elsewhere);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("other");
    }
    if (put == QLatin1String("file")) {
        QFile old(mark);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // These 24 bytes outlast the 5 written later, so a missing truncation would show as a tail
        // in the final comparison.
        old.write("an older and longer mark");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(mark).constData(), 0640), 0);
    } else if (put == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, mark));
    } else if (put == QLatin1String("dangling")) {
        // The target is never created here; a write that followed the link would bring it into
        // being.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("made")), mark));
    }
    // umask() can be read just by setting it, so the old value is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);

    const std::string name = QFile::encodeName(mark).toStdString();
    QVERIFY(given < 0 ? asidefile::write(name, "12345") : asidefile::write(name, "12345", mode_t(given)));

    struct stat info
    {
    };
    // lstat() looks at the mark itself; stat() would follow a surviving link and report a regular
    // file.
    QCOMPARE(::lstat(QFile::encodeName(mark).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(int(info.st_mode & 07777), mode >= 0 ? mode : int(0666 & ~mask));
    QFile written(mark);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("12345"));
    QFile other(elsewhere);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("other"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("made"))));
    // Nothing left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("elsewhere"), QStringLiteral("mark")}));
}

OV_TEST_MAIN(TestAsideFile)
#include "tst_asidefile.moc"
