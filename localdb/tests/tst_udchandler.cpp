/*
 * Runs a UdcHandler against a real SQLite file and compares what its methods return with what raw
 * SQL finds in the tables. The tests share the one handler instance and its database:
 * initTestCase() opens it, init() empties the data tables before each test function or data row,
 * and many tests then call seed() for a common set of linked rows. Expected rows are written as
 * texts such as "5|x|n|NULL", which rows() builds from a SELECT. Log lines a test expects are
 * announced with QTest::ignoreMessage before the call that prints them; an announced line that
 * does not come fails the test. Numbers in the expectations follow from seed(), so a change there
 * reaches many tests.
 */
#include "localdb/udchandler.h"

#include "base/paths.h"
#include "testsupport/sqlfixture.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QMetaMethod>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>

namespace {

// The first call is made by initTestCase(), after it has announced the upgrade message. An earlier
// use, for example from a static initializer, would print that message before it is expected.
UdcHandler *store()
{
    return UdcHandler::instance();
}

// Raw SQL goes through the handler's own connection, so it sees the same database as the methods
// under test. Tests use it to inspect tables and to create states the handler's methods do not
// produce, such as a vanished row or a refusing trigger.
QSqlQuery run(const QString &statement, const QVariantList &values = {})
{
    return ov::test::runSql(store()->database(), statement, values);
}

// Turns each result row into one text, with the columns in SELECT order joined by '|'. SQL NULL
// becomes the word NULL while an empty text stays empty, so "n2|4|NULL|0" and "3|empty||{e}" tell
// the two apart. Row order is that of the statement; without ORDER BY the caller has to sort.
QStringList rows(const QString &statement)
{
    QSqlQuery query = run(statement);
    QStringList result;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields.append(query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        result.append(fields.join(QLatin1Char('|')));
    }
    return result;
}

// The table name is concatenated because SQL placeholders stand for values, not identifiers. -1
// marks a query that gave no row, which cannot be mistaken for an empty table's 0.
int count(const QString &table)
{
    QSqlQuery query = run(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return query.next() ? query.value(0).toInt() : -1;
}

// Used twice: init() empties these tables and schema() expects exactly these plus the two version
// tables. A new data table has to be added here, or schema() fails and its rows leak from one test
// into the next.
const QStringList s_tables = {QStringLiteral("UdcCategories"),
                              QStringLiteral("UdcElements"),
                              QStringLiteral("UdcElementValues"),
                              QStringLiteral("UdcMediaFiles"),
                              QStringLiteral("UdcViewResults"),
                              QStringLiteral("UdcElementUdcCategory"),
                              QStringLiteral("UdcViewResultUdcCategory"),
                              QStringLiteral("UdcViewResultUdcElement")};

// Keeps the order of the list, so it can check an ORDER BY; wrap it in sorted() where the order is
// not part of the expectation.
QStringList guidsOf(const QList<UdcElement> &elements)
{
    QStringList guids;
    for (const UdcElement &element : elements)
        guids.append(element.guid);
    return guids;
}

// Takes the list by value and sorts that copy. It makes results of statements without ORDER BY
// comparable, since SQLite promises no row order for them. The order is by character code: upper
// case comes before lower case.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Two view results of the news source: 1 for spot instance 7 on box B1 with
// category 3 and the elements E1 to E3, 2 for every spot instance (-1) without
// a box with category 4 and E2. E1 has two values and two media files,
// category 4 one media file, and one media file has no owner.
void seed()
{
    // Category 4 names 3 as its parent, while 3 is a top-level category (parent 0). The clean-up
    // tests rely on this: category 3 can go although 4 still points to it.
    UdcHandler *s = store();
    QVERIFY(s->addCategory(3, QStringLiteral("cat-3"), QStringLiteral("Weather"), QStringLiteral("2020-01-01T10:00:00"),
                           0));
    QVERIFY(
        s->addCategory(4, QStringLiteral("cat-4"), QStringLiteral("Sport"), QStringLiteral("2020-01-02T10:00:00"), 3));
    // Names and dates are chosen to sort differently: by name the order is E2 (Aachen), E3 (Bonn),
    // E1 (Cologne), by date it is E1, E2, E3. A sort by the wrong column therefore shows.
    QVERIFY(s->addElement(QStringLiteral("{e1}"), QStringLiteral("ext-1"), QStringLiteral("Cologne"),
                          QStringLiteral("2020-02-01T10:00:00")));
    QVERIFY(s->addElement(QStringLiteral("{e2}"), QStringLiteral("ext-2"), QStringLiteral("Aachen"),
                          QStringLiteral("2020-02-02T10:00:00")));
    QVERIFY(s->addElement(QStringLiteral("{e3}"), QStringLiteral("ext-3"), QStringLiteral("Bonn"),
                          QStringLiteral("2020-02-03T10:00:00")));
    QVERIFY(s->addElementValue(1, QStringLiteral("width"), QStringLiteral("10"), QStringLiteral("{e1}")));
    QVERIFY(s->addElementValue(2, QStringLiteral("height"), QStringLiteral("20"), QStringLiteral("{e1}")));
    // The last argument gives the owner: a text is an element's GUID, a number is a category id,
    // and without it the file has no owner. The backslashes in the directories are deliberate;
    // they read back as "b/x" and "a/y".
    QVERIFY(s->addMediaFile(10, QStringLiteral("one"), QStringLiteral(".png"), 1, 100, QStringLiteral("http://s/1"),
                            QStringLiteral("b\\x"), QStringLiteral("2020-03-01T10:00:00"),
                            QString(QStringLiteral("{e1}"))));
    QVERIFY(s->addMediaFile(11, QStringLiteral("two"), QStringLiteral(".png"), 2, 200, QStringLiteral("http://s/2"),
                            QStringLiteral("a\\y"), QStringLiteral("2020-03-01T10:00:00"),
                            QString(QStringLiteral("{e1}"))));
    QVERIFY(s->addMediaFile(12, QStringLiteral("sport"), QStringLiteral(".jpg"), 3, 300, QStringLiteral("http://s/3"),
                            QStringLiteral("cat"), QStringLiteral("2020-03-01T10:00:00"), 4));
    QVERIFY(s->addMediaFile(13, QStringLiteral("free"), QStringLiteral(".jpg"), 4, 400, QStringLiteral("http://s/4"),
                            QStringLiteral(""), QStringLiteral("2020-03-01T10:00:00")));
    QVERIFY(s->addViewResult(1, QStringLiteral("news"), 7, QStringLiteral("News"), QStringLiteral("{p1}"),
                             QStringLiteral("ticker"), QStringLiteral("2020-04-01T10:00:00"), QStringLiteral("B1")));
    QVERIFY(s->addViewResult(2, QStringLiteral("news"), -1, QStringLiteral("All"), QStringLiteral("{p2}"),
                             QStringLiteral("ticker"), QStringLiteral("2020-04-02T10:00:00"), QString()));
    // Resulting links: view result 1 has category 3 and E1 to E3, view result 2 has category 4 and
    // E2. Independently of these, E1 is in categories 3 and 4 and E2 is in 4, while E3 is in none.
    // Filters by category give different results depending on which of the two kinds of link they
    // follow.
    QVERIFY(s->connectCategoryWithViewResult(3, 1));
    QVERIFY(
        s->connectElementsWithViewResult({QStringLiteral("{e1}"), QStringLiteral("{e2}"), QStringLiteral("{e3}")}, 1));
    QVERIFY(s->connectCategoryWithViewResult(4, 2));
    QVERIFY(s->connectElementWithViewResult(QStringLiteral("{e2}"), 2));
    QVERIFY(s->connectCategoriesWithElement({3, 4}, QStringLiteral("{e1}")));
    QVERIFY(s->connectCategoryWithElement(4, QStringLiteral("{e2}")));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row; initTestCase() runs once
// at the start and init() before each of those runs.
class TestUdcHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void schema();
    void instanceIsNullAfterExit();
    void addCategoryChecks_data();
    void addCategoryChecks();
    void elementValuesOnePerName();
    void viewResultStoredAgainLosesItsLinks();
    void mediaFileStoredAgainIsReplaced();
    void batchLinks();
    void directories_data();
    void directories();
    void columnUpdates_data();
    void columnUpdates();
    void updateOfIdColumnTargetsTheRow();
    void lastModified_data();
    void lastModified();

    void checksAndCounts();
    void missingReferences();
    void categoriesOfSpotInstance();
    void elementsForViewResult_data();
    void elementsForViewResult();
    void elementOrderRequestNeverReachesStatement();
    void viewResults();

    void cleanupOfEmptyStore();
    void cleanupAfterDeletedViewResult();
    void cleanupWhenNoElementRemains();
    void cleanupOfOrphanedLinks();
    void cleanupFailingHalfWayIsCompletedNextRun();

    void variantSlots();
    void lookupsByExternalId();
    void queriesOnThreadThatNeverOpened();
};

void TestUdcHandler::initTestCase()
{
    // Has to come before the first store() call, because opening the database is what prints the
    // line. Version 0 means a file without a schema, so the test needs to start without an
    // existing database; one already at version 2 would have nothing to upgrade and the announced
    // line would be missing.
    QTest::ignoreMessage(QtInfoMsg, "Updating udc database from version 0 to 2.");
    QVERIFY(store());
    QVERIFY(QFile::exists(QString::fromStdString(paths::getDatabaseFile("udc"))));
}

void TestUdcHandler::init()
{
    // Only the data tables are emptied. The version tables keep their rows, so the schema counts
    // as up to date for the whole run, and schema() can still read version 2.
    for (const QString &table : s_tables)
        run(QStringLiteral("DELETE FROM ") + table);
}

void TestUdcHandler::schema()
{
    // The comparison is with the complete list, so an extra table fails as well as a missing one.
    // That includes sqlite_sequence, which SQLite adds as soon as a column is declared
    // AUTOINCREMENT. "Versions" and "version" are two different entries here, and the upper-case
    // one sorts first on both sides.
    QCOMPARE(rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")),
             sorted(s_tables + QStringList{QStringLiteral("Versions"), QStringLiteral("version")}));
    // The name pattern leaves out the indexes SQLite creates by itself for primary keys and UNIQUE
    // columns, whose names begin with sqlite_autoindex_.
    QCOMPARE(
        rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX_%' ORDER BY name")),
        QStringList({QStringLiteral("IX_FK_UdcCategoryUdcMediaFile"),
                     QStringLiteral("IX_FK_UdcElementUdcCategory_UdcElements"),
                     QStringLiteral("IX_FK_UdcElementUdcElementValues"), QStringLiteral("IX_FK_UdcElementUdcMediaFile"),
                     QStringLiteral("IX_FK_UdcViewResultUdcCategory_UdcViewResults"),
                     QStringLiteral("IX_FK_UdcViewResultUdcElement_UdcViewResults")}));
    QCOMPARE(rows(QStringLiteral("SELECT ver FROM version")), QStringList{QStringLiteral("2")});
    // The slots QML sees, in their order.
    const QMetaObject *meta = store()->metaObject();
    QStringList slotNames;
    // Starting at methodOffset() skips what QObject contributes. moc lists a method with default
    // arguments once for each number of arguments it can be called with, so the 26 counts those
    // entries too, and adding a default argument or moving a slot shifts the positions checked
    // below.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        slotNames.append(QString::fromLatin1(meta->method(i).name()));
    QCOMPARE(slotNames.size(), 26);
    QCOMPARE(slotNames.first(), QStringLiteral("categoryExists"));
    QCOMPARE(slotNames.at(17), QStringLiteral("getElementsForViewResultVariantList"));
    QCOMPARE(slotNames.last(), QStringLiteral("getMediaFilesByElementGUIDVariantList"));
}

void TestUdcHandler::instanceIsNullAfterExit()
{
    // What instance() gives after exit can only be seen in a process that is ending, so a helper
    // program does it and prints the outcome. Checking finished and the exit code first keeps a
    // crash or a hang from passing as a plain wrong answer.
    const ov::test::ProcessResult result =
        ov::test::runProgram(ov::test::helperPath(QStringLiteral("udchandler_helper")), {QStringLiteral("after-exit")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput.trimmed(), QByteArray("null"));
}

void TestUdcHandler::addCategoryChecks_data()
{
    // An empty message stands for a call that succeeds, and an empty stored text for a table that
    // stays empty. The test derives the expected return value from the message, so the two columns
    // have to agree in every row.
    QTest::addColumn<QString>("externalId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("parent");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");

    QTest::newRow("empty-external-id") << "" << "n" << 0 << "UdcHandler::addCategory: Invalid ExternalId received"
                                       << "";
    QTest::newRow("empty-name") << "x" << "" << 0 << "UdcHandler::addCategory: Invalid Name received" << "";
    // Parent 0 means no parent and is stored as NULL. The next row uses parent 9, which does not
    // exist: the category is accepted all the same and 9 is stored.
    QTest::newRow("top-level") << "x" << "n" << 0 << "" << "5|x|n|NULL";
    QTest::newRow("with-parent") << "x" << "n" << 9 << "" << "5|x|n|9";
}

void TestUdcHandler::addCategoryChecks()
{
    QFETCH(QString, externalId);
    QFETCH(QString, name);
    QFETCH(int, parent);
    QFETCH(QString, message);
    QFETCH(QString, stored);

    if (!message.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    // The return value, the log line and the table content are checked together: a refused
    // category returns false, gives its reason at debug level and leaves no row.
    QCOMPARE(store()->addCategory(5, externalId, name, QStringLiteral("2020-01-01T00:00:00"), parent),
             message.isEmpty());
    QCOMPARE(rows(QStringLiteral("SELECT Id, ExternalId, Name, ParentCategoryId FROM UdcCategories")),
             stored.isEmpty() ? QStringList() : QStringList{stored});
    if (stored.isEmpty())
        return;
    // Read back through a view result: NULL reads as 0.
    QVERIFY(store()->addViewResult(1, QStringLiteral("news"), 7, QStringLiteral("d"), QStringLiteral("{p}"),
                                   QStringLiteral("s"), QStringLiteral("2020-01-01T00:00:00"), QStringLiteral("B1")));
    // Categories are read by spot instance through their view result, so category 5 needs a link
    // to view result 1 before getCategoriesBySIID(7) can find it.
    QVERIFY(store()->connectCategoryWithViewResult(5, 1));
    const QList<UdcCategory> categories = store()->getCategoriesBySIID(7);
    QCOMPARE(categories.size(), 1);
    QCOMPARE(categories.first().parentCategoryId, parent);
    // QDateTime without a time specification is local time, so this also fixes that the stored
    // text, which has no zone, is read as local time.
    QCOMPARE(categories.first().lastModified, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
}

void TestUdcHandler::elementValuesOnePerName()
{
    // With no values stored the result is 0. At the end ids 3, 8 and 9 are left and the result is
    // 9: the highest id in use, not the first free one.
    QCOMPARE(store()->getNextEventValueId(), 0u);
    QVERIFY(store()->addElementValue(7, QStringLiteral("width"), QStringLiteral("10"), QStringLiteral("{e}")));
    // Same name and same element as id 7, so the new row takes its place: 7 disappears and 8 holds
    // the value 11. Id 9 has the name "width" too but belongs to another element, and both stay.
    QVERIFY(store()->addElementValue(8, QStringLiteral("width"), QStringLiteral("11"), QStringLiteral("{e}")));
    QVERIFY(store()->addElementValue(3, QStringLiteral("empty"), QString(), QStringLiteral("{e}")));
    QVERIFY(store()->addElementValue(9, QStringLiteral("width"), QStringLiteral("12"), QStringLiteral("{other}")));
    QCOMPARE(sorted(rows(QStringLiteral("SELECT Id, Name, Value, UdcElementGuid FROM UdcElementValues"))),
             QStringList({QStringLiteral("3|empty||{e}"), QStringLiteral("8|width|11|{e}"),
                          QStringLiteral("9|width|12|{other}")}));
    // A null QString would normally be bound as SQL NULL. typeof() shows that the column holds an
    // empty text instead, a difference that comparing strings in C++ would hide.
    QCOMPARE(rows(QStringLiteral("SELECT typeof(Value) FROM UdcElementValues WHERE Id = 3")),
             QStringList{QStringLiteral("text")});
    QCOMPARE(store()->getNextEventValueId(), 9u);
}

void TestUdcHandler::viewResultStoredAgainLosesItsLinks()
{
    seed();
    // The counts before the second store prove that there were links to lose: one category and
    // three elements. Storing id 1 again with identical data takes both to 0, so whoever stores a
    // view result again has to connect its categories and elements afterwards. View result 2 keeps
    // its link to E2.
    QCOMPARE(store()->getCategoryCountForViewResult(1), 1);
    QCOMPARE(store()->getElementCountForViewResult(1), 3);
    QVERIFY(store()->addViewResult(1, QStringLiteral("news"), 7, QStringLiteral("News"), QStringLiteral("{p1}"),
                                   QStringLiteral("ticker"), QStringLiteral("2020-04-01T10:00:00"),
                                   QStringLiteral("B1")));
    QCOMPARE(store()->getCategoryCountForViewResult(1), 0);
    QCOMPARE(store()->getElementCountForViewResult(1), 0);
    QCOMPARE(store()->getElementCountForViewResult(2), 1);
}

void TestUdcHandler::mediaFileStoredAgainIsReplaced()
{
    QVERIFY(store()->addMediaFile(10, QStringLiteral("n"), QStringLiteral(".png"), 0xFFFFFFFFll, 5000000000ll,
                                  QStringLiteral("u"), QStringLiteral("d"), QStringLiteral("2020-01-01T00:00:00"),
                                  QString(QStringLiteral("{e1}"))));
    QVERIFY(store()->markMediaFileDownloaded(10));
    // Success means the statement ran, not that a row was changed. A caller who needs to know
    // whether the file exists has to ask mediaFileExists().
    QVERIFY(store()->markMediaFileDownloaded(99));   // no row: still true
    QCOMPARE(store()->getMediaFilesToDownload().size(), 0);

    // The second store of id 10 replaces the whole row instead of merging into it: the owner
    // changes from element {e1} to category 4 with the GUID back to NULL, and the downloaded mark
    // returns to 0. The file is therefore listed for download again.
    QVERIFY(store()->addMediaFile(10, QStringLiteral("n2"), QStringLiteral(".png"), 7, 8, QStringLiteral("u"),
                                  QStringLiteral("d"), QStringLiteral("2020-01-01T00:00:00"), 4));
    QCOMPARE(rows(QStringLiteral("SELECT Name, UdcCategoryId, UdcElementGuid, IsDownloaded FROM UdcMediaFiles")),
             QStringList{QStringLiteral("n2|4|NULL|0")});
    const QList<UdcMediaFile> pending = store()->getMediaFilesToDownload();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().udcCategoryId, 4);
    QCOMPARE(pending.first().udcElementGuid, QString());

    // The checksum keeps its low 32 bits; the size is 64-bit.
    QVERIFY(store()->addMediaFile(11, QStringLiteral("n"), QStringLiteral(".png"), 0xFFFFFFFFll, 5000000000ll,
                                  QStringLiteral("u"), QStringLiteral("d"), QStringLiteral("2020-01-01T00:00:00")));
    const QList<UdcMediaFile> byNothing = store()->getMediaFilesToDownload();
    QCOMPARE(byNothing.size(), 2);
    // 0xFFFFFFFF has all 32 bits set, which read as a signed 32-bit number is -1. 5000000000 lies
    // above 4294967295, so it survives only if no step on the way narrows the size to 32 bits.
    // Index 1 is the file with id 11, listed after id 10.
    QCOMPARE(byNothing.at(1).crc, -1);
    QCOMPARE(byNothing.at(1).sizeBytes, quint64(5000000000ull));
}

void TestUdcHandler::batchLinks()
{
    // An empty list is a success that writes nothing. The three counts are added up so that one
    // comparison covers all link tables.
    QVERIFY(store()->connectCategoriesWithViewResult({}, 1));
    QVERIFY(store()->connectElementsWithViewResult({}, 1));
    QVERIFY(store()->connectCategoriesWithElement({}, QStringLiteral("{e}")));
    QCOMPARE(count(QStringLiteral("UdcViewResultUdcCategory")) + count(QStringLiteral("UdcViewResultUdcElement"))
                 + count(QStringLiteral("UdcElementUdcCategory")),
             0);

    // Links may name rows that do not exist (yet); a pair linked twice is one row.
    QVERIFY(store()->connectCategoriesWithViewResult({5, 6, 5}, 1));
    QVERIFY(store()->connectElementsWithViewResult({QStringLiteral("{a}"), QStringLiteral("{b}")}, 1));
    // {a} is already linked by the batch call before, so the count stays at 2. Single and batch
    // calls follow the same rule for duplicates.
    QVERIFY(store()->connectElementWithViewResult(QStringLiteral("{a}"), 1));
    QCOMPARE(sorted(rows(QStringLiteral("SELECT UdcCategories_Id, UdcViewResults_Id FROM UdcViewResultUdcCategory"))),
             QStringList({QStringLiteral("5|1"), QStringLiteral("6|1")}));
    QCOMPARE(count(QStringLiteral("UdcViewResultUdcElement")), 2);
}

void TestUdcHandler::directories_data()
{
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("first");

    // "b\x" is stored first and "a\y" second, yet "a/y" is expected: the lookup returns the
    // smallest directory in text order, not the first one stored.
    QTest::newRow("back-slashes-first-in-text-order")
        << QStringList{QStringLiteral("b\\x"), QStringLiteral("a\\y")} << true << QStringLiteral("a/y");
    QTest::newRow("nested") << QStringList{QStringLiteral("a\\b\\c")} << true << QStringLiteral("a/b/c");
    // An empty directory is valid and has to come back as an empty but not null string. The
    // refused rows expect QString(), which is null and means that no file was found.
    QTest::newRow("empty-is-the-folder-itself") << QStringList{QStringLiteral("")} << true << QStringLiteral("");
    QTest::newRow("climbs-out") << QStringList{QStringLiteral("..\\..\\x")} << false << QString();
    // "a" goes one level down, the first ".." returns to the media folder and the second one
    // leaves it. A check that looks only at the beginning of the path would let this through.
    QTest::newRow("climbs-out-after-a-step") << QStringList{QStringLiteral("a/../../x")} << false << QString();
    QTest::newRow("absolute") << QStringList{QStringLiteral("/etc")} << false << QString();
    QTest::newRow("drive-letter") << QStringList{QStringLiteral("C:\\x")} << false << QString();
    QTest::newRow("network-share") << QStringList{QStringLiteral("\\\\server\\x")} << false << QString();
}

void TestUdcHandler::directories()
{
    QFETCH(QStringList, directories);
    QFETCH(bool, accepted);
    QFETCH(QString, first);

    // One message is announced per call, inside the loop, because each announcement covers a
    // single log line.
    for (int i = 0; i < directories.size(); ++i) {
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("leads outside the media folder")));
        QCOMPARE(store()->addMediaFile(20 + i, QStringLiteral("f"), QStringLiteral(".png"), 1, 1, QStringLiteral("u"),
                                       directories.at(i), QStringLiteral("2020-01-01T00:00:00"),
                                       QString(QStringLiteral("{e}"))),
                 accepted);
    }
    QCOMPARE(store()->getMediaFileDirectoryByElementGUID(QStringLiteral("{e}")), first);
    // QCOMPARE treats a null and an empty string as equal, so the line above cannot tell "no file"
    // from "file in the media folder itself". This one can.
    QCOMPARE(store()->getMediaFileDirectoryByElementGUID(QStringLiteral("{e}")).isNull(), first.isNull());
    if (accepted) {
        for (const UdcMediaFile &file : store()->getMediaFilesByElementGUID(QStringLiteral("{e}")))
            QVERIFY(!file.directory.contains(QLatin1Char('\\')));
    } else {
        QCOMPARE(count(QStringLiteral("UdcMediaFiles")), 0);
        // An update cannot move a file out either.
        QVERIFY(store()->addMediaFile(30, QStringLiteral("f"), QStringLiteral(".png"), 1, 1, QStringLiteral("u"),
                                      QStringLiteral("ok"), QStringLiteral("2020-01-01T00:00:00"),
                                      QString(QStringLiteral("{e}"))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("leads outside the media folder")));
        // The update applies the same rule as the insert. The stored row is read afterwards to
        // show that it still has "ok", so a refused update changes nothing.
        QVERIFY(!store()->updateMediaFile(30, {{QStringLiteral("directory"), directories.first()}}));
        QCOMPARE(store()->getMediaFileDirectoryByElementGUID(QStringLiteral("{e}")), QStringLiteral("ok"));
    }
}

void TestUdcHandler::columnUpdates_data()
{
    QTest::addColumn<bool>("category");
    QTest::addColumn<QVariantMap>("columns");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("row");

    // The first media file as columnUpdates() stores it: name f, checksum 1, not downloaded. Rows
    // whose update is refused expect exactly this text; the category rows expect
    // "Name|ParentCategoryId" instead, which starts as "Old|3".
    const QString before = QStringLiteral("f|1|0");
    // Nothing to set counts as success, without an unfinished UPDATE statement being run.
    QTest::newRow("empty-map") << false << QVariantMap() << true << before;
    QTest::newRow("two-columns-any-case") << false
                                          << QVariantMap{{QStringLiteral("Crc"), QStringLiteral("9")},
                                                         {QStringLiteral("isDownloaded"), QStringLiteral("1")}}
                                          << true << "f|9|1";
    QTest::newRow("statement-in-key") << false << QVariantMap{{QStringLiteral("Id = 1; --"), QStringLiteral("x")}}
                                      << false << before;
    // Crc is a valid column, but its new value 9 must not appear either: one unknown key refuses
    // the whole update.
    QTest::newRow("unknown-column") << false
                                    << QVariantMap{{QStringLiteral("Crc"), QStringLiteral("9")},
                                                   {QStringLiteral("Bogus"), QStringLiteral("1")}}
                                    << false << before;
    // The column exists, but only for categories. Keys are checked against the columns of the
    // table being updated, not against all known names.
    QTest::newRow("column-of-other-table")
        << false << QVariantMap{{QStringLiteral("ParentCategoryId"), QStringLiteral("1")}} << false << before;
    QTest::newRow("category-name") << true << QVariantMap{{QStringLiteral("name"), QStringLiteral("New")}} << true
                                   << QStringLiteral("New|3");
    QTest::newRow("category-injection") << true
                                        << QVariantMap{{QStringLiteral("Name = 'x' where 1=1; --"),
                                                        QStringLiteral("y")}}
                                        << false << "Old|3";
}

void TestUdcHandler::columnUpdates()
{
    QFETCH(bool, category);
    QFETCH(QVariantMap, columns);
    QFETCH(bool, result);
    QFETCH(QString, row);

    QVERIFY(store()->addMediaFile(1, QStringLiteral("f"), QStringLiteral(".png"), 1, 1, QStringLiteral("u"),
                                  QStringLiteral("d"), QStringLiteral("2020-01-01T00:00:00")));
    // The second file is a control. An update that lost its condition on the id would change this
    // row too, which the last comparison would show.
    QVERIFY(store()->addMediaFile(2, QStringLiteral("g"), QStringLiteral(".png"), 1, 1, QStringLiteral("u"),
                                  QStringLiteral("d"), QStringLiteral("2020-01-01T00:00:00")));
    QVERIFY(
        store()->addCategory(1, QStringLiteral("c"), QStringLiteral("Old"), QStringLiteral("2020-01-01T00:00:00"), 3));
    // The data column is a QVariantMap because Qt registers that type itself, so it can be used
    // with addColumn and QFETCH as it is. The update methods are given a map of texts, hence the
    // copy.
    QMap<QString, QString> map;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        map.insert(it.key(), it.value().toString());
    if (!result)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a column")));
    QCOMPARE(category ? store()->updateCategory(1, map) : store()->updateMediaFile(1, map), result);
    if (category)
        QCOMPARE(rows(QStringLiteral("SELECT Name, ParentCategoryId FROM UdcCategories")), QStringList{row});
    else
        QCOMPARE(rows(QStringLiteral("SELECT Name, Crc, IsDownloaded FROM UdcMediaFiles WHERE Id = 1")),
                 QStringList{row});
    QCOMPARE(rows(QStringLiteral("SELECT Name, Crc, IsDownloaded FROM UdcMediaFiles WHERE Id = 2")),
             QStringList{QStringLiteral("g|1|0")});
}

void TestUdcHandler::updateOfIdColumnTargetsTheRow()
{
    // The row's own id is bound apart from the columns, so a key "id" (any
    // case) sets the column and the statement still finds the row.
    QVERIFY(store()->addMediaFile(1, QStringLiteral("f"), QStringLiteral(".png"), 1, 1, QStringLiteral("u"),
                                  QStringLiteral("d"), QStringLiteral("2020-01-01T00:00:00")));
    QVERIFY(store()->updateMediaFile(
        1, {{QStringLiteral("id"), QStringLiteral("5")}, {QStringLiteral("Crc"), QStringLiteral("7")}}));
    // If the key's 5 replaced the row's own id 1 in the condition, no row would match and "1|1"
    // would remain. "5|7" proves that both columns were set on the row that had id 1.
    QCOMPARE(rows(QStringLiteral("SELECT Id, Crc FROM UdcMediaFiles")), QStringList{QStringLiteral("5|7")});
}

void TestUdcHandler::lastModified_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("expected");

    // An empty table gives a fixed early date without a time part, and so does a text that is no
    // date (last row). Valid values come back in another form than they are stored: a space
    // instead of the T, and three digits of milliseconds.
    QTest::newRow("empty-table") << QStringList() << "1900-01-01";
    QTest::newRow("iso-with-milliseconds")
        << QStringList{QStringLiteral("2019-03-04T05:06:07.089")} << QStringLiteral("2019-03-04 05:06:07.089");
    QTest::newRow("largest-wins") << QStringList{QStringLiteral("2019-03-04T05:06:07"),
                                                 QStringLiteral("2020-01-01T00:00:00")}
                                  << "2020-01-01 00:00:00.000";
    QTest::newRow("not-a-date") << QStringList{QStringLiteral("yesterday")} << QStringLiteral("1900-01-01");
}

void TestUdcHandler::lastModified()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, expected);

    // The same texts go into categories, elements and view results, so one expected value serves
    // all three getters. For the empty-table row the loop does not run at all.
    for (int i = 0; i < stored.size(); ++i) {
        QVERIFY(store()->addCategory(i + 1, QStringLiteral("c"), QStringLiteral("n"), stored.at(i), 0));
        QVERIFY(store()->addElement(QString::number(i), QStringLiteral("e"), QStringLiteral("n"), stored.at(i)));
        QVERIFY(store()->addViewResult(i + 1, QStringLiteral("d"), 1, QStringLiteral("n"), QStringLiteral("{g}"),
                                       QStringLiteral("s"), stored.at(i), QStringLiteral("B")));
    }
    QCOMPARE(store()->getLastModifiedCategory(), expected);
    QCOMPARE(store()->getLastModifiedElement(), expected);
    QCOMPARE(store()->getLastModifiedViewResult(), expected);
}

