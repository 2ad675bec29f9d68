// The user-defined-content synchronisation against the content-server
// stand-in (change sets, the missing records, media downloads from its file
// side) with a real udc.db, on a private bus with a fake trigger addon.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/udcutil.h"
#include "localdb/udchandler.h"
#include "netclient/filedownloader.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/privatebus.h"
#include "standincalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace {

// element() builds names from the first four characters, so guid1 gives "ext-1111" and "Element
// 1111". New guids should differ there.
const QString guid1 = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString guid2 = QStringLiteral("22222222-2222-2222-2222-222222222222");
const QString guid9 = QStringLiteral("99999999-9999-9999-9999-999999999999");
const QString modified = QStringLiteral("2024-01-01T00:00:00");

// Wraps an array in an object keyed by its item type, for example {"int":[1]}. The requests read
// back in missingRecordsFetched() have the same shape.
QJsonObject list(const QString &item, const QJsonArray &items)
{
    return {{item, items}};
}

// SizeBytes is fixed at 5, which fits both contents served here, "image" and "newer". A test with
// content of another length needs its own size.
QJsonObject mediaFile(int id, const QString &directory, const QString &name, const QString &extension,
                      const QString &url, qint32 crc)
{
    return {{QStringLiteral("Id"), id},
            {QStringLiteral("Name"), name},
            {QStringLiteral("Extension"), extension},
            {QStringLiteral("Crc"), crc},
            {QStringLiteral("SizeBytes"), 5},
            {QStringLiteral("DownloadUrl"), url},
            {QStringLiteral("Directory"), directory},
            {QStringLiteral("LastModified"), modified}};
}

QJsonObject category(int id, const QString &externalId, const QString &name, const QJsonArray &media = {})
{
    return {{QStringLiteral("Id"), id},
            {QStringLiteral("ExternalId"), externalId},
            {QStringLiteral("Name"), name},
            {QStringLiteral("LastModified"), modified},
            {QStringLiteral("ParentCategoryId"), 0},
            {QStringLiteral("MediaFiles"), list(QStringLiteral("UdcMediaFile"), media)}};
}

// Each name becomes a pair such as price and price-value, in the order given, which decides the
// ids the values get in the store. Every element names category 1, whether or not the test
// supplies that category.
QJsonObject element(const QString &guid, const QStringList &values)
{
    QJsonArray pairs;
    for (const QString &name : values)
        pairs.append(QJsonObject{{QStringLiteral("Name"), name}, {QStringLiteral("Value"), name + QStringLiteral("-value")}});
    return {{QStringLiteral("Guid"), guid},
            {QStringLiteral("ExternalId"), QStringLiteral("ext-") + guid.left(4)},
            {QStringLiteral("Name"), QStringLiteral("Element ") + guid.left(4)},
            {QStringLiteral("LastModified"), modified},
            {QStringLiteral("ElementValues"), list(QStringLiteral("UdcElementValue"), pairs)},
            {QStringLiteral("CategoryIDs"), list(QStringLiteral("int"), {1})}};
}

// The record carries no box id. The "box-1" that changeSetStored() finds in the row is therefore
// added on the client's side.
QJsonObject viewResult(int id, const QJsonArray &categories, const QJsonArray &guids)
{
    return {{QStringLiteral("Id"), id},
            {QStringLiteral("DataSourceKey"), QStringLiteral("source")},
            {QStringLiteral("SpotInstanceId"), 70},
            {QStringLiteral("PluginInstanceDisplayName"), QStringLiteral("Menu")},
            {QStringLiteral("PluginContainerGuid"), QStringLiteral("33333333-3333-3333-3333-333333333333")},
            {QStringLiteral("PluginContainerShortName"), QStringLiteral("menu")},
            {QStringLiteral("LastModified"), modified},
            {QStringLiteral("CategoryIDs"), list(QStringLiteral("int"), categories)},
            {QStringLiteral("ElementGuids"), list(QStringLiteral("guid"), guids)}};
}

