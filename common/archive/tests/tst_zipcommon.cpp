/*
 * Checks how a content zip's name decides its kind, its place on disk and its extraction folder,
 * and what extracting or removing leaves behind. initTestCase has to run first, as it builds the
 * fixtures that place copies to the path zipFileDirectory gives. The extraction tests then call
 * unzipContentFile and examine the folder from extractionDirectory, with siblingsOf exposing what
 * was left beside it. They work in the same content folders, so they use different zip names to
 * stay apart.
 */
#include "archive/zipcommon.h"

#include "zipfixtures.h"

#include "base/paths.h"
#include "testsupport/testmain.h"

#include <QFileInfo>
#include <QtTest>

namespace {

// Names are appended to the result without a separator, so the folder has to bring its own final
// "/".
QString dir(const std::string &folder)
{
    return QString::fromStdString(folder);
}

} // namespace

class TestZipCommon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void kinds_data();
    void kinds();
    void extractsIntoItsFolder();
    void newExtractionReplacesOld();
    void failedExtractionLeavesNothingHalfDone_data();
    void failedExtractionLeavesNothingHalfDone();
    void leftoversOfKilledRunsAreRemoved();
    void removesFolder();
    void refusesNames_data();
    void refusesNames();

private:
    // Puts a fixture where the agent would have downloaded the named zip.
    void place(const QString &fixture, const QString &name);
    QStringList siblingsOf(const QString &folder) const;

    QScopedPointer<ZipFixtures> m_zips;
};

void TestZipCommon::initTestCase()
{
    m_zips.reset(new ZipFixtures);
    // QtTest skips the test functions when initTestCase fails, so a missing Python or a failing
    // script ends the run here.
    QVERIFY(m_zips->isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("zipcommon.debug=false\nzip.unzipper.debug=false"));
}

// QVERIFY returns from place alone: a failed copy marks the running test as failed, but the caller
// goes on with its next statement.
void TestZipCommon::place(const QString &fixture, const QString &name)
{
    const QString path = zipcommon::zipFileDirectory(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // QFile::copy does not overwrite, so an earlier zip of this name has to go first. The result
    // is ignored because there may be nothing to remove.
    QFile::remove(path);
    QVERIFY(QFile::copy(m_zips->path(fixture), path));
}

// cleanPath drops the final "/" of an extraction folder; with it, absoluteDir would give
// "/s/x.zip" for "/s/x.zip/" instead of the parent "/s". Hidden entries are listed because the
// name of a partial extraction starts with a dot.
QStringList TestZipCommon::siblingsOf(const QString &folder) const
{
    const QDir parent = QFileInfo(QDir::cleanPath(folder)).absoluteDir();
    return parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestZipCommon::kinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("zipPath");
    QTest::addColumn<QString>("folder");

    const QString media = dir(paths::getMediaBaseDir());
    QTest::newRow("asc-any-case") << QStringLiteral("Logo.ASC.ZIP") << 1 << dir(paths::getArchiveContentDir()) + QStringLiteral("Logo.ASC.ZIP")
                                  << dir(paths::getZipMediaDir()) + QStringLiteral("Logo.ASC.ZIP/");
    QTest::newRow("font-exact-case") << QStringLiteral("logo.font.zip") << 1 << dir(paths::getArchiveContentDir()) + QStringLiteral("logo.font.zip")
                                     << dir(paths::getZipMediaDir()) + QStringLiteral("logo.font.zip/");
    // Unlike .asc.zip, the .font.zip ending is matched with its case: in capitals the name is kind
    // 0, like spot.zip, and both paths change with it.
    QTest::newRow("font-other-case") << QStringLiteral("logo.FONT.ZIP") << 0 << media + QStringLiteral("logo.FONT.ZIP")
                                     << dir(paths::getZipSpotsDir()) + QStringLiteral("logo.FONT.ZIP/");
    // The number between the underscores names the folder, not the zip's own name: this one goes
    // to "1234/". The next row has no number and gets "0/".
    QTest::newRow("xplug-with-id") << "_1234_v.2.XPLUG.zip" << 2
                                   << dir(paths::getPluginContentDir()) + QStringLiteral("_1234_v.2.XPLUG.zip")
                                   << dir(paths::getQmlModulesDir()) + QStringLiteral("1234/");
    QTest::newRow("xplug-without-id") << QStringLiteral("x.XPLUG.zip") << 2 << dir(paths::getPluginContentDir()) + QStringLiteral("x.XPLUG.zip")
                                      << dir(paths::getQmlModulesDir()) + QStringLiteral("0/");
    QTest::newRow("plain") << QStringLiteral("spot.zip") << 0 << media + QStringLiteral("spot.zip") << dir(paths::getZipSpotsDir()) + QStringLiteral("spot.zip/");
}

void TestZipCommon::kinds()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, zipPath);
    QFETCH(QString, folder);

    QCOMPARE(zipcommon::zipType(name), kind);
    QCOMPARE(zipcommon::zipFileDirectory(name), zipPath);
    QCOMPARE(zipcommon::extractionDirectory(name), folder);
}