void TestUdcHandler::checksAndCounts()
{
    seed();
    QVERIFY(store()->categoryExists(3));
    QVERIFY(!store()->categoryExists(99));
    QVERIFY(store()->elementExists(QStringLiteral("{e1}")));
    QVERIFY(!store()->elementExists(QStringLiteral("{none}")));
    QVERIFY(store()->mediaFileExists(12));
    QVERIFY(store()->viewResultExists(2));
    QVERIFY(store()->spotInstanceIdExists(-1));
    // Only spot instances that have a view result of their own exist for this check. View result
    // 2, which is for all (-1), does not make 8 exist, although getCategoriesBySIID(8) does return
    // its category.
    QVERIFY(!store()->spotInstanceIdExists(8));
    QVERIFY(store()->addViewResult(3, QStringLiteral("other"), 7, QStringLiteral("n"), QStringLiteral("{g}"),
                                   QStringLiteral("s"), QStringLiteral("2020-01-01T00:00:00"), QStringLiteral("B1")));
    QVERIFY(store()->spotInstanceIdExists(7));   // two rows
    QCOMPARE(store()->getCategoryCountForViewResult(3), 0);
    QCOMPARE(store()->getElementCountForViewResult(1), 3);
    // The order of the two ids is not fixed, so they are sorted. value() returns 0 for an index
    // past the end, so a list that is too short fails the comparison instead of stopping the
    // program.
    QCOMPARE(sorted(QStringList{QString::number(store()->getCategoryIDsForElement(QStringLiteral("{e1}")).value(0)),
                                QString::number(store()->getCategoryIDsForElement(QStringLiteral("{e1}")).value(1))}),
             QStringList({QStringLiteral("3"), QStringLiteral("4")}));
    QCOMPARE(store()->getExistingViewResultIDs().size(), 3);
}

