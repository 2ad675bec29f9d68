/*
 * Checks how a name from a playlist becomes a path inside a base folder, and which names are
 * refused. initTestCase() builds a real tree of files and symbolic links, and the later tests ask
 * ContentPath about it, both by itself and within a PlaylistReadScope, where opened folders are
 * kept for the length of the scope. The answers must be the same either way, and the scope must
 * give back its descriptors when it ends.
 */
#include "base/paths.h"
#include "playlist/contentpath.h"
#include "playlist/playlistreadscope.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>

using ov::psdata::ContentPath;

class TestContentPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void names_data();
    void names();
    void foldersOfOneReadAreKeptApart();
    void readClosesTheFoldersItOpened();

private:
    // Ends with a separator, since names are appended to it directly. names_data() needs it too,
    // which works because Qt Test runs initTestCase() first.
    QString m_base;
};

void TestContentPath::initTestCase()
{
    m_base = QString::fromStdString(paths::getMediaBaseDir());
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("sub")));
    for (const QString &name : {QStringLiteral("logo.png"), QStringLiteral("sub/a.png"), QStringLiteral("..dots.png")}) {
        QFile file(m_base + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A file beside the media folder that a name must not reach.
    QFile outside(m_base + QStringLiteral("../secret.txt"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    // QFile::link takes the target first and does not replace an existing link, so the tree must
    // be fresh. The target need not exist, which the dangling link relies on.
    QVERIFY(QFile::link(QStringLiteral("/etc"), m_base + QStringLiteral("escape")));
    QVERIFY(QFile::link(m_base + QStringLiteral("../secret.txt"), m_base + QStringLiteral("secret-link")));
    QVERIFY(QFile::link(m_base + QStringLiteral("logo.png"), m_base + QStringLiteral("inside-link")));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), m_base + QStringLiteral("dangling")));
}

void TestContentPath::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<bool>("exists");

    QTest::newRow("plain-file") << "logo.png" << true << true;
    QTest::newRow("in-subfolder") << "sub/a.png" << true << true;
    QTest::newRow("folder") << "sub" << true << true;
    QTest::newRow("dot-component") << "./sub/a.png" << true << true;
    QTest::newRow("dots-in-a-name") << "..dots.png" << true << true;
    // Resolving does not ask for the file: a missing one still gets its path, and exists() is what
    // says no.
    QTest::newRow("missing-file") << "gone.png" << true << false;
    QTest::newRow("link-inside") << "inside-link" << true << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("parent-escape") << "../../etc/passwd" << false << false;
    QTest::newRow("parent-to-sibling") << "../secret.txt" << false << false;
    // Would end at logo.png inside the folder, yet is refused: a '..' component is enough,
    // wherever it leads.
    QTest::newRow("parent-inside") << "sub/../logo.png" << false << false;
    QTest::newRow("trailing-parent") << "sub/.." << false << false;
    QTest::newRow("absolute") << "/etc/passwd" << false << false;
    QTest::newRow("absolute-into-media") << m_base + QStringLiteral("logo.png") << false << false;
    // Nothing in the name itself points outside; the way out shows when the link to /etc is
    // followed.
    QTest::newRow("folder-link-out") << "escape/passwd" << false << false;
    QTest::newRow("file-link-out") << "secret-link" << false << false;
    QTest::newRow("dangling-link") << "dangling" << false << false;
}

void TestContentPath::names()
{
    QFETCH(QString, name);
    QFETCH(bool, resolves);
    QFETCH(bool, exists);

    const QString resolved = ContentPath::resolve(paths::getMediaBaseDir(), name);
    QCOMPARE(!resolved.isEmpty(), resolves);
    if (resolves)
        QCOMPARE(resolved, m_base + name);
    QCOMPARE(ContentPath::exists(paths::getMediaBaseDir(), name), exists);
    // A folder given without its separator joins the same way.
    QCOMPARE(ContentPath::exists(m_base.chopped(1), name), exists);
    // Within a playlist read, where the folders are opened once, likewise.
    const ov::psdata::PlaylistReadScope scope;
    QCOMPARE(ContentPath::resolve(paths::getMediaBaseDir(), name), resolved);
    QCOMPARE(ContentPath::exists(paths::getMediaBaseDir(), name), exists);
    QCOMPARE(ContentPath::exists(m_base.chopped(1), name), exists);
}

// One read looks into several folders (media, zip media, spot content), each
// opened once: a name is judged in the folder it was given with.
void TestContentPath::foldersOfOneReadAreKeptApart()
{
    const ov::psdata::PlaylistReadScope scope;
    const QString sub = m_base + QStringLiteral("sub/");
    QVERIFY(ContentPath::exists(m_base, QStringLiteral("logo.png")));
    QVERIFY(ContentPath::exists(sub, QStringLiteral("a.png")));
    QVERIFY(!ContentPath::exists(sub, QStringLiteral("logo.png")));
    // Back to the first folder after the second: the answer must not come from whichever folder
    // was used last.
    QVERIFY(!ContentPath::exists(m_base, QStringLiteral("a.png")));
}

// A box reads playlists for weeks: what a read opens ends with it.
void TestContentPath::readClosesTheFoldersItOpened()
{
    const auto descriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = descriptors();
    // Without /proc both lists would be empty, and the final comparison would pass having checked
    // nothing.
    QVERIFY(!before.isEmpty());
    {
        const ov::psdata::PlaylistReadScope scope;
        QVERIFY(ContentPath::exists(paths::getMediaBaseDir(), QStringLiteral("logo.png")));
        QVERIFY(ContentPath::exists(m_base.chopped(1), QStringLiteral("sub/a.png")));
        // A folder that cannot be opened belongs in the check, since the failed attempt must leave
        // no descriptor behind either.
        QVERIFY(!ContentPath::exists(m_base + QStringLiteral("gone/"), QStringLiteral("a.png")));
    }
    QCOMPARE(descriptors(), before);
}

OV_TEST_MAIN(TestContentPath)
#include "tst_contentpath.moc"
