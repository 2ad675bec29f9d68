/*
 * Checks the file helpers against a real temporary folder tree: what a link resolves to, switching
 * a folder link while another thread reads it, listing and creating folders, and telling
 * executables and links by name or mode. Qt Test calls init() before each test and each data row,
 * so every run starts from the same fresh tree and may change it freely. Functions ending in _data
 * supply the rows for the test of the same name.
 */
#include "base/fileutil.h"

#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>

class TestFileUtil : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void resolveLinkTarget_data();
    void resolveLinkTarget();
    void setDirectoryLink();
    void setDirectoryLinkMissingTarget();
    void setDirectoryLinkNeverMissingWhileSwitching();
    void setDirectoryLinkFromRelativeBaseResolves();
    void listDirectories();
    void createDirectories();
    void isExecutableName_data();
    void isExecutableName();
    void isSymlinkMode_data();
    void isSymlinkMode();

private:
    std::string path(const char *relative) const
    {
        return (m_dir->path() + QLatin1Char('/') + QLatin1String(relative)).toStdString();
    }
    // Replacing it in init() deletes the previous tree from disk.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A failed check in init() makes Qt Test skip the test that would follow, so tests may rely on the
// whole tree.
void TestFileUtil::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir d(m_dir->path());
    QVERIFY(d.mkpath(QStringLiteral("versions/2.1.0")));
    QFile file(d.filePath(QStringLiteral("versions/file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // QFile::link takes the target first and the link's name second.
    QVERIFY(QFile::link(d.filePath(QStringLiteral("versions/2.1.0")), d.filePath(QStringLiteral("to-folder"))));
    QVERIFY(QFile::link(d.filePath(QStringLiteral("versions/file.txt")), d.filePath(QStringLiteral("to-file"))));
    // The target is never created; making the link succeeds all the same.
    QVERIFY(QFile::link(d.filePath(QStringLiteral("versions/gone")), d.filePath(QStringLiteral("dangling"))));
}

void TestFileUtil::resolveLinkTarget_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // The codes, as the rows show them: 0 a link to a folder, 1 a link to something else, 2
    // present but no link, 3 missing or a link to nothing.
    QTest::newRow("missing") << "nothing-here" << 3 << "";
    QTest::newRow("plain-folder") << "versions" << 2 << "";
    QTest::newRow("link-to-folder") << "to-folder" << 0 << "2.1.0";
    QTest::newRow("link-to-file") << "to-file" << 1 << "";
    QTest::newRow("dangling-link") << "dangling" << 3 << "";
}

void TestFileUtil::resolveLinkTarget()
{
    QFETCH(QString, entry);
    QFETCH(int, code);
    QFETCH(QString, name);
    // A marker value: the output may be written only when the code is 0.
    std::string target = "untouched";
    QCOMPARE(fileutil::resolveLinkTarget(path(entry.toLatin1().constData()), {}, target), code);
    QCOMPARE(QString::fromStdString(target), code == 0 ? name : QStringLiteral("untouched"));
}

void TestFileUtil::setDirectoryLink()
{
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/versions/2.2.0")));
    const std::string link = path("versions/current");
    std::string name = "2.1.0";
    QCOMPARE(fileutil::setDirectoryLink(link, name, path("versions")), 0);
    QCOMPARE(QString::fromStdString(name), QStringLiteral("2.1.0"));
    name = "2.2.0";
    QCOMPARE(fileutil::setDirectoryLink(link, name, path("versions")), 0);
    QCOMPARE(QString::fromStdString(fileutil::getLinkTargetName(link)), QStringLiteral("2.2.0"));
    // No temporary links are left beside it.
    QCOMPARE(QDir(m_dir->path() + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 4);
}

void TestFileUtil::setDirectoryLinkMissingTarget()
{
    const std::string link = path("versions/current");
    std::string name = "2.1.0";
    QCOMPARE(fileutil::setDirectoryLink(link, name, path("versions")), 0);
    name = "9.9.9";
    // A missing target gives 1 and must leave the old link in place.
    QCOMPARE(fileutil::setDirectoryLink(link, name, path("versions")), 1);
    QCOMPARE(QString::fromStdString(fileutil::getLinkTargetName(link)), QStringLiteral("2.1.0"));
}

void TestFileUtil::setDirectoryLinkNeverMissingWhileSwitching()
{
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/versions/2.2.0")));
    const std::string base = path("versions");
    const std::string link = path("versions/current");
    std::string first = "2.1.0";
    // The link has to exist before the reader starts, or its first look could count as a miss.
    QCOMPARE(fileutil::setDirectoryLink(link, first, base), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::string name;
            // Any code but 0 counts, be it a missing link or one that leads to no folder.
            if (fileutil::resolveLinkTarget(link, base, name) != 0)
                ++misses;
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Round 0 picks 2.2.0 while the link still names 2.1.0, so each of the 2000 calls really
        // changes the target.
        std::string name = (i % 2) ? "2.1.0" : "2.2.0";
        QCOMPARE(fileutil::setDirectoryLink(link, name, base), 0);
    }
    stop = true;
    reader.join();
    // Without a single read, zero misses would prove nothing.
    QVERIFY(reads > 0);
    QCOMPARE(misses.load(), 0);
}

void TestFileUtil::setDirectoryLinkFromRelativeBaseResolves()
{
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/versions/2.2.0")));
    const std::string link = path("versions/current");
    std::string name = "2.1.0";
    QCOMPARE(fileutil::setDirectoryLink(link, name, path("versions")), 0);

    // The base as seen from the working folder; the link lies elsewhere.
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    name = "2.2.0";
    // A link resolves from the folder it lies in. Storing the text "versions/2.2.0" unchanged in
    // versions/current would lead to versions/versions/2.2.0, which does not exist.
    const int result = fileutil::setDirectoryLink(link, name, "versions");
    // Restored before the results are compared, because a failing check returns at once and would
    // leave later tests in the temporary folder.
    QVERIFY(QDir::setCurrent(working));

    QCOMPARE(result, 0);
    QCOMPARE(QString::fromStdString(name), QStringLiteral("2.2.0"));
    std::string resolved;
    QCOMPARE(fileutil::resolveLinkTarget(link, {}, resolved), 0);
    QCOMPARE(QString::fromStdString(resolved), QStringLiteral("2.2.0"));
}

void TestFileUtil::listDirectories()
{
    QDir d(m_dir->path());
    QVERIFY(d.mkpath(QStringLiteral("list/1.0")));
    QVERIFY(d.mkpath(QStringLiteral("list/.git")));
    QVERIFY(d.mkpath(QStringLiteral("list/.hidden")));
    QFile file(d.filePath(QStringLiteral("list/readme")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(d.filePath(QStringLiteral("list/1.0")), d.filePath(QStringLiteral("list/current"))));
    const auto names = fileutil::listDirectories(path("list"));
    // Of the five entries only 1.0 counts: names with a leading dot, the file and the link to a
    // folder are left out.
    QCOMPARE(names.size(), size_t(1));
    QCOMPARE(QString::fromStdString(names.front()), QStringLiteral("1.0"));
    QVERIFY(fileutil::listDirectories(path("no-such-folder")).empty());
}

void TestFileUtil::createDirectories()
{
    QVERIFY(fileutil::createDirectories(path("a/b/c")));
    QVERIFY(fileutil::isDirectory(path("a/b/c")));
    // False also when the folder is already there, so it does not mean that the folder is missing.
    QVERIFY(!fileutil::createDirectories(path("a/b/c")));
    QVERIFY(!fileutil::createDirectories(path("versions/file.txt/sub")));
    // isDirectory follows links.
    QVERIFY(fileutil::isDirectory(path("to-folder")));
    QVERIFY(!fileutil::isDirectory(path("to-file")));
}

void TestFileUtil::isExecutableName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("expected");
    QTest::newRow("executable-file") << "ovPlayer" << 0755 << true;
    // 0610 gives the owner no execute bit; the group's is enough.
    QTest::newRow("group-exec-only") << "tool" << 0610 << true;
    QTest::newRow("plain-file") << "notes" << 0644 << false;
    // Mode -1 makes no file, so the name alone decides. The suffix counts in either case, but
    // needs something before it, as the last row shows.
    QTest::newRow("script-name") << "install.SH" << -1 << true;
    QTest::newRow("windows-exe") << "Player.EXE" << -1 << false;
    QTest::newRow("one-letter") << "x" << -1 << false;
    QTest::newRow("only-suffix") << ".sh" << -1 << false;
}

void TestFileUtil::isExecutableName()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(bool, expected);
    std::string file = name.toStdString();
    if (mode >= 0) {
        file = path(name.toLatin1().constData());
        QFile f(QString::fromStdString(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Opening a file for writing sets no execute bits, hence the separate chmod.
        QCOMPARE(::chmod(file.c_str(), mode_t(mode)), 0);
    }
    QCOMPARE(fileutil::isExecutableName(file), expected);
}

void TestFileUtil::isSymlinkMode_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("expected");
    QTest::newRow("symlink") << uint(0120777) << true;
    QTest::newRow("regular") << uint(0100644) << false;
    QTest::newRow("directory") << uint(040755) << false;
    // 0140000 contains all bits of 0120000, so testing for those bits alone would take a socket
    // for a link; the whole type field must be compared.
    QTest::newRow("socket-shares-bits") << uint(0140755) << false;
}

void TestFileUtil::isSymlinkMode()
{
    QFETCH(uint, mode);
    QFETCH(bool, expected);
    QCOMPARE(fileutil::isSymlinkMode(mode), expected);
}

OV_TEST_MAIN(TestFileUtil)
#include "tst_fileutil.moc"