void TestUdcHandler::missingReferences()
{
    // None of the categories, elements or view results exist at this point; the links are stored
    // all the same. That is what makes it possible to ask afterwards which rows still have to be
    // fetched.
    QVERIFY(store()->connectCategoriesWithViewResult({5, 3}, 1));
    QVERIFY(store()->connectCategoryWithViewResult(5, 2));
    QVERIFY(
        store()->addCategory(3, QStringLiteral("c"), QStringLiteral("n"), QStringLiteral("2020-01-01T00:00:00"), 0));
    QVERIFY(store()->connectElementsWithViewResult({QStringLiteral("{a}"), QStringLiteral("{b}")}, 1));
    QVERIFY(store()->addElement(QStringLiteral("{b}"), QStringLiteral("e"), QStringLiteral("n"),
                                QStringLiteral("2020-01-01T00:00:00")));
    // Category 5 is listed once for each link that names it, here from view results 1 and 2, so
    // callers who want distinct ids have to remove duplicates themselves. Category 3 was linked as
    // well but exists by now.
    QCOMPARE(store()->getMissingCategoryIDs(), (QList<int>{5, 5}));
    QCOMPARE(store()->getMissingElementGUIDs(), QStringList{QStringLiteral("{a}")});
}

void TestUdcHandler::categoriesOfSpotInstance()
{
    seed();
    // Spot instance 7 also gets the categories of the view results for all.
    QList<int> ids;
    for (const UdcCategory &category : store()->getCategoriesBySIID(7)) {
        ids.append(category.id);
        // Without a data source the categories come without their files, even category 4, which
        // owns one. The call with a source further down does fill them in.
        QVERIFY(category.mediaFiles.isEmpty());
    }
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<int>{3, 4}));
    // Spot instance 8 has no view result of its own, so only category 4 is left, from the view
    // result for all.
    QCOMPARE(store()->getCategoriesBySIID(8).size(), 1);

    const QList<UdcCategory> withFiles = store()->getCategoriesBySIID(8, QStringLiteral("news"));
    QCOMPARE(withFiles.size(), 1);
    QCOMPARE(withFiles.first().id, 4);
    QCOMPARE(withFiles.first().parentCategoryId, 3);
    QCOMPARE(withFiles.first().mediaFiles.size(), 1);
    QCOMPARE(withFiles.first().mediaFiles.first().name, QStringLiteral("sport"));
    // The view results for all are filtered by source as well, so "other" finds nothing.
    QCOMPARE(store()->getCategoriesBySIID(8, QStringLiteral("other")).size(), 0);
}