void TestZipCommon::extractsIntoItsFolder()
{
    place(QStringLiteral("simple.zip"), QStringLiteral("Logo.asc.zip"));
    QVERIFY(zipcommon::unzipContentFile(QStringLiteral("Logo.asc.zip"), false));
    const QString folder = zipcommon::extractionDirectory(QStringLiteral("Logo.asc.zip"));
    QCOMPARE(treeOf(folder), (QStringList{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("d/e"), QStringLiteral("d/e/f.txt"), QStringLiteral("d/g.bin"), QStringLiteral("empty.bin"), QStringLiteral("private.bin"),
                                          QStringLiteral("tool.sh")}));
    // The zip itself lies in another folder, so the one match is the extracted folder; a partial
    // one left beside it would show as a second.
    QCOMPARE(siblingsOf(folder).filter(QStringLiteral("Logo")), QStringList{QStringLiteral("Logo.asc.zip")});
    QVERIFY(!(QFileInfo(folder).permissions() & (QFileDevice::WriteOther | QFileDevice::ReadOther)));

    // Every entry below a "./" folder is there, not only those at the top.
    const QString dotSlash = QStringLiteral("dotslash.zip");
    place(dotSlash, dotSlash);
    QVERIFY(zipcommon::unzipContentFile(dotSlash, false));
    QCOMPARE(treeOf(zipcommon::extractionDirectory(dotSlash)),
             (QStringList{QStringLiteral("b"), QStringLiteral("b/c.txt"), QStringLiteral("b/d"),
                          QStringLiteral("b/d/f.txt"), QStringLiteral("e.txt")}));

    // Links are made inside the content folder, relative, so they survive
    // the move into place.
    place(QStringLiteral("links.zip"), QStringLiteral("links.zip"));
    // QtTest fails the function if an announced message never comes, so the three refusals are
    // part of the check. Unzipper refuses absolute targets, steps through another link and paths
    // that climb out of the folder.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Unzip Error: Refusing the symbolic link .*/absolute'")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Unzip Error: Refusing the symbolic link .*/chain'")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Unzip Error: Refusing the symbolic link .*/escape'")));
    // Refused links do not fail the extraction: the call still returns true, and the link "ok" is
    // made.
    QVERIFY(zipcommon::unzipContentFile(QStringLiteral("links.zip"), false));
    const QString links = zipcommon::extractionDirectory(QStringLiteral("links.zip"));
    QCOMPARE(contentOf(links + QStringLiteral("ok")), QByteArray("target"));
    // symLinkTarget gives an absolute path, worked out from where the link lies now, after the
    // move.
    QCOMPARE(QFileInfo(links + QStringLiteral("ok")).symLinkTarget(), QFileInfo(links + QStringLiteral("d/f.txt")).absoluteFilePath());
}

// The two archives share no entry, so a merge would show: "a", "d" and the rest of simple.zip must
// be gone after the second extraction.
void TestZipCommon::newExtractionReplacesOld()
{
    place(QStringLiteral("simple.zip"), QStringLiteral("swap.zip"));
    QVERIFY(zipcommon::unzipContentFile(QStringLiteral("swap.zip"), false));
    place(QStringLiteral("folders.zip"), QStringLiteral("swap.zip"));
    QVERIFY(zipcommon::unzipContentFile(QStringLiteral("swap.zip"), false));
    const QString folder = zipcommon::extractionDirectory(QStringLiteral("swap.zip"));
    QCOMPARE(treeOf(folder), (QStringList{QStringLiteral("other"), QStringLiteral("top"), QStringLiteral("top/sub")}));
    QCOMPARE(siblingsOf(folder).filter(QStringLiteral("swap")), QStringList{QStringLiteral("swap.zip")});
}

void TestZipCommon::failedExtractionLeavesNothingHalfDone_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("error");

    // A failed copy of an entry ends in this message even when its data do not inflate or do not
    // match their checksum, so it need not mean that the disk refused a write.
    QTest::newRow("damaged-second-file") << "damaged.zip" << "^Unzip Error: IO error while writing to file";
    QTest::newRow("truncated") << "truncated.zip" << "^Unzip Error: could not open zip";
    // Names are checked when the archive is opened, and extract refuses before it writes an entry.
    QTest::newRow("unsafe-name") << "dotdot.zip" << "^Unzip Error: Refusing zip";
}

