/*
 * Tests StatsWriter against a real database and real media folders. One half covers the cleanup
 * table, which pairs file names with the day of last use; the other covers player data, tool
 * versions and the system information cache. QtTest calls init() before each test function and
 * again before each data row, so a test starts with recreated folders and may not rely on rows of
 * an earlier one. Results are mostly compared as text, one string per row with the columns joined
 * by "|", for example "media/x.jpg|2026-01-02".
 */
#include "localdb/statswriter.h"
#include "statsfixture.h"

#include "base/paths.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace statsfixture;

namespace {

// Year first with fixed widths, so days compare correctly as text; the literal dates in the INSERT
// statements below use the same form.
const QString s_day = QStringLiteral("yyyy-MM-dd");

QString q(const std::string &path)
{
    return QString::fromStdString(path);
}

// Creates an empty file together with missing parent folders, such as "sub" for "sub/u.png". A
// failing QVERIFY leaves only this helper: the calling test is marked as failed but runs on.
void createFile(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QString daysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(s_day);
}

QStringList cleanupRows()
{
    QStringList list = rows(run(QStringLiteral("SELECT filename, lastUse FROM cleanup")));
    // The query has no ORDER BY, so the order is fixed here; expected lists with several rows must
    // be sorted the same way.
    list.sort();
    return list;
}

// Sets a row's stored time as if it had been written that many hours ago.
void ageCacheRow(const QString &table, const QString &name, int hours)
{
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime then = now.addSecs(-hours * 3600);
    // Turns local time into time with a fixed offset, keeping the clock reading. Without it,
    // toString() would leave the offset out; with it the text ends in something like "+02:00", or
    // "Z" for offset zero, the form systemInformationCacheAge() requires of stored stamps.
    then.setOffsetFromUtc(then.offsetFromUtc());
    // SQL placeholders can stand for values but not for a table name, hence arg() for the table.
    run(QStringLiteral("UPDATE %1 SET lastmodified = ? WHERE name = ?").arg(table),
        {then.toString(Qt::ISODateWithMs), name});
}

} // namespace

class TestStatsWriterCleanup : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void syncMatchesTableToDisk();
    void syncStopsAtMissingFolder_data();
    void syncStopsAtMissingFolder();
    void touchFile_data();
    void touchFile();
    void unusedFilesAfterAge_data();
    void unusedFilesAfterAge();

    void playerInfoIsReplaced();
    void toolInfos();
    void systemInformationCacheAge_data();
    void systemInformationCacheAge();
    void systemInformationOfUnknownCategory();
    void systemInformationWriteIsAllOrNothing();
};

void TestStatsWriterCleanup::init()
{
    QDir(q(paths::getMediaBaseDir())).removeRecursively();
    // Recreated each time because syncStopsAtMissingFolder() deletes one of them. Tests append
    // file names directly to these paths, so the paths have to end in a slash.
    for (const std::string &dir : {paths::getMediaBaseDir(), paths::getMediaDir(), paths::getUdcDir()})
        QVERIFY(QDir().mkpath(q(dir)));
    clearAll();
}

// Covers the cases of a sync in one run: a file with a row keeps its date, a file without one gets
// today's, a row without a file goes, and entries that are not regular files are passed over.
void TestStatsWriterCleanup::syncMatchesTableToDisk()
{
    createFile(q(paths::getMediaBaseDir()) + QStringLiteral("plugin.zip"));
    createFile(q(paths::getMediaDir()) + QStringLiteral("x.jpg"));
    createFile(q(paths::getMediaDir()) + QStringLiteral("kept.mp4"));
    createFile(q(paths::getUdcDir()) + QStringLiteral("sub/u.png"));
    // A date in the past shows that the sync leaves an existing row's date alone instead of
    // renewing it.
    run(QStringLiteral("INSERT INTO cleanup (filename, lastUse) VALUES ('media/kept.mp4', '2026-01-02')"));
    run(QStringLiteral("INSERT INTO cleanup (filename, lastUse) VALUES ('media/gone.jpg', '2026-01-01')"));
    // No files: a broken link and a pipe in each folder.
    for (const std::string &dir : {paths::getMediaBaseDir(), paths::getMediaDir(), paths::getUdcDir()}) {
        // The link's target is never created. QDir counts broken links and pipes as system
        // entries, so a folder walk that asks for those too would add unwanted rows here.
        QVERIFY(QFile::link(q(dir) + QStringLiteral("nowhere"), q(dir) + QStringLiteral("broken-link")));
        QCOMPARE(::mkfifo((dir + "pipe").c_str(), 0600), 0);
    }

    StatsWriter::instance()->syncCleanupTable();

    const QString today = QDate::currentDate().toString(s_day);
    // A file of the user-defined-content folder is named by its walk path.
    const QString udcName = QDir(q(paths::getUdcDir())).path() + QStringLiteral("/sub/u.png");
    // Names under the base folder are stored relative to it, hence "media/x.jpg" but plain
    // "plugin.zip".
    QStringList expected = {QStringLiteral("media/kept.mp4|2026-01-02"), QStringLiteral("media/x.jpg|") + today,
                            QStringLiteral("plugin.zip|") + today, udcName + QStringLiteral("|") + today};
    expected.sort();
    QCOMPARE(cleanupRows(), expected);

    // A second sync changes nothing.
    StatsWriter::instance()->syncCleanupTable();
    QCOMPARE(cleanupRows(), expected);
}