void TestUdcHandler::elementsForViewResult_data()
{
    QTest::addColumn<QStringList>("externalIds");
    QTest::addColumn<QStringList>("guids");
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<int>("categoryId");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ordered");

    // View result 1 holds all three elements. An empty list, an empty text or category 0 each
    // switch the corresponding filter off.
    const QStringList all = {QStringLiteral("{e1}"), QStringLiteral("{e2}"), QStringLiteral("{e3}")};
    QTest::newRow("all") << QStringList() << QStringList() << "" << 0 << all << false;
    QTest::newRow("two-guids") << QStringList() << QStringList{QStringLiteral("{e1}"), QStringLiteral("{e3}")}
                               << QStringLiteral("") << 0 << QStringList{QStringLiteral("{e1}"), QStringLiteral("{e3}")}
                               << false;
    QTest::newRow("external-ids") << QStringList{QStringLiteral("ext-2")} << QStringList() << QStringLiteral("") << 0
                                  << QStringList{QStringLiteral("{e2}")} << false;
    // Both filters have to match. {e1} has the external id ext-1, so asking for {e1} together with
    // ext-2 leaves nothing.
    QTest::newRow("guid-and-external-id") << QStringList{QStringLiteral("ext-2")} << QStringList{QStringLiteral("{e1}")}
                                          << QStringLiteral("") << 0 << QStringList() << false;
    // The category filter looks at the categories of the view result, not of the elements. View
    // result 1 has category 3, so all three elements come back although only E1 is in that
    // category. The next row asks for 4, which belongs to view result 2, and gets nothing although
    // E1 and E2 are in it.
    QTest::newRow("category-of-the-view-result") << QStringList() << QStringList() << "" << 3 << all << false;
    QTest::newRow("category-of-another-view-result") << QStringList() << QStringList() << "" << 4 << QStringList()
                                                     << false;
    QTest::newRow("by-name") << QStringList() << QStringList() << "Name" << 0
                             << QStringList{QStringLiteral("{e2}"), QStringLiteral("{e3}"), QStringLiteral("{e1}")}
                             << true;
    QTest::newRow("by-name-descending") << QStringList() << QStringList() << "name desc" << 0
                                        << QStringList{QStringLiteral("{e1}"), QStringLiteral("{e3}"),
                                                       QStringLiteral("{e2}")}
                                        << true;
    QTest::newRow("by-last-modified") << QStringList() << QStringList() << "LastModified DESC" << 0
                                      << QStringList{QStringLiteral("{e3}"), QStringLiteral("{e2}"),
                                                     QStringLiteral("{e1}")}
                                      << true;
    // Value is not a column of the elements. Such a sort request is dropped rather than failing
    // the call: all elements come back, in no promised order, which is why the last column is
    // false.
    QTest::newRow("unknown-column") << QStringList() << QStringList() << "Value" << 0 << all << false;
}