void TestZipCommon::failedExtractionLeavesNothingHalfDone()
{
    QFETCH(QString, fixture);
    QFETCH(QString, error);
    // The prefix keeps these folders apart from those of other tests: damaged.zip is placed and
    // extracted as half_damaged.zip.
    const QString name = QStringLiteral("half_") + fixture;
    const QString folder = zipcommon::extractionDirectory(name);

    // First no earlier extraction, then over a complete one, which stays.
    for (const bool earlier : {false, true}) {
        if (earlier) {
            place(QStringLiteral("folders.zip"), name);
            QVERIFY(zipcommon::unzipContentFile(name, false));
        }
        place(fixture, name);
        // Unzipper passes on only the first failure of an extraction, so one error and one closing
        // message with the zip's path are expected.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(error));
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Failed to unzip file '") + zipcommon::zipFileDirectory(name) + QStringLiteral("'")));
        QVERIFY(!zipcommon::unzipContentFile(name, false));

        // The zip on disk is now the failing fixture, yet the folder must still hold the tree of
        // folders.zip.
        if (earlier) {
            QCOMPARE(treeOf(folder), (QStringList{QStringLiteral("other"), QStringLiteral("top"), QStringLiteral("top/sub")}));
            QCOMPARE(siblingsOf(folder).filter(name), QStringList{name});
        } else {
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(siblingsOf(folder).filter(name), QStringList());
        }
    }
}

void TestZipCommon::leftoversOfKilledRunsAreRemoved()
{
    const QString folder = zipcommon::extractionDirectory(QStringLiteral("again.zip"));
    // Built like the folder of an interrupted extraction: a dot, the zip's name, ".partial-" and a
    // suffix, beside the final folder. This string has to follow if the extraction code changes
    // that form.
    const QString leftover = QFileInfo(QDir::cleanPath(folder)).absolutePath() + QStringLiteral("/.again.zip.partial-0123");
    // The subfolder keeps the leftover from being empty, so getting rid of it takes a recursive
    // removal.
    QVERIFY(QDir().mkpath(leftover + QStringLiteral("/half")));
    place(QStringLiteral("folders.zip"), QStringLiteral("again.zip"));
    QVERIFY(zipcommon::unzipContentFile(QStringLiteral("again.zip"), false));
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(siblingsOf(folder).filter(QStringLiteral("again")), QStringList{QStringLiteral("again.zip")});
}

void TestZipCommon::removesFolder()
{
    place(QStringLiteral("simple.zip"), QStringLiteral("gone.zip"));
    QVERIFY(zipcommon::unzipContentFile(QStringLiteral("gone.zip"), false));
    QVERIFY(zipcommon::unzipContentFile(QStringLiteral("gone.zip"), true));
    QVERIFY(!QFileInfo::exists(zipcommon::extractionDirectory(QStringLiteral("gone.zip"))));
    // The zip itself stays.
    QVERIFY(QFileInfo::exists(zipcommon::zipFileDirectory(QStringLiteral("gone.zip"))));

    // The warning names the folder without its final "/", hence cleanPath; the announced text has
    // to match exactly.
    const QString never = QDir::cleanPath(zipcommon::extractionDirectory(QStringLiteral("never.zip")));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Directory corresponding to zip file '") + never + QStringLiteral("' does not exist")));
    QVERIFY(!zipcommon::unzipContentFile(QStringLiteral("never.zip"), true));
}

void TestZipCommon::refusesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("dot-dot") << "..";
    // The zip-spot folder itself, with every other spot's content.
    QTest::newRow("dot") << QStringLiteral(".");
    // Two dots are refused even where they are no path component. Entry names inside an archive
    // are judged differently: "a..b/c...d" is accepted there.
    QTest::newRow("dot-dot-inside") << "a..b.zip";
    QTest::newRow("separator") << "sub/x.zip";
    QTest::newRow("backslash") << "sub\\x.zip";
    QTest::newRow("empty") << "";
}

void TestZipCommon::refusesNames()
{
    QFETCH(QString, name);
    // Something a careless removal would take with it.
    const QString spots = dir(paths::getZipSpotsDir());
    QVERIFY(QDir().mkpath(spots + QStringLiteral("keep")));

    // The message matters as much as the result, since false alone could also mean that there is
    // no such zip or folder.
    for (const bool remove : {true, false}) {
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Refusing the content zip name '") + name + QStringLiteral("'")));
        QVERIFY(!zipcommon::unzipContentFile(name, remove));
    }
    QVERIFY(QFileInfo::exists(spots + QStringLiteral("keep")));
}

OV_TEST_MAIN(TestZipCommon)
#include "tst_zipcommon.moc"