// results holds the answers by operation; operations is added only when given and lets a test make
// a single operation fail while the others still have their answer.
QByteArray scenario(const QJsonObject &results, const QJsonObject &operations = {})
{
    QJsonObject all{{QStringLiteral("mode"), QStringLiteral("soap")}, {QStringLiteral("results"), results}};
    if (!operations.isEmpty())
        all.insert(QStringLiteral("operations"), operations);
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

// Answers both steps of a synchronisation: the change set itself and the confirmation that
// follows. confirmed is the server's reply to the second step and changes nothing in the data.
QJsonObject changeSet(const QJsonArray &categories, const QJsonArray &elements = {}, const QJsonArray &views = {},
                      const QJsonArray &deleted = {}, bool confirmed = true)
{
    const QJsonObject data{{QStringLiteral("ChangedCategories"), list(QStringLiteral("UdcCategory"), categories)},
                           {QStringLiteral("ChangedElements"), list(QStringLiteral("UdcElement"), elements)},
                           {QStringLiteral("ChangedViewResults"), list(QStringLiteral("UdcViewResult"), views)},
                           {QStringLiteral("DeletedViewResults"), list(QStringLiteral("int"), deleted)},
                           {QStringLiteral("CreateDate"), QStringLiteral("2024-01-02T03:04:05")}};
    return {{QStringLiteral("GetUdcChangedData"), QJsonObject{{QStringLiteral("GetUdcChangedDataResult"), data}}},
            {QStringLiteral("MarkUdcUpdateComplete"), QJsonObject{{QStringLiteral("MarkUdcUpdateCompleteResult"), confirmed}}}};
}

// Gives one string for each row with the columns joined by a bar, such as "42|<guid>|price". A
// statement that fails yields an empty list, so a test expecting no rows cannot tell the two
// apart.
QStringList rows(const QString &statement)
{
    QStringList result;
    QSqlQuery query = UdcHandler::instance()->run(QStringLiteral("read"), statement);
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns << query.value(i).toString();
        result << columns.join(QLatin1Char('|'));
    }
    return result;
}

// Every row of every table, to show that nothing changed.
QStringList everything()
{
    QStringList all;
    // The table name goes in before its rows, so equal rows in different tables stay distinct. The
    // ordering makes two reads comparable. A new table has to be added here and in init().
    for (const char *table : {"UdcCategories", "UdcElements", "UdcElementValues", "UdcMediaFiles", "UdcViewResults",
                              "UdcElementUdcCategory", "UdcViewResultUdcCategory", "UdcViewResultUdcElement"})
        all << QString::fromLatin1(table) << rows(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table)));
    return all;
}

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty one in a
// failed comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first, as the udc folder is removed before each test. A failed write is
// not reported here and shows up in the later comparison.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// Cleaned so that the paths built by appending to it compare and resolve plainly.
QString udcDir()
{
    return QDir::cleanPath(QString::fromStdString(paths::getUdcDir()));
}

} // namespace