void TestUdcHandler::elementsForViewResult()
{
    QFETCH(QStringList, externalIds);
    QFETCH(QStringList, guids);
    QFETCH(QString, orderBy);
    QFETCH(int, categoryId);
    QFETCH(QStringList, expected);
    QFETCH(bool, ordered);

    seed();
    const QList<UdcElement> elements = store()->getElementsForViewResult(1, externalIds, guids, orderBy, categoryId);
    // Rows without a sort request are sorted on the test's side; for the others the order from the
    // database is the thing being checked.
    QCOMPARE(ordered ? guidsOf(elements) : sorted(guidsOf(elements)), expected);
    for (const UdcElement &element : elements) {
        // This method leaves the element values out, even for E1, which has two.
        // getElementsValuesForElementVariantMap() gives them for one element.
        QVERIFY(element.elementValues.isEmpty());
        QCOMPARE(element.mediaFiles.size(), element.guid == QStringLiteral("{e1}") ? 2 : 0);
        // The element query reads its rows from the statement itself: the
        // same records as the media file query.
        const QList<UdcMediaFile> alone = store()->getMediaFilesByElementGUID(element.guid);
        QCOMPARE(element.mediaFiles.size(), alone.size());
        for (const UdcMediaFile &file : element.mediaFiles) {
            // The two queries may list the files in different order, so the counterpart is looked
            // up by id.
            const auto same = std::find_if(alone.cbegin(), alone.cend(),
                                           [&](const UdcMediaFile &other) { return other.id == file.id; });
            QVERIFY(same != alone.cend());
            QCOMPARE(file.name, same->name);
            QCOMPARE(file.extension, same->extension);
            QCOMPARE(file.crc, same->crc);
            QCOMPARE(file.sizeBytes, same->sizeBytes);
            QCOMPARE(file.downloadUrl, same->downloadUrl);
            QCOMPARE(file.directory, same->directory);
            QCOMPARE(file.udcCategoryId, same->udcCategoryId);
            QCOMPARE(file.udcElementGuid, same->udcElementGuid);
            QCOMPARE(file.lastModified, same->lastModified);
            QVERIFY(file.lastModified.isValid());
        }
    }
}