void TestStatsWriterCleanup::syncStopsAtMissingFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");

    QTest::newRow("media") << q(paths::getMediaDir()) << "^Media directory '.*' does not exist\\.$";
    QTest::newRow("udc") << q(paths::getUdcDir()) << "^UDC MediaFile directory '.*' does not exist\\.$";
}

void TestStatsWriterCleanup::syncStopsAtMissingFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);

    // This row has no file on disk, so a sync that carried on would delete it. Its survival shows
    // that a missing folder is not taken for an empty one, even in the "udc" case, where the media
    // folder is still present.
    run(QStringLiteral("INSERT INTO cleanup (filename, lastUse) VALUES ('media/gone.jpg', '2026-01-01')"));
    QVERIFY(QDir(folder).removeRecursively());
    // Has to come before the call that logs; the test also fails if the message never appears.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));
    StatsWriter::instance()->syncCleanupTable();
    QCOMPARE(cleanupRows(), QStringList{QStringLiteral("media/gone.jpg|2026-01-01")});
}

void TestStatsWriterCleanup::touchFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("today") << QStringLiteral("media/x.jpg") << 0
                           << QStringList{QStringLiteral("media/x.jpg|") + daysAgo(0)};
    QTest::newRow("three-days-back") << QStringLiteral("media/x.jpg") << 3
                                     << QStringList{QStringLiteral("media/x.jpg|") + daysAgo(3)};
    // The name is media\x.jpg once the escape is resolved, and it must end up in the same row as
    // the form with a forward slash.
    QTest::newRow("back-slash-name") << QStringLiteral("media\\x.jpg") << 0
                                     << QStringList{QStringLiteral("media/x.jpg|") + daysAgo(0)};
    QTest::newRow("file-in-base-folder") << QStringLiteral("plugin.zip") << 1
                                         << QStringList{QStringLiteral("plugin.zip|") + daysAgo(1)};
    QTest::newRow("missing-file") << "media/none.jpg" << 0 << QStringList();
    QTest::newRow("outside-media-folder") << "../db/stats.db" << 0 << QStringList();
    // The file x.jpg does exist here, so it is the absolute form of the name that keeps it out of
    // the table, not a missing file.
    QTest::newRow("absolute-name") << q(paths::getMediaDir()) + QStringLiteral("x.jpg") << 0 << QStringList();
}

void TestStatsWriterCleanup::touchFile()
{
    QFETCH(QString, name);
    QFETCH(int, dayOffset);
    QFETCH(QStringList, expected);

    createFile(q(paths::getMediaDir()) + QStringLiteral("x.jpg"));
    createFile(q(paths::getMediaBaseDir()) + QStringLiteral("plugin.zip"));
    StatsWriter *store = StatsWriter::instance();
    // The second argument counts days back from today. Starting at 40 makes the next call change
    // the date: with an offset of 3, the row must move from 40 days ago to 3 days ago. For refused
    // names both calls must leave the table empty.
    store->touchFile(name, 40);
    store->touchFile(name, dayOffset);
    // The second stamp updates the one row.
    QCOMPARE(cleanupRows(), expected);
}

