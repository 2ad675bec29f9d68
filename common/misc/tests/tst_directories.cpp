/*
 * Tests the start-up check of the standard folders, the emptying of a folder and the mirroring of
 * a package. The check can end its process, so it runs in the helper directories_child, and the
 * tests judge the exit code, the output and the folders left on disk. The other tests call the
 * functions directly, each in a QTemporaryDir of its own. cleanup() runs after each test and data
 * row, so the folders made by one are not found by the next.
 */
#include "misc/directories.h"

#include "base/paths.h"
#include "testsupport/boxroot.h"
#include "testsupport/filemodes.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ov::test::modeOf;

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Creates the parent folders first and replaces the content of an existing file. A failed open is
// recorded as a failure, but QVERIFY returns only from this helper, so the calling test runs on.
void writeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestDirectories : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void createsEveryFolderInItsMode_data();
    void createsEveryFolderInItsMode();
    void fileInPlaceOfFolderStopsFirst();
    void cleanDirectoryRemovesEverything();
    void mirrorCopiesFilesAndRelativeLinks();
    void mirrorRefusesLinkLeavingPackage();
    void mirrorWithoutOverwriteFailsOnExistingFile();
};

void TestDirectories::cleanup()
{
    QDir(ov::test::boxRoot().prefix() + QStringLiteral("/opt")).removeRecursively();
}

void TestDirectories::createsEveryFolderInItsMode_data()
{
    QTest::addColumn<bool>("leftOpen");
    QTest::newRow("new folders") << false;
    // The folders exist beforehand with the sticky bit missing, so this row shows that the check
    // corrects existing folders and not just new ones.
    QTest::newRow("folders an earlier version left without the sticky bit") << true;
}

void TestDirectories::createsEveryFolderInItsMode()
{
    QFETCH(bool, leftOpen);
    // Group-writable with setgid for the tools, never world-writable, and
    // sticky, so that nobody moves away what is not theirs; the screen
    // controller's command files written by their owner alone.
    const QPair<QString, mode_t> folders[] = {
        {q(paths::getDataDir()), 03770},         {q(paths::getMediaDir()), 03770},
        {q(paths::getUdcDir()), 03770},          {q(paths::getLogDir("ovTest")), 03770},
        {q(paths::getDatabaseDir()), 03770},     {q(paths::getAddonConfigsDir()), 03770},
        {q(paths::getTmpDir()), 03770},          {q(paths::getUpdatesDir()), 03770},
        {q(paths::getScreenConfigsDir()), 02755}};
    if (leftOpen) {
        for (const auto &folder : folders) {
            QVERIFY(QDir().mkpath(folder.first));
            // Sets the mode explicitly because mkpath is subject to the umask. Clearing the sticky
            // bit turns 03770 into 02770; 02755 does not have it and stays as it is.
            QCOMPARE(::chmod(QFile::encodeName(folder.first).constData(), folder.second & ~mode_t(S_ISVTX)), 0);
        }
    }
    const auto result = ov::test::runProgram(ov::test::helperPath(QStringLiteral("directories_child")));
    QCOMPARE(result.exitCode, 0);
    // The helper prints this after the check has returned, so it proves that the process was not
    // ended on the way.
    QCOMPARE(result.standardOutput, QByteArray("done"));
    for (const auto &folder : folders) {
        QVERIFY2(QFileInfo(folder.first).isDir(), qPrintable(folder.first));
        QCOMPARE(modeOf(folder.first), folder.second);
    }
}

// Puts a plain file where the cache folder belongs and expects the check to end there with exit
// code 1 and a message naming the path.
void TestDirectories::fileInPlaceOfFolderStopsFirst()
{
    // cleanPath drops a trailing slash, with which the path could not be opened as a file. The
    // expected message below uses the path as getCacheDir() returns it.
    const QString cache = QDir::cleanPath(q(paths::getCacheDir()));
    writeFile(cache);
    const auto result = ov::test::runProgram(ov::test::helperPath(QStringLiteral("directories_child")));
    QCOMPARE(result.exitCode, 1);
    // Qt's own handler prints the debug line before it; the message ends the output.
    QVERIFY2(result.standardError.endsWith(
                 QStringLiteral("Cannot create directory '%1'. There is a file with this name.")
                     .arg(q(paths::getCacheDir())).toUtf8()),
             result.standardError.constData());
    QVERIFY(QFileInfo(q(paths::getDataDir())).isDir());
    // The media base folder would be created after the cache folder, so its absence shows that
    // nothing further was done after the failure.
    QVERIFY(!QFileInfo::exists(q(paths::getMediaBaseDir())));
}