void TestUdcHandler::elementOrderRequestNeverReachesStatement()
{
    seed();
    // The GUIDs are bound, one placeholder each.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("UdcElements\\.Guid in \\(:guid0,:guid1\\)")));
    QCOMPARE(
        store()
            ->getElementsForViewResult(1, {}, {QStringLiteral("{e1}"), QStringLiteral("x') OR 1=1 --")}, QString(), 0)
            .size(),
        1);

    const QString attack = QStringLiteral("Name; DROP TABLE UdcElements");
    // The pattern begins with a negative lookahead and matches only a line without DROP. If the
    // request got into the statement, the line would not match and the test would fail for want of
    // the announced message.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^(?!.*DROP).*select e\\.Guid.*$")));
    const QList<UdcElement> elements = store()->getElementsForViewResult(1, {}, {}, attack, 0);
    QCOMPARE(sorted(guidsOf(elements)),
             QStringList({QStringLiteral("{e1}"), QStringLiteral("{e2}"), QStringLiteral("{e3}")}));
    QCOMPARE(count(QStringLiteral("UdcElements")), 3);
    // The variant slot takes the same kind of sort request by another route, so it is tried
    // separately; the request is ignored and all three elements are returned.
    QCOMPARE(store()->getElementsForViewResultVariantList(1, {}, {}, QStringLiteral("Guid) --")).size(), 3);
}

void TestUdcHandler::viewResults()
{
    seed();
    QVERIFY(store()->addViewResult(3, QStringLiteral("weather"), 7, QStringLiteral("W"), QStringLiteral("{p3}"),
                                   QStringLiteral("clock"), QStringLiteral("2020-04-03T10:00:00"),
                                   QStringLiteral("B2")));

    const QList<UdcViewResult> forSeven = store()->getViewResultsBySIID(7);
    // View results 1 and 3 belong to spot instance 7, and 2 is for all. They are returned
    // together.
    QCOMPARE(forSeven.size(), 3);
    for (const UdcViewResult &result : forSeven) {
        // The spot instance comes from the row.
        QCOMPARE(result.spotInstanceId, result.id == 2 ? -1 : 7);
        QVERIFY(result.elements.isEmpty());
        // Categories of every view result of the spot instance and source.
        QCOMPARE(result.categories.size(), result.dataSourceKey == QStringLiteral("news") ? 2 : 0);
    }
    // A box filter never matches a view result without a box.
    QCOMPARE(store()->getViewResultsBySIID(7, QStringLiteral("B1")).size(), 1);
    QCOMPARE(store()->getViewResultsBySIID(8, QStringLiteral("B1")).size(), 0);

    const std::unique_ptr<UdcViewResult> single = store()->getViewResultBySIID(7, QStringLiteral("weather"));
    QVERIFY(single);
    QCOMPARE(single->id, 3);
    // Two date-times in different zones compare equal if they mean the same moment, so the zone
    // needs a check of its own. The stored text is read as local time and then converted to UTC.
    QCOMPARE(single->lastModified.timeSpec(), Qt::UTC);
    QCOMPARE(single->lastModified, QDateTime(QDate(2020, 4, 3), QTime(10, 0)).toUTC());
    QVERIFY(!store()->getViewResultBySIID(7, QStringLiteral("weather"), QStringLiteral("B1")));
    QVERIFY(!store()->getViewResultBySIID(7, QStringLiteral("nothing")));
    // Both "news" view results fit, and which of them is returned is left open here; either
    // carries the same two categories.
    const std::unique_ptr<UdcViewResult> first = store()->getViewResultBySIID(7, QStringLiteral("news"));
    QVERIFY(first);
    QCOMPARE(first->categories.size(), 2);

    const QList<UdcViewResult> byPlugin = store()->getViewResultByPluginName(QStringLiteral("ticker"));
    QCOMPARE(byPlugin.size(), 2);
    for (const UdcViewResult &result : byPlugin)
        QCOMPARE(result.categories.size(), result.spotInstanceId == -1 ? 1 : 2);
}

void TestUdcHandler::cleanupOfEmptyStore()
{
    QCOMPARE(store()->cleanupViewResults().size(), 0);
    // Deleting an id that does not exist is a success.
    QVERIFY(store()->deleteViewResult(42));
}

