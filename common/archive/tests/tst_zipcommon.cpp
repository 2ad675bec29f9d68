#include "archive/zipcommon.h"

#include "zipfixtures.h"

#include "base/paths.h"
#include "testsupport/testmain.h"

#include <QFileInfo>
#include <QtTest>

namespace {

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
    QVERIFY(m_zips->isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("zipcommon.debug=false\nzip.unzipper.debug=false"));
}

void TestZipCommon::place(const QString &fixture, const QString &name)
{
    const QString path = zipcommon::zipFileDirectory(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    QVERIFY(QFile::copy(m_zips->path(fixture), path));
}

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
    QTest::newRow("asc-any-case") << "Logo.ASC.ZIP" << 1 << dir(paths::getArchiveContentDir()) + "Logo.ASC.ZIP"
                                  << dir(paths::getZipMediaDir()) + "Logo.ASC.ZIP/";
    QTest::newRow("font-exact-case") << "logo.font.zip" << 1 << dir(paths::getArchiveContentDir()) + "logo.font.zip"
                                     << dir(paths::getZipMediaDir()) + "logo.font.zip/";
    QTest::newRow("font-other-case") << "logo.FONT.ZIP" << 0 << media + "logo.FONT.ZIP"
                                     << dir(paths::getZipSpotsDir()) + "logo.FONT.ZIP/";
    QTest::newRow("xplug-with-id") << "_1234_v.2.XPLUG.zip" << 2
                                   << dir(paths::getPluginContentDir()) + "_1234_v.2.XPLUG.zip"
                                   << dir(paths::getQmlModulesDir()) + "1234/";
    QTest::newRow("xplug-without-id") << "x.XPLUG.zip" << 2 << dir(paths::getPluginContentDir()) + "x.XPLUG.zip"
                                      << dir(paths::getQmlModulesDir()) + "0/";
    QTest::newRow("plain") << "spot.zip" << 0 << media + "spot.zip" << dir(paths::getZipSpotsDir()) + "spot.zip/";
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
    place("simple.zip", "Logo.asc.zip");
    QVERIFY(zipcommon::unzipContentFile("Logo.asc.zip", false));
    const QString folder = zipcommon::extractionDirectory("Logo.asc.zip");
    QCOMPARE(treeOf(folder), (QStringList{"a", "d", "d/e", "d/e/f.txt", "d/g.bin", "empty.bin", "private.bin",
                                          "tool.sh"}));
    QCOMPARE(siblingsOf(folder).filter("Logo"), QStringList{"Logo.asc.zip"});

    // Links are made inside the content folder, relative, so they survive
    // the move into place.
    place("links.zip", "links.zip");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unzip Error: Refusing the symbolic link .*/absolute'"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unzip Error: Refusing the symbolic link .*/chain'"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unzip Error: Refusing the symbolic link .*/escape'"));
    QVERIFY(zipcommon::unzipContentFile("links.zip", false));
    const QString links = zipcommon::extractionDirectory("links.zip");
    QCOMPARE(contentOf(links + "ok"), QByteArray("target"));
    QCOMPARE(QFileInfo(links + "ok").symLinkTarget(), QFileInfo(links + "d/f.txt").absoluteFilePath());
}

void TestZipCommon::newExtractionReplacesOld()
{
    place("simple.zip", "swap.zip");
    QVERIFY(zipcommon::unzipContentFile("swap.zip", false));
    place("folders.zip", "swap.zip");
    QVERIFY(zipcommon::unzipContentFile("swap.zip", false));
    const QString folder = zipcommon::extractionDirectory("swap.zip");
    QCOMPARE(treeOf(folder), (QStringList{"other", "top", "top/sub"}));
    QCOMPARE(siblingsOf(folder).filter("swap"), QStringList{"swap.zip"});
}

void TestZipCommon::failedExtractionLeavesNothingHalfDone_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("error");

    QTest::newRow("damaged-second-file") << "damaged.zip" << "^Unzip Error: IO error while writing to file";
    QTest::newRow("truncated") << "truncated.zip" << "^Unzip Error: could not open zip";
    QTest::newRow("unsafe-name") << "dotdot.zip" << "^Unzip Error: Refusing zip";
}

void TestZipCommon::failedExtractionLeavesNothingHalfDone()
{
    QFETCH(QString, fixture);
    QFETCH(QString, error);
    const QString name = "half_" + fixture;
    const QString folder = zipcommon::extractionDirectory(name);

    // First no earlier extraction, then over a complete one, which stays.
    for (const bool earlier : {false, true}) {
        if (earlier) {
            place("folders.zip", name);
            QVERIFY(zipcommon::unzipContentFile(name, false));
        }
        place(fixture, name);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(error));
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Failed to unzip file '" + zipcommon::zipFileDirectory(name) + "'"));
        QVERIFY(!zipcommon::unzipContentFile(name, false));

        if (earlier) {
            QCOMPARE(treeOf(folder), (QStringList{"other", "top", "top/sub"}));
            QCOMPARE(siblingsOf(folder).filter(name), QStringList{name});
        } else {
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(siblingsOf(folder).filter(name), QStringList());
        }
    }
}

void TestZipCommon::leftoversOfKilledRunsAreRemoved()
{
    const QString folder = zipcommon::extractionDirectory("again.zip");
    const QString leftover = QFileInfo(QDir::cleanPath(folder)).absolutePath() + "/.again.zip.partial-0123";
    QVERIFY(QDir().mkpath(leftover + "/half"));
    place("folders.zip", "again.zip");
    QVERIFY(zipcommon::unzipContentFile("again.zip", false));
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(siblingsOf(folder).filter("again"), QStringList{"again.zip"});
}

void TestZipCommon::removesFolder()
{
    place("simple.zip", "gone.zip");
    QVERIFY(zipcommon::unzipContentFile("gone.zip", false));
    QVERIFY(zipcommon::unzipContentFile("gone.zip", true));
    QVERIFY(!QFileInfo::exists(zipcommon::extractionDirectory("gone.zip")));
    // The zip itself stays.
    QVERIFY(QFileInfo::exists(zipcommon::zipFileDirectory("gone.zip")));

    const QString never = QDir::cleanPath(zipcommon::extractionDirectory("never.zip"));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("Directory corresponding to zip file '" + never + "' does not exist"));
    QVERIFY(!zipcommon::unzipContentFile("never.zip", true));
}

void TestZipCommon::refusesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("dot-dot") << "..";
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
    QVERIFY(QDir().mkpath(spots + "keep"));

    for (const bool remove : {true, false}) {
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Refusing the content zip name '" + name + "'"));
        QVERIFY(!zipcommon::unzipContentFile(name, remove));
    }
    QVERIFY(QFileInfo::exists(spots + "keep"));
}

OV_TEST_MAIN(TestZipCommon)
#include "tst_zipcommon.moc"