// Members are destroyed in reverse order, so the client goes first, then the server it talks to,
// and the bus last.
class TestUdcUtil : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    std::unique_ptr<DLNetClient> m_client;

    DLNetClient *client() { return m_client.get(); }

    QString fileUrl(const QString &name, const QByteArray &content, qint32 *crc)
    {
        // The file has to be written before its checksum is taken, since the sum is read back from
        // the file being served. It is cast to a signed type for the record, so a sum with its top
        // bit set goes out as a negative number.
        writeFile(m_server.filesDir() + QLatin1Char('/') + name, content);
        *crc = qint32(FileDownloader::crc32OfFile(m_server.filesDir() + QLatin1Char('/') + name));
        return m_server.url() + QStringLiteral("/files/") + name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The helper returns the reason of a failure as text; an empty string means both the bus
        // and the server are up.
        const QString failed = startBusAndStandIn(m_bus, m_server);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        DownlinkConfig *config = DownlinkConfig::instance();
        QVERIFY(UdcHandler::instance());
        m_client = std::make_unique<DLNetClient>(m_server.endpoint(), config);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    void init()
    {
        // Runs before every test and every data row. Without it, stored value ids and leftover
        // rows would shift the exact ids and counts the tests expect. isActive() is true only if
        // the statement was executed.
        for (const char *table : {"UdcCategories", "UdcElements", "UdcElementValues", "UdcMediaFiles", "UdcViewResults",
                                  "UdcElementUdcCategory", "UdcViewResultUdcCategory", "UdcViewResultUdcElement"})
            QVERIFY(UdcHandler::instance()->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))).isActive());
        // Files go as well, so that a download from an earlier test cannot pass for one made by
        // the current test.
        QDir(udcDir()).removeRecursively();
    }

    // A change set lands in the store whole; element values take the ids
    // after the greatest stored one, in order. The result is the server's
    // answer to the confirmation, which carries the set's CreateDate.
    void changeSetStored_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("confirmation-refused") << false;
    }

    void changeSetStored()
    {
        QFETCH(bool, confirmed);
        UdcHandler *udc = UdcHandler::instance();
        // Seeds an element with value id 41, so that numbering has to go on from 42 instead of
        // starting afresh.
        QVERIFY(udc->addElement(QStringLiteral("44444444-4444-4444-4444-444444444444"), QStringLiteral("old"),
                                QStringLiteral("Old"), modified));
        QVERIFY(udc->addElementValue(41, QStringLiteral("n"), QStringLiteral("v"),
                                     QStringLiteral("44444444-4444-4444-4444-444444444444")));
        // This view result is the one the change set lists as deleted, by its id 3.
        QVERIFY(udc->addViewResult(3, QStringLiteral("gone"), 1, QStringLiteral("x"),
                                   QStringLiteral("33333333-3333-3333-3333-333333333333"), QStringLiteral("x"), modified,
                                   QStringLiteral("box-1")));
        m_server.setScenario(scenario(changeSet({category(1, QStringLiteral("c1"), QStringLiteral("Drinks"))},
                                                {element(guid1, {QStringLiteral("price"), QStringLiteral("size")}),
                                                 element(guid2, {QStringLiteral("price"), QStringLiteral("size")})},
                                                {viewResult(5, {1}, {guid1, guid2})}, {3}, confirmed)));
        // The server keeps its calls across tests and rows, so only those after this mark belong
        // to this one.
        const int marks = m_server.decodedCalls(QStringLiteral("MarkUdcUpdateComplete")).size();
        // In the refused row this is false, yet all the checks below still hold: a refused
        // confirmation does not undo the stored data.
        QCOMPARE(UDCUtil::getChangedData(client()), confirmed);

        // Two elements with two values each take 42 to 45, the first element's values before the
        // second's. The condition leaves out the seeded value 41.
        QCOMPARE(rows(QStringLiteral("SELECT Id, UdcElementGuid, Name FROM UdcElementValues WHERE Id > 41 ORDER BY Id")),
                 (QStringList{QStringLiteral("42|") + guid1 + QStringLiteral("|price"),
                              QStringLiteral("43|") + guid1 + QStringLiteral("|size"),
                              QStringLiteral("44|") + guid2 + QStringLiteral("|price"),
                              QStringLiteral("45|") + guid2 + QStringLiteral("|size")}));
        QVERIFY(udc->categoryExists(1));
        QCOMPARE(udc->getCategoryCountForViewResult(5), 1);
        QCOMPARE(udc->getElementCountForViewResult(5), 2);
        QCOMPARE(rows(QStringLiteral("SELECT BoxId FROM UdcViewResults WHERE Id = 5")), QStringList{QStringLiteral("box-1")});
        QVERIFY(!udc->viewResultExists(3));
        const QList<QJsonObject> calls = m_server.decodedCalls(QStringLiteral("MarkUdcUpdateComplete")).mid(marks);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("createDate")).toString(), QStringLiteral("2024-01-02T03:04:05"));
    }

    // One failing entry rolls the whole set back after every entry was
    // tried, and nothing is confirmed.
    void failedEntryRollsBack()
    {
        UdcHandler *udc = UdcHandler::instance();
        // A row from before the set, to show that the rollback takes back the set's own changes
        // and nothing older.
        QVERIFY(udc->addCategory(7, QStringLiteral("kept"), QStringLiteral("Kept"), modified, 0));
        const QStringList before = everything();
        // Category 1 is good, category 2 lacks its external id and category 3 its name. Two
        // different messages are expected below, so the import must go on past the first failure
        // to reach the second.
        m_server.setScenario(scenario(changeSet({category(1, QStringLiteral("c1"), QStringLiteral("Drinks")),
                                                 category(2, QString(), QStringLiteral("No external id")),
                                                 category(3, QStringLiteral("c3"), QString())},
                                                {element(guid1, {QStringLiteral("price")})})));
        const int marks = m_server.decodedCalls(QStringLiteral("MarkUdcUpdateComplete")).size();
        // Both "Invalid" messages are debug output, which initTestCase() switched off. An
        // ignoreMessage() that never matches fails the test, so the category has to be on during
        // the call.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nudchandler.debug=true"));
        QTest::ignoreMessage(QtDebugMsg, "UdcHandler::addCategory: Invalid ExternalId received");
        QTest::ignoreMessage(QtDebugMsg, "UdcHandler::addCategory: Invalid Name received");
        QTest::ignoreMessage(QtCriticalMsg, "UDC: Rolling back changes after error(s).");
        // The result is kept and checked only after the filter is back: a failing QVERIFY leaves
        // the function at once and would leave debug output on for the tests that follow.
        const bool result = UDCUtil::getChangedData(client());
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        QVERIFY(!result);
        QCOMPARE(everything(), before);
        QCOMPARE(m_server.decodedCalls(QStringLiteral("MarkUdcUpdateComplete")).size(), marks);
    }

    // An unanswered request is not an empty change set.
    void faultedRequestConfirmsNothing()
    {
        // The confirmation still has a good answer waiting, and only the first request faults. A
        // client that took the fault for an empty set would confirm it, and the count below would
        // show that.
        m_server.setScenario(scenario(changeSet({}), {{QStringLiteral("GetUdcChangedData"),
                                                       QJsonObject{{QStringLiteral("fault"),
                                                                    QJsonArray{QStringLiteral("Receiver"), QStringLiteral("boom")}}}}}));
        const int marks = m_server.decodedCalls(QStringLiteral("MarkUdcUpdateComplete")).size();
        QVERIFY(!UDCUtil::getChangedData(client()));
        QCOMPARE(m_server.decodedCalls(QStringLiteral("MarkUdcUpdateComplete")).size(), marks);
    }

    // Media files land below the udc folder along their server directory;
    // a place outside the folder is never written. The addon hears of it.
    void mediaFilesDownloaded()
    {
        qint32 crc = 0;
        const QString url = fileUrl(QStringLiteral("x.png"), "image", &crc);
        // Only file 10 stays inside, as a/b/x.png once the backslashes are turned. File 11 climbs
        // out with "..", file 12 names an absolute folder, and file 14 has a harmless folder but
        // the name "..", so "c/.." is the udc folder itself.
        m_server.setScenario(scenario(changeSet({category(1, QStringLiteral("c1"), QStringLiteral("Drinks"),
                                                          {mediaFile(10, QStringLiteral("a\\b"), QStringLiteral("x"), QStringLiteral(".png"), url, crc),
                                                           mediaFile(11, QStringLiteral("..\\..\\x"), QStringLiteral("x"), QStringLiteral(".png"), url, crc),
                                                           mediaFile(12, QStringLiteral("/etc"), QStringLiteral("x"), QStringLiteral(".png"), url, crc),
                                                           mediaFile(14, QStringLiteral("c"), QStringLiteral(".."), QString(), url, crc)})})));
        // The three refused files do not fail the set: it is stored and confirmed without them.
        QVERIFY(UDCUtil::getChangedData(client()));
        UdcHandler *udc = UdcHandler::instance();
        QVERIFY(udc->mediaFileExists(10));
        QVERIFY(!udc->mediaFileExists(11));
        QVERIFY(!udc->mediaFileExists(12));
        QVERIFY(!udc->mediaFileExists(14));
        // A row that leads outside, as an older version may have stored it.
        QVERIFY(udc->run(QStringLiteral("insert"),
                         QStringLiteral("INSERT INTO UdcMediaFiles (Id, Name, Extension, Crc, SizeBytes, DownloadUrl, "
                                        "Directory, UdcCategoryId, LastModified, IsDownloaded) VALUES (13, 'y', '.png', ?, 5, ?, "
                                        "'../../y', 1, '2024-01-01', 0)"),
                         {crc, url})
                        .isActive());

        // The addon must be on the bus before the refresh. Row 13 was put in by SQL, past the
        // check made on import, so the download step has to turn it away by itself.
        ov::test::FakePlayer addon(QStringLiteral("com.orvanta.addons.UDCTrigger"), {}, m_bus->environment());
        QVERIFY2(addon.isRunning(), qPrintable(addon.errorString()));
        UDCUtil::triggerRefresh(client());
        QVERIFY(!addon.waitForCall(QStringLiteral("Refresh ")).isEmpty());

        QCOMPARE(readAll(udcDir() + QStringLiteral("/a/b/x.png")), QByteArray("image"));
        // A refused row is not marked as downloaded; it stays in the list of files to fetch.
        QCOMPARE(udc->getMediaFilesToDownload().size(), 1); // only the row that leads outside
        const QString media = QDir::cleanPath(udcDir() + QStringLiteral("/.."));
        // Where file 11 would have landed: from the udc folder two levels up, then x/x.png. The
        // next line does the same for row 13.
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(udcDir() + QStringLiteral("/../../x/x.png"))));
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(udcDir() + QStringLiteral("/../../y/y.png"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/etc/x.png")));
        // The folder above may hold nothing but udc, which also catches a stray file the single
        // paths above would miss.
        QCOMPARE(QDir(media).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("udc")});
    }

    // A download that does not finish (downloads switched off) keeps the
    // file already there and leaves the row for the next refresh, which
    // also ends quietly without an addon.
    void unfinishedDownloadKeepsTheFile()
    {
        qint32 crc = 0;
        const QString url = fileUrl(QStringLiteral("k.txt"), "newer", &crc);
        m_server.setScenario(scenario(changeSet({category(1, QStringLiteral("c1"), QStringLiteral("Drinks"),
                                                          {mediaFile(20, QStringLiteral("keep"), QStringLiteral("k"), QStringLiteral(".txt"), url, crc)})})));
        QVERIFY(UDCUtil::getChangedData(client()));
        const QString target = udcDir() + QStringLiteral("/keep/k.txt");
        // Puts other content at the target while its row is still waiting, so the comparisons can
        // tell a kept file from a replaced one.
        writeFile(target, "earlier");
        DownlinkConfig *config = DownlinkConfig::instance();
        // With -1 no download finishes, and with 0 the later refresh gets its file. Each change of
        // the setting is followed by readDownloadLimits() to bring it into effect.
        config->setLocalValue(DOWNLOAD_LIMIT, -1);
        config->readDownloadLimits();
        UDCUtil::triggerRefresh(client());
        // Put back before the checks, because the configuration is shared and a failing check
        // would otherwise leave downloads off for the next test.
        config->setLocalValue(DOWNLOAD_LIMIT, 0);
        config->readDownloadLimits();
        QCOMPARE(readAll(target), QByteArray("earlier"));
        QCOMPARE(UdcHandler::instance()->getMediaFilesToDownload().size(), 1);

        // The same row is taken up again without a new change set, as it was never marked as
        // downloaded.
        UDCUtil::triggerRefresh(client());
        QCOMPARE(readAll(target), QByteArray("newer"));
        QVERIFY(UdcHandler::instance()->getMediaFilesToDownload().isEmpty());
    }

    // Categories and elements that view results name but the store lacks
    // are asked for and stored.
    void missingRecordsFetched()
    {
        UdcHandler *udc = UdcHandler::instance();
        QVERIFY(udc->addViewResult(5, QStringLiteral("source"), 70, QStringLiteral("Menu"),
                                   QStringLiteral("33333333-3333-3333-3333-333333333333"), QStringLiteral("menu"), modified,
                                   QStringLiteral("box-1")));
        // The links are stored although neither category 9 nor the element exists yet. Such links
        // without a target are what the refresh looks for.
        QVERIFY(udc->connectCategoriesWithViewResult({9}, 5));
        QVERIFY(udc->connectElementsWithViewResult({guid9}, 5));
        QJsonObject results{
                {QStringLiteral("GetUdcCategories"),
                 QJsonObject{{QStringLiteral("GetUdcCategoriesResult"),
                              list(QStringLiteral("UdcCategory"), {category(9, QStringLiteral("c9"), QStringLiteral("Nine"))})}}},
                {QStringLiteral("GetUdcElements"),
                 QJsonObject{{QStringLiteral("GetUdcElementsResult"),
                              list(QStringLiteral("UdcElement"), {element(guid9, {QStringLiteral("price")})})}}}};
        m_server.setScenario(scenario(results));
        UDCUtil::triggerRefresh(client());
        // The request must name just the missing id. last() picks this test's call, as the server
        // also keeps older ones.
        QCOMPARE(m_server.decodedCalls(QStringLiteral("GetUdcCategories")).last().value(QStringLiteral("categoryIDs"))
                         .toObject().value(QStringLiteral("int")).toArray(),
                 QJsonArray{9});
        QCOMPARE(m_server.decodedCalls(QStringLiteral("GetUdcElements")).last().value(QStringLiteral("elementGuids"))
                         .toObject().value(QStringLiteral("guid")).toArray(),
                 QJsonArray{guid9});
        QVERIFY(udc->categoryExists(9));
        QVERIFY(udc->elementExists(guid9));
        // A fetched element brings its values with it, as one from a change set does.
        QCOMPARE(rows(QStringLiteral("SELECT Name, Value FROM UdcElementValues")), QStringList{QStringLiteral("price|price-value")});
        // Nothing is left to ask for, even though the fetched element names category 1, which is
        // not stored: only categories named by view results count as missing.
        QVERIFY(udc->getMissingCategoryIDs().isEmpty());
        QVERIFY(udc->getMissingElementGUIDs().isEmpty());
    }
};

OV_TEST_MAIN(TestUdcUtil)
#include "tst_udcutil.moc"