void TestUdcHandler::cleanupAfterDeletedViewResult()
{
    seed();
    QVERIFY(store()->deleteViewResult(1));
    // Nothing goes before the clean-up.
    QCOMPARE(count(QStringLiteral("UdcElements")), 3);

    // View result 2 still holds category 4 and E2. Category 3, E1 and E3 have lost their last view
    // result and go, with E1's two values and its files 10 and 11. The returned records are
    // complete although their rows are gone by then, so callers can still use names and
    // directories.
    const QList<UdcMediaFile> removed = store()->cleanupViewResults();
    QStringList names;
    for (const UdcMediaFile &file : removed) {
        names.append(file.name + QLatin1Char(' ') + file.directory + QLatin1Char(' ') + file.udcElementGuid);
        QCOMPARE(file.lastModified, QDateTime(QDate(2020, 3, 1), QTime(10, 0)));
    }
    QCOMPARE(sorted(names), QStringList({QStringLiteral("one b/x {e1}"), QStringLiteral("two a/y {e1}")}));

    // Category 3 is the parent of 4 and is removed nevertheless: only a link from a view result
    // keeps a category, not a child.
    QCOMPARE(rows(QStringLiteral("SELECT Id FROM UdcCategories")), QStringList{QStringLiteral("4")});
    QCOMPARE(rows(QStringLiteral("SELECT Guid FROM UdcElements")), QStringList{QStringLiteral("{e2}")});
    QCOMPARE(count(QStringLiteral("UdcElementValues")), 0);
    // The category that remains keeps its file; the file without an owner stays.
    QCOMPARE(sorted(rows(QStringLiteral("SELECT Id FROM UdcMediaFiles"))),
             QStringList({QStringLiteral("12"), QStringLiteral("13")}));
    // seed() made three links: 3 and 4 to E1, and 4 to E2. The first two go with E1.
    QCOMPARE(rows(QStringLiteral("SELECT UdcCategories_Id, UdcElements_Guid FROM UdcElementUdcCategory")),
             QStringList{QStringLiteral("4|{e2}")});

    // A second run finds nothing more.
    QCOMPARE(store()->cleanupViewResults().size(), 0);
}

void TestUdcHandler::cleanupWhenNoElementRemains()
{
    seed();
    QVERIFY(store()->deleteViewResult(1));
    // Storing view result 2 again drops its links to category 4 and E2. Only the category is
    // connected again below, which leaves no element with a view result.
    QVERIFY(store()->addViewResult(2, QStringLiteral("news"), -1, QStringLiteral("All"), QStringLiteral("{p2}"),
                                   QStringLiteral("ticker"), QStringLiteral("2020-04-02T10:00:00"), QString()));
    QVERIFY(store()->connectCategoryWithViewResult(4, 2));

    // No element is left, category 4 is: its file stays, as does the
    // ownerless one.
    QCOMPARE(store()->cleanupViewResults().size(), 2);
    QCOMPARE(count(QStringLiteral("UdcElements")), 0);
    QCOMPARE(sorted(rows(QStringLiteral("SELECT Id FROM UdcMediaFiles"))),
             QStringList({QStringLiteral("12"), QStringLiteral("13")}));

    // Once the category goes, its file is returned and removed.
    QVERIFY(store()->deleteViewResult(2));
    const QList<UdcMediaFile> removed = store()->cleanupViewResults();
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().id, 12);
    QCOMPARE(removed.first().udcCategoryId, 4);
    QCOMPARE(rows(QStringLiteral("SELECT Id FROM UdcMediaFiles")), QStringList{QStringLiteral("13")});
}

void TestUdcHandler::cleanupOfOrphanedLinks()
{
    seed();
    // View result 2 vanishes by another way than deleteViewResult.
    run(QStringLiteral("DELETE FROM UdcViewResults WHERE Id = 2"));
    QCOMPARE(store()->cleanupViewResults().size(), 1);   // category 4's file
    // The link that is left is the one between category 3 and view result 1.
    QCOMPARE(count(QStringLiteral("UdcViewResultUdcCategory")), 1);
    QCOMPARE(rows(QStringLiteral("SELECT Id FROM UdcCategories")), QStringList{QStringLiteral("3")});
    // E2 is still referenced by view result 1, although its category is gone.
    QCOMPARE(count(QStringLiteral("UdcElements")), 3);
    // Category 4 was linked to E1 and E2, and both links go with it, although the elements
    // themselves stay.
    QCOMPARE(rows(QStringLiteral("SELECT UdcCategories_Id, UdcElements_Guid FROM UdcElementUdcCategory")),
             QStringList{QStringLiteral("3|{e1}")});
}

void TestUdcHandler::cleanupFailingHalfWayIsCompletedNextRun()
{
    seed();
    QVERIFY(store()->deleteViewResult(1));
    // The delete of the media-file rows fails once.
    run(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON UdcMediaFiles BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // One line: the operation, then SQLite's words.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral(
                             "^QList<UdcMediaFile> UdcHandler::cleanupViewResults\\(\\) \\(.*refused.*\\)$")));
    // The two files are returned even though deleting their rows failed, so the size of the list
    // does not tell whether the run succeeded; lastError() does. All four rows are still there.
    QCOMPARE(store()->cleanupViewResults().size(), 2);
    QVERIFY2(store()->lastError().contains(QLatin1String("refused")), qPrintable(store()->lastError()));
    QCOMPARE(count(QStringLiteral("UdcMediaFiles")), 4);
    // What ran before the failure stays done.
    QCOMPARE(count(QStringLiteral("UdcElements")), 1);

    // The trigger is part of the shared database. Left in place it would refuse this second run,
    // and also the DELETE with which init() prepares the next test.
    run(QStringLiteral("DROP TRIGGER refuse"));
    // The elements went in the first run, but their files are still found because the owner named
    // in the row no longer exists. A caller therefore gets the same two files twice and has to
    // cope with that. The successful run also clears lastError().
    QCOMPARE(store()->cleanupViewResults().size(), 2);
    QCOMPARE(store()->lastError(), QString());
    QCOMPARE(sorted(rows(QStringLiteral("SELECT Id FROM UdcMediaFiles"))),
             QStringList({QStringLiteral("12"), QStringLiteral("13")}));
    QCOMPARE(rows(QStringLiteral("SELECT UdcCategories_Id, UdcElements_Guid FROM UdcElementUdcCategory")),
             QStringList{QStringLiteral("4|{e2}")});
}