void TestDirectories::cleanDirectoryRemovesEverything()
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")));
    writeFile(dir.filePath(QStringLiteral(".hidden")));
    writeFile(dir.filePath(QStringLiteral("sub/deep/b.txt")));
    QVERIFY(cleanDirectory(QDir(dir.path())));
    // Hidden has to be asked for: without it, a leftover .hidden would not count and the folder
    // would pass as empty.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

void TestDirectories::mirrorCopiesFilesAndRelativeLinks()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("package"));
    writeFile(source + QStringLiteral("/file.txt"), "content");
    writeFile(source + QStringLiteral("/lib/libx.so.1"), "lib");
    // QFile::link stores the path as given, so both links in the package are absolute and the
    // mirror has to rewrite them.
    QVERIFY(QFile::link(source + QStringLiteral("/file.txt"), source + QStringLiteral("/alias.txt")));
    QVERIFY(QFile::link(source + QStringLiteral("/lib/libx.so.1"), source + QStringLiteral("/lib/libx.so")));
    const QString target = dir.filePath(QStringLiteral("installed"));
    QVERIFY(mirrorDirectoryAsLinks(source, target, false));
    QCOMPARE(QFileInfo(target + QStringLiteral("/alias.txt")).isSymLink(), true);
    // symLinkTarget always returns an absolute path. It proves that the link leads into the copy
    // and not back to the source, but not how the link is stored.
    QCOMPARE(QFile::symLinkTarget(target + QStringLiteral("/alias.txt")), target + QStringLiteral("/file.txt"));
    QCOMPARE(QString::fromLocal8Bit(QFile::encodeName(QFileInfo(target + QStringLiteral("/lib/libx.so")).symLinkTarget())),
             target + QStringLiteral("/lib/libx.so.1"));
    char buffer[256] = {};
    // readlink returns the stored text, which must be the relative "file.txt". It adds no
    // terminating zero; the zeroed buffer with one byte held back supplies it.
    QVERIFY(::readlink(QFile::encodeName(target + QStringLiteral("/alias.txt")).constData(), buffer, sizeof buffer - 1) > 0);
    QCOMPARE(QByteArray(buffer), QByteArray("file.txt"));
    QFile copied(target + QStringLiteral("/file.txt"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("content"));
}

// The package holds a link to an existing file beside it, so the refusal is due to where the link
// leads and not to a missing target.
void TestDirectories::mirrorRefusesLinkLeavingPackage()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("package"));
    writeFile(source + QStringLiteral("/file.txt"));
    writeFile(dir.filePath(QStringLiteral("outside.txt")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.txt")), source + QStringLiteral("/escape")));
    // An expected message that does not appear fails the test, so this also checks that the
    // warning is given.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing symlink .*escape")));
    QVERIFY(!mirrorDirectoryAsLinks(source, dir.filePath(QStringLiteral("installed")), false));
    // isSymLink looks at the link itself, so a link that leads nowhere would be noticed too.
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("installed/escape"))).isSymLink());
}

void TestDirectories::mirrorWithoutOverwriteFailsOnExistingFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("package"));
    writeFile(source + QStringLiteral("/file.txt"), "new");
    writeFile(dir.filePath(QStringLiteral("installed/file.txt")), "old");
    // The same source and target fail without overwrite and succeed with it, so the existing file
    // alone makes the difference.
    QVERIFY(!mirrorDirectoryAsLinks(source, dir.filePath(QStringLiteral("installed")), false));
    QVERIFY(mirrorDirectoryAsLinks(source, dir.filePath(QStringLiteral("installed")), true));
    QFile file(dir.filePath(QStringLiteral("installed/file.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both texts are three bytes long, so the size could not tell them apart; the content has to
    // be compared.
    QCOMPARE(file.readAll(), QByteArray("new"));
}

OV_TEST_MAIN(TestDirectories)
#include "tst_directories.moc"