void TestStatsWriterCleanup::unusedFilesAfterAge_data()
{
    QTest::addColumn<int>("lastUsedDaysAgo");
    QTest::addColumn<bool>("unused");

    QTest::newRow("29-days") << 29 << false;
    // The limit is exclusive: with getUnusedFiles(30), a file used exactly 30 days ago still
    // counts as used, and one day more makes it unused.
    QTest::newRow("30-days-is-the-limit") << 30 << false;
    QTest::newRow("31-days") << 31 << true;
}

void TestStatsWriterCleanup::unusedFilesAfterAge()
{
    QFETCH(int, lastUsedDaysAgo);
    QFETCH(bool, unused);

    createFile(q(paths::getMediaDir()) + QStringLiteral("x.jpg"));
    StatsWriter *store = StatsWriter::instance();
    store->touchFile(QStringLiteral("media/x.jpg"), lastUsedDaysAgo);
    QCOMPARE(rows(store->getUnusedFiles(30)),
             unused ? QStringList{QStringLiteral("media/x.jpg|") + daysAgo(lastUsedDaysAgo)} : QStringList());

    // Removal does not depend on age, so the row must go in the 29 and 30 day cases as well.
    store->removeFromCleanup(QStringLiteral("media/x.jpg"));
    QCOMPARE(cleanupRows(), QStringList());
}

// writePlayerInfo() replaces the whole set: B disappears because the second call does not name it.
// Values come back as text, so the number 3 is read as "3", while properties keep their type.
void TestStatsWriterCleanup::playerInfoIsReplaced()
{
    StatsWriter *store = StatsWriter::instance();
    store->writePlayerInfo({{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}});
    store->writePlayerInfo({{QStringLiteral("A"), 3}});
    const QVariantMap info = store->readPlayerInfo();
    QCOMPARE(info, QVariantMap({{QStringLiteral("A"), QStringLiteral("3")}}));
    QCOMPARE(info.value(QStringLiteral("A")).userType(), int(QMetaType::QString));

    // Properties keep the stored type.
    store->writePlayerProperties({{QStringLiteral("Count"), 7}, {QStringLiteral("Label"), QStringLiteral("x")}});
    const QVariantMap properties = store->readPlayerProperties();
    QCOMPARE(properties.value(QStringLiteral("Count")).toInt(), 7);
    // toInt() would also turn the text "7" into 7, so the type needs its own check.
    QVERIFY(properties.value(QStringLiteral("Count")).userType() != int(QMetaType::QString));
    QCOMPARE(properties.value(QStringLiteral("Label")).toString(), QStringLiteral("x"));
}

void TestStatsWriterCleanup::toolInfos()
{
    StatsWriter *store = StatsWriter::instance();
    store->writeToolInfo(QStringLiteral("ovDownlink"), QStringLiteral("1.0"));
    store->writeToolInfo(QStringLiteral("ovDownlink"), QStringLiteral("1.1"));
    store->writeToolInfo(QStringLiteral("ovServer"), QStringLiteral("2.0"));

    const QStringList one = rows(store->readToolInfos(QStringLiteral("ovDownlink")));
    QCOMPARE(one.size(), 1);
    // Each row is version and time, such as "1.1|2026-01-02T03:04:05.678". Unlike the stamps of
    // the system information cache, this time carries no offset from UTC.
    QVERIFY2(QRegularExpression(QStringLiteral("^1\\.1\\|\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                 .match(one.first())
                 .hasMatch(),
             qPrintable(one.first()));
    // An empty name asks for every tool, and the rows then begin with the tool's name.
    QStringList all = rows(store->readToolInfos(QString()));
    QCOMPARE(all.size(), 2);
    all.sort();
    QVERIFY(all.at(0).startsWith(QStringLiteral("ovDownlink|1.1|")));
    QVERIFY(all.at(1).startsWith(QStringLiteral("ovServer|2.0|")));
}

void TestStatsWriterCleanup::systemInformationCacheAge_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("table");

    QTest::newRow("system") << int(StatsWriter::SystemInfo) << "systeminfos";
    QTest::newRow("software") << int(StatsWriter::SoftwareInfo) << "softwareinfos";
    QTest::newRow("network") << int(StatsWriter::NetworkInfo) << "networkinfos";
    QTest::newRow("video") << int(StatsWriter::VideoInfo) << "videoinfos";
}

void TestStatsWriterCleanup::systemInformationCacheAge()
{
    QFETCH(int, category);
    QFETCH(QString, table);

    const auto cat = StatsWriter::SystemInfoCategory(category);
    StatsWriter *store = StatsWriter::instance();
    QVERIFY(store->writeSystemInformation(cat,
                                          {{QStringLiteral("fresh"), QStringLiteral("1")},
                                           {QStringLiteral("old"), QStringLiteral("2")},
                                           {QStringLiteral("older"), QStringLiteral("3")}}));
    // If the row were missing, value(0) would give an empty text, which the pattern below rejects.
    const QString stamp = column(QStringLiteral("SELECT lastmodified FROM %1 WHERE name = 'fresh'").arg(table)).value(0);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"))
                 .match(stamp)
                 .hasMatch(),
             qPrintable(stamp));
    // 23 and 25 hours lie on either side of the 24 hour limit used for reading: "old" is still
    // returned, "older" is left out.
    ageCacheRow(table, QStringLiteral("old"), 23);
    ageCacheRow(table, QStringLiteral("older"), 25);
    QCOMPARE(store->readSystemInformation(cat, 24),
             (QMap<QString, QString>{{QStringLiteral("fresh"), QStringLiteral("1")},
                                     {QStringLiteral("old"), QStringLiteral("2")}}));

    // A write replaces the row and renews its time.
    QVERIFY(store->writeSystemInformation(cat, {{QStringLiteral("older"), QStringLiteral("4")}}));
    // The row was 25 hours old, so a write that changed only the value would leave it hidden and
    // this lookup would give an empty text.
    QCOMPARE(store->readSystemInformation(cat, 24).value(QStringLiteral("older")), QStringLiteral("4"));
    // Nothing to write counts as success, not as an error.
    QVERIFY(store->writeSystemInformation(cat, {}));
}