void TestUdcHandler::variantSlots()
{
    seed();
    // The slots are reachable by name.
    QVariantList elements;
    // Called with a single argument, as the default arguments of the slot allow; the comparison
    // below passes the other four explicitly. The direct connection is what makes a return value
    // possible, since a queued call cannot deliver one.
    QVERIFY(QMetaObject::invokeMethod(store(), "getElementsForViewResultVariantList", Qt::DirectConnection,
                                      Q_RETURN_ARG(QVariantList, elements), Q_ARG(int, 1)));
    QCOMPARE(elements, store()->getElementsForViewResultVariantList(1, {}, {}, QString(), 0));
    QCOMPARE(elements.size(), 3);
    for (const QVariant &item : qAsConst(elements)) {
        const QVariantMap element = item.toMap();
        QCOMPARE(sorted(element.keys()),
                 QStringList({QStringLiteral("elementValues"), QStringLiteral("externalId"), QStringLiteral("guid"),
                              QStringLiteral("lastModified"), QStringLiteral("mediaFiles"), QStringLiteral("name")}));
        // The key is present even though the list does not load the values: it holds an empty map.
        QCOMPARE(element.value(QStringLiteral("elementValues")).toMap(), QVariantMap());
        if (element.value(QStringLiteral("guid")) == QStringLiteral("{e1}")) {
            const QVariantList files = element.value(QStringLiteral("mediaFiles")).toList();
            QCOMPARE(files.size(), 2);
            const QVariantMap file = files.first().toMap();
            QCOMPARE(file.size(), 10);
            // The types inside the maps matter to whoever reads them: the size stays an unsigned
            // 64-bit number and the date is a QDateTime, not a text.
            QCOMPARE(file.value(QStringLiteral("sizeBytes")).userType(), int(QMetaType::ULongLong));
            QCOMPARE(file.value(QStringLiteral("lastModified")).userType(), int(QMetaType::QDateTime));
        }
    }

    const QVariantMap values = store()->getElementsValuesForElementVariantMap(QStringLiteral("{e1}"));
    QCOMPARE(sorted(values.keys()), QStringList({QStringLiteral("height"), QStringLiteral("width")}));
    // The values are keyed by name, which works because an element has one value per name. The
    // value is a text, "10", even if it looks like a number.
    QCOMPARE(values.value(QStringLiteral("width")).toMap(),
             (QVariantMap{{QStringLiteral("id"), 1},
                          {QStringLiteral("name"), QStringLiteral("width")},
                          {QStringLiteral("value"), QStringLiteral("10")}}));

    // Nothing found is an empty map, not one with empty fields, so isEmpty() is the test for it.
    // Spot instance 8 on the next line has no row of its own and gets view result 2, the one for
    // all, with its stored -1.
    QVERIFY(store()->getViewResultBySIIDVariantMap(99, QStringLiteral("weather")).isEmpty());
    const QVariantMap result = store()->getViewResultBySIIDVariantMap(8, QStringLiteral("news"));
    QCOMPARE(result.value(QStringLiteral("id")).toInt(), 2);
    QCOMPARE(result.value(QStringLiteral("spotInstanceId")).toInt(), -1);
    QCOMPARE(result.value(QStringLiteral("lastModifiedUtc")).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(result.value(QStringLiteral("elements")).toList(), QVariantList());
    const QVariantList categories = result.value(QStringLiteral("categories")).toList();
    QCOMPARE(categories.size(), 1);
    QCOMPARE(categories.first().toMap().value(QStringLiteral("lastModified")).userType(), int(QMetaType::QDateTime));
    QCOMPARE(categories.first().toMap().value(QStringLiteral("mediaFiles")).toList().size(), 1);

    QCOMPARE(store()->getViewResultsBySIIDVariantList(7).size(), 2);
    QCOMPARE(store()->getCategoriesBySIIDVariantList(7).size(), 2);
    QCOMPARE(store()->getMediaFilesByCategoryVariantList(4).size(), 1);
    QCOMPARE(store()->getMediaFilesByElementGUIDVariantList(QStringLiteral("{e1}")).size(), 2);
}

void TestUdcHandler::lookupsByExternalId()
{
    seed();
    // Category cat-4 again under another source, with an element of its own.
    QVERIFY(store()->addCategory(5, QStringLiteral("cat-4"), QStringLiteral("Sport 2"),
                                 QStringLiteral("2020-05-01T10:00:00"), 0));
    QVERIFY(store()->addViewResult(9, QStringLiteral("other"), 1, QStringLiteral("O"), QStringLiteral("{p9}"),
                                   QStringLiteral("x"), QStringLiteral("2020-04-09T10:00:00"), QStringLiteral("B1")));
    QVERIFY(store()->connectCategoryWithViewResult(5, 9));
    QVERIFY(store()->connectCategoryWithElement(5, QStringLiteral("{e3}")));

    const QVariantMap category =
        store()->getCategoryByExternalIDVariantMap(QStringLiteral("cat-4"), QStringLiteral("news"));
    QCOMPARE(category.value(QStringLiteral("id")).toInt(), 4);
    QCOMPARE(category.value(QStringLiteral("parentCategoryId")).toInt(), 3);
    // These lookups give the date as the stored text, unlike the variant slots above, which give a
    // QDateTime.
    QCOMPARE(category.value(QStringLiteral("lastModified")), QVariant(QStringLiteral("2020-01-02T10:00:00")));
    QCOMPARE(category.value(QStringLiteral("mediaFiles")).toList().size(), 1);
    // ext-3 belongs to E3, which is connected with category 5 and not with 4. It is listed
    // nevertheless, so the source does not narrow this list down.
    QCOMPARE(sorted(category.value(QStringLiteral("elementExternalIds")).toStringList()),
             QStringList({QStringLiteral("ext-1"), QStringLiteral("ext-2"), QStringLiteral("ext-3")}));
    // The category exists, but its only view result has the source "news".
    QVERIFY(store()->getCategoryByExternalIDVariantMap(QStringLiteral("cat-3"), QStringLiteral("other")).isEmpty());

    const QVariantMap element =
        store()->getElementByExternalIDVariantMap(QStringLiteral("ext-1"), QStringLiteral("news"));
    QCOMPARE(element.value(QStringLiteral("guid")).toString(), QStringLiteral("{e1}"));
    QCOMPARE(element.value(QStringLiteral("lastModified")), QVariant(QStringLiteral("2020-02-01T10:00:00")));
    // A lookup of a single element does fill in the values, in contrast to the lists of elements.
    QCOMPARE(sorted(element.value(QStringLiteral("elementValues")).toMap().keys()),
             QStringList({QStringLiteral("height"), QStringLiteral("width")}));
    QCOMPARE(element.value(QStringLiteral("mediaFiles")).toList().size(), 2);
    // In two categories: one text, the last row's.
    QCOMPARE(element.value(QStringLiteral("categoryExternalId")).userType(), int(QMetaType::QString));
    QVERIFY(QStringList({QStringLiteral("cat-3"), QStringLiteral("cat-4")})
                .contains(element.value(QStringLiteral("categoryExternalId")).toString()));
    QVERIFY(!store()
                 ->getElementByExternalIDVariantMap(QStringLiteral("ext-2"), QStringLiteral("news"))
                 .value(QStringLiteral("categoryExternalId"))
                 .isNull());
    QVERIFY(store()->addElement(QStringLiteral("{e4}"), QStringLiteral("ext-4"), QStringLiteral("Lonely"),
                                QStringLiteral("2020-01-01T00:00:00")));
    QVERIFY(store()->connectElementWithViewResult(QStringLiteral("{e4}"), 1));
    // An element without a category has no such key at all. Code that reads the map has to test
    // for the key rather than for an empty text.
    QVERIFY(!store()
                 ->getElementByExternalIDVariantMap(QStringLiteral("ext-4"), QStringLiteral("news"))
                 .contains(QStringLiteral("categoryExternalId")));
    QVERIFY(store()->getElementByExternalIDVariantMap(QStringLiteral("ext-1"), QStringLiteral("other")).isEmpty());
}

void TestUdcHandler::queriesOnThreadThatNeverOpened()
{
    seed();
    UdcHandler *s = store();
    // The start values are the opposite of what a failing store returns, so the checks below
    // cannot pass if the thread never ran its queries.
    bool exists = true;
    QString modified;
    int categories = -1;
    QString lastError;
    // Each failure is one line: the operation, then why.
    for (const char *operation : {"bool UdcHandler::categoryExists(int)", "QString UdcHandler::getLastModifiedCategory()",
                                  "int UdcHandler::countFor(const QString&, int)"}) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^QSqlQuery::(prepare|exec): database not open$")));
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QLatin1String(operation) + QStringLiteral(" (connection not open)")));
    }
    // A database connection in Qt may be used only in the thread that created it, so the handler
    // cannot fall back on the main thread's connection here.
    QScopedPointer<QThread> thread(QThread::create([&] {
        exists = s->categoryExists(3);
        modified = s->getLastModifiedCategory();
        categories = s->getCategoryCountForViewResult(1);
        lastError = s->lastError();
    }));
    thread->start();
    // The lambda writes to local variables of this function, so they may be read only after the
    // thread has ended. The limit of ten seconds turns a hang into a failed test.
    QVERIFY(thread->wait(10000));
    // The empty results came from a failed store, not from an empty one.
    QCOMPARE(lastError, QStringLiteral("int UdcHandler::countFor(const QString&, int) (connection not open)"));
    QVERIFY(!exists);
    QCOMPARE(modified, QStringLiteral("1900-01-01"));
    QCOMPARE(categories, 0);
    // The failures on the other thread leave the connection of this thread usable.
    QVERIFY(s->categoryExists(3));
}

// The class with Q_OBJECT is defined in a source file, so moc's output for it has to be included
// here, after the definition; otherwise linking fails for want of its meta-object.
OV_TEST_MAIN(TestUdcHandler)
#include "tst_udchandler.moc"