void TestStatsWriterCleanup::systemInformationOfUnknownCategory()
{
    StatsWriter *store = StatsWriter::instance();
    const auto unknown = StatsWriter::SystemInfoCategory(7);
    QTest::ignoreMessage(QtWarningMsg, "Invalid system information cache table");
    QVERIFY(!store->writeSystemInformation(unknown, {{QStringLiteral("a"), QStringLiteral("1")}}));
    // One ignoreMessage() covers one message, so the read needs its own.
    QTest::ignoreMessage(QtWarningMsg, "Invalid system information cache table");
    QCOMPARE(store->readSystemInformation(unknown, 24), (QMap<QString, QString>()));
}

// RAISE(ABORT) undoes only the statement that hit the trigger. The new value of "a" therefore
// disappears only if the store wraps all rows in one transaction and rolls it back.
void TestStatsWriterCleanup::systemInformationWriteIsAllOrNothing()
{
    StatsWriter *store = StatsWriter::instance();
    QVERIFY(store->writeSystemInformation(StatsWriter::SystemInfo, {{QStringLiteral("a"), QStringLiteral("old")}}));
    // The second row of the next write fails: the first one must not stay.
    run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON systeminfos WHEN NEW.name = 'b' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Reported once, with what the store was doing and SQLite's text.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^Could not write system information \\(.*refused.*\\)$")));
    const bool written = store->writeSystemInformation(
        StatsWriter::SystemInfo,
        {{QStringLiteral("a"), QStringLiteral("new")}, {QStringLiteral("b"), QStringLiteral("2")}});
    // Dropped before the checks, because a failing check leaves the function at once and the
    // trigger would stay in the database. The last write of this test also needs "b" to be
    // accepted again.
    run(QStringLiteral("DROP TRIGGER refuse"));
    QVERIFY(!written);
    // Has to be checked before the next read, since a successful read clears the error.
    QVERIFY2(store->lastError().contains(QLatin1String("refused")), qPrintable(store->lastError()));
    QCOMPARE(store->readSystemInformation(StatsWriter::SystemInfo, 24),
             (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("old")}}));
    // A read that succeeds clears it: an empty result is then "no rows".
    QCOMPARE(store->lastError(), QString());
    // The connection is usable again: no transaction was left open.
    QVERIFY(store->writeSystemInformation(StatsWriter::SystemInfo, {{QStringLiteral("b"), QStringLiteral("3")}}));
    QCOMPARE(store->readSystemInformation(StatsWriter::SystemInfo, 24).value(QStringLiteral("b")), QStringLiteral("3"));
}

// The class is declared in a .cpp file, so the moc output has to be included at the end for its
// slots to be found.
OV_TEST_MAIN(TestStatsWriterCleanup)
#include "tst_statswritercleanup.moc"
