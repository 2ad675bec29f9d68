/*
 * Sends HTTP requests over loopback to a UdcRequestHelper and compares its JSON answers with rows
 * put into the UDC store beforehand. initTestCase fills the singleton store, sets the local port
 * and then starts the listener; the tests after it share that data and only read it, so none
 * relies on another having run. get() fetches a path, json() turns the body into an object, and
 * element() and elementNames() pick out what a test compares. valueConversion takes a shorter way
 * and calls the static conversion function directly, without a request.
 */
#include "core/serverconfig.h"
#include "localdb/udchandler.h"
#include "runtime/jsonnesting.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/rawhttp.h"
#include "testsupport/testmain.h"
#include "udc/udcrequesthelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include <memory>

using ov::test::RawHttpAnswer;

namespace {

// Stored as the value "title" of Cologne and parsed again in elementValues_data for the answer
// expected without a locale, so both sides change together. Its $type carries a suffix after a
// comma, while a row in valueConversion_data has none; both are read as multi-language values.
const QString kMultiLanguage = QStringLiteral(
    R"({"$type":"Orvanta.UDC.Framework.MultiLanguageValue, Orvanta.UDC","en":"Hello","de":"Hallo"})");

// A body that is not a JSON object gives an empty object here. Lookups in it then yield undefined
// values, so a comparison with the expected data fails instead of the parse error showing up.
QJsonObject json(const RawHttpAnswer &answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

} // namespace

// The API behind a real dispatcher on loopback over a udc.db filled through
// the store: spot instance 5 has the view result "news" for box B1 with a
// root category and a child (which owns a media file) and three elements;
// "Cologne" carries values of every kind and two files whose keys collide.
class TestUdcRequestHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // QtTest calls a _data slot before the slot of the same name and runs that slot once for each
    // row, so the two names have to stay in step.
    void routes_data();
    void routes();
    void elementValues_data();
    void elementValues();
    void elementAndCategoryObjects();
    void ordering_data();
    void ordering();
    void elementFilters_data();
    void elementFilters();
    void valueConversion_data();
    void valueConversion();

private:
    // Kept out of the slots section because QtTest would run an argument-free private slot as a
    // test.
    RawHttpAnswer get(const QByteArray &path);
    QJsonObject element(const QJsonObject &viewResult, const QString &name);
    QStringList elementNames(const QByteArray &query);

    // Made at the end of initTestCase, once the store and the port setting are ready, and released
    // in cleanupTestCase. get() dereferences it, so it must be set before any request.
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

// The rows written here are the expected values of nearly every test below, so a changed id, name
// or link has to be followed through them. QVERIFY leaves the function at the first failure, and
// QtTest then skips the test functions rather than running them on a half-filled store.
void TestUdcRequestHelper::initTestCase()
{
    UdcHandler *s = UdcHandler::instance();
    QVERIFY(s);
    // The last argument is the parent id. Category 3 has 0, which the API answers as a null
    // ParentCategoryId; category 4 has 3 and answers 3.
    QVERIFY(s->addCategory(3, QStringLiteral("cat-3"), QStringLiteral("Weather"), QStringLiteral("2020-01-01T10:00:00"), 0));
    QVERIFY(s->addCategory(4, QStringLiteral("cat-4"), QStringLiteral("Sport"), QStringLiteral("2020-01-02T10:00:00"), 3));
    // The names go in as Cologne, Aachen, Bonn, which is neither ascending nor descending, so a
    // sorted answer cannot be mistaken for the order of insertion.
    QVERIFY(s->addElement(QStringLiteral("{e1}"), QStringLiteral("ext-1"), QStringLiteral("Cologne"),
                          QStringLiteral("2020-02-01T10:00:00")));
    QVERIFY(s->addElement(QStringLiteral("{e2}"), QStringLiteral("ext-2"), QStringLiteral("Aachen"),
                          QStringLiteral("2020-02-02T10:00:00")));
    QVERIFY(s->addElement(QStringLiteral("{e3}"), QStringLiteral("ext-3"), QStringLiteral("Bonn"),
                          QStringLiteral("2020-02-03T10:00:00")));
    // One value for each outcome of the conversion: "title" depends on the locale, "count" and
    // "plain" stay text, "empty" and "list" become null, and "object" becomes a JSON object.
    // elementValues checks all six by name.
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("title"), kMultiLanguage},   {QStringLiteral("count"), QStringLiteral("42")},
        {QStringLiteral("empty"), QStringLiteral("{}")}, {QStringLiteral("list"), QStringLiteral("[1,2]")},
        {QStringLiteral("plain"), QStringLiteral("not json")}, {QStringLiteral("object"), QStringLiteral(R"({"a":1})")},
    };
    uint id = 1;
    for (const auto &value : values)
        QVERIFY(s->addElementValue(id++, value.first, value.second, QStringLiteral("{e1}")));
    // The last argument names the owner: the GUID ties files 10 and 11 to Cologne, while the
    // number 4 ties file 12 to the Sport category. The C++ literal "b\\x" holds a single
    // backslash, which the API must turn into a forward slash.
    QVERIFY(s->addMediaFile(10, QStringLiteral("LOGO"), QStringLiteral(".png"), 1, 100, QStringLiteral("http://s/1"),
                            QStringLiteral("b\\x"), QStringLiteral("2020-03-01T10:00:00"), QString(QStringLiteral("{e1}"))));
    QVERIFY(s->addMediaFile(11, QStringLiteral("logo"), QStringLiteral(".jpg"), 2, 200, QStringLiteral("http://s/2"),
                            QStringLiteral("b\\x"), QStringLiteral("2020-03-01T10:00:00"), QString(QStringLiteral("{e1}"))));
    QVERIFY(s->addMediaFile(12, QStringLiteral("sport"), QStringLiteral(".jpg"), 3, 300, QStringLiteral("http://s/3"),
                            QStringLiteral("cat"), QStringLiteral("2020-03-01T10:00:00"), 4));
    // View result 1 has the key "news", spot instance 5 and box B1, the three things the request
    // paths select by. "News" comes back as PluginInstanceName and "{p1}" as ContainerGuid.
    QVERIFY(s->addViewResult(1, QStringLiteral("news"), 5, QStringLiteral("News"), QStringLiteral("{p1}"),
                             QStringLiteral("ticker"), QStringLiteral("2020-04-01T10:00:00"), QStringLiteral("B1")));
    // These links give the counts used later: two categories and three elements for view result 1.
    // Cologne alone is linked to categories, so the CategoryIds of Aachen must come back as an
    // empty array.
    QVERIFY(s->connectCategoriesWithViewResult({3, 4}, 1));
    QVERIFY(s->connectElementsWithViewResult({QStringLiteral("{e1}"), QStringLiteral("{e2}"), QStringLiteral("{e3}")}, 1));
    QVERIFY(s->connectCategoriesWithElement({3, 4}, QStringLiteral("{e1}")));

    // Read once at construction.
    ServerConfig::instance()->setLocalValue(QStringLiteral("LOCAL_PORT"), QStringLiteral("9191"));
    // Requests go to the port the listener reports. The 9191 set above shows up in
    // MediaFileBaseUrl instead, which lets elementAndCategoryObjects tell that the URL is built
    // from the setting.
    m_listener = std::make_unique<ov::test::LoopbackListener>(new UdcRequestHelper);
    QVERIFY(m_listener->isListening());
}

// Ends the listener at a fixed point, before the test object itself goes away. Resetting an empty
// pointer does nothing, so this also holds when initTestCase stopped before making the listener.
void TestUdcRequestHelper::cleanupTestCase()
{
    m_listener.reset();
}

// The path includes the query. Callers percent-encode values with special characters before
// passing them in.
RawHttpAnswer TestUdcRequestHelper::get(const QByteArray &path)
{
    return ov::test::rawHttp(QHostAddress::LocalHost, m_listener->port(), QByteArrayLiteral("GET"), path);
}

// Searches by name, so tests need not know the order of the elements. Without a match the result
// is an empty object whose members read as undefined; since undefined does not equal null in
// QJsonValue, even a comparison with null fails for a missing element.
QJsonObject TestUdcRequestHelper::element(const QJsonObject &viewResult, const QString &name)
{
    const QJsonArray elements = viewResult.value(QLatin1String("Elements")).toArray();
    for (const QJsonValue &value : elements) {
        if (value.toObject().value(QLatin1String("Name")).toString() == name)
            return value.toObject();
    }
    return {};
}

// The query is appended straight after "siid=5", so it must be empty or begin with an ampersand.
// The names keep the order of the answer, which ordering() depends on.
QStringList TestUdcRequestHelper::elementNames(const QByteArray &query)
{
    const QJsonObject answer = json(get("/REST/UdcWs/v2/Elements/news?siid=5" + query));
    QStringList names;
    for (const QJsonValue &value : answer.value(QLatin1String("Result")).toArray())
        names.append(value.toObject().value(QLatin1String("Name")).toString());
    return names;
}

void TestUdcRequestHelper::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    // "none": no body; "error:<text>"; "list:<n>"; "counted:<n>" (with
    // TotalCount); "object".
    QTest::addColumn<QString>("expected");
    // A member the first result must have (tells a list route from another).
    QTest::addColumn<QString>("member");

    // Two spellings of the prefix are accepted. The all-lowercase one is not claimed by the helper
    // and gives 501, unlike an unknown route below an accepted prefix, which gives 200 with an
    // empty body.
    QTest::newRow("UdcWS spelling") << QByteArray("/REST/UdcWS/v2/DataSourceList/?siid=5") << 200 << "list:1" << "Categories";
    QTest::newRow("UdcWs spelling") << QByteArray("/REST/UdcWs/v2/DataSourceList/?siid=5") << 200 << "list:1" << "Categories";
    QTest::newRow("other letter case not taken") << QByteArray("/REST/udcws/v2/DataSourceList/?siid=5") << 501 << "none" << "";
    QTest::newRow("list, empty siid") << QByteArray("/REST/UdcWs/v2/DataSourceList/?siid=") << 200
                                      << "error:No valid SIID provided." << "";
    QTest::newRow("list, no siid") << QByteArray("/REST/UdcWs/v2/DataSourceList/") << 200
                                   << "error:No valid SIID provided." << "";
    // The siid must be a number as a whole: "5x" is refused like an empty one and not read as 5.
    QTest::newRow("list, siid no number") << QByteArray("/REST/UdcWs/v2/DataSourceList/?siid=5x") << 200
                                          << "error:No valid SIID provided." << "";
    // The piece after the slash names a box. A box or spot without view results is still a
    // success, with an empty list rather than an error.
    QTest::newRow("list of the box") << QByteArray("/REST/UdcWs/v2/DataSourceList/B1?siid=5") << 200 << "list:1" << "Elements";
    QTest::newRow("list of another box") << QByteArray("/REST/UdcWs/v2/DataSourceList/B2?siid=5") << 200 << "list:0" << "";
    QTest::newRow("list, other spot") << QByteArray("/REST/UdcWs/v2/DataSourceList/?siid=6") << 200 << "list:0" << "";
    // ElementCount marks the summary, Categories and Elements mark the full list. A bad siid on
    // the summary gives an empty list, where the full list gives an error.
    QTest::newRow("summary") << QByteArray("/REST/UdcWs/v2/DataSourceList/Summary?siid=5") << 200 << "list:1" << "ElementCount";
    QTest::newRow("summary, empty siid") << QByteArray("/REST/UdcWs/v2/DataSourceList/Summary?siid=") << 200 << "list:0" << "";
    QTest::newRow("summary, siid no number") << QByteArray("/REST/UdcWs/v2/DataSourceList/Summary?siid=abc") << 200 << "list:0" << "";
    // Summary counts as such only when it is the last piece. Here the full list comes back with
    // the one view result of box B1, so neither "Summary" nor "x" was taken as a box name.
    QTest::newRow("summary with more pieces is a list")
        << QByteArray("/REST/UdcWs/v2/DataSourceList/Summary/x?siid=5") << 200 << "list:1" << "Categories";
    QTest::newRow("list without its slash") << QByteArray("/REST/UdcWs/v2/DataSourceList?siid=5") << 200 << "none" << "";
    // Pieces after the box are ignored on this route, whereas the Categories route below answers
    // nothing once there is an extra piece. A wrong box and an unknown key give the same error
    // text.
    QTest::newRow("data source, box and extra") << QByteArray("/REST/UdcWs/v2/DataSource/news/B1/extra?siid=5") << 200
                                                << "object" << "";
    QTest::newRow("data source, other box") << QByteArray("/REST/UdcWs/v2/DataSource/news/B2?siid=5") << 200
                                            << "error:View not found." << "";
    QTest::newRow("data source, unknown key") << QByteArray("/REST/UdcWs/v2/DataSource/sport?siid=5") << 200
                                              << "error:View not found." << "";
    QTest::newRow("data source, no siid") << QByteArray("/REST/UdcWs/v2/DataSource/news") << 200
                                          << "error:No valid SIID provided." << "";
    QTest::newRow("data source without key") << QByteArray("/REST/UdcWs/v2/DataSource/?siid=5") << 200 << "none" << "";
    QTest::newRow("categories") << QByteArray("/REST/UdcWs/v2/Categories/news?siid=5") << 200 << "counted:2" << "ParentCategoryId";
    QTest::newRow("categories, extra piece") << QByteArray("/REST/UdcWs/v2/Categories/news/extra?siid=5") << 200 << "none" << "";
    QTest::newRow("categories, siid no number") << QByteArray("/REST/UdcWs/v2/Categories/news?siid=abc") << 200
                                                << "counted:0" << "";
    // A categoryId that is not a number drops the filter, so all three elements come back. A
    // missing siid or an unknown key instead gives a counted list of zero.
    QTest::newRow("elements") << QByteArray("/REST/UdcWs/v2/Elements/news?siid=5") << 200 << "counted:3" << "ElementValues";
    QTest::newRow("elements, category no number") << QByteArray("/REST/UdcWs/v2/Elements/news?siid=5&categoryId=x") << 200
                                                  << "counted:3" << "";
    QTest::newRow("elements, unknown key") << QByteArray("/REST/UdcWs/v2/Elements/sport?siid=5") << 200 << "counted:0" << "";
    QTest::newRow("elements, no siid") << QByteArray("/REST/UdcWs/v2/Elements/news") << 200 << "counted:0" << "";
    QTest::newRow("elements without key") << QByteArray("/REST/UdcWs/v2/Elements/?siid=5") << 200 << "none" << "";
    QTest::newRow("unknown route") << QByteArray("/REST/UdcWs/v2/Other/news?siid=5") << 200 << "none" << "";
}

void TestUdcRequestHelper::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, expected);
    QFETCH(QString, member);
    const RawHttpAnswer answer = get(path);
    QCOMPARE(answer.status, status);
    if (expected == QLatin1String("none")) {
        // An empty body is required only with status 200; for the 501 row the status alone is
        // checked.
        if (status == 200)
            QCOMPARE(answer.body, QByteArray());
        return;
    }
    QCOMPARE(answer.headers.value("content-type"), QByteArray("application/json"));
    // Checked separately because fromJson would otherwise turn a malformed body into an empty
    // object, and the failure would look like a missing member.
    QJsonParseError error;
    const QJsonObject body = QJsonDocument::fromJson(answer.body, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, answer.body.constData());
    // Splits at the first colon: "counted:2" gives the kind "counted" and the argument "2".
    // "object" has no colon, so it is all kind and its argument is empty.
    const QString kind = expected.section(QLatin1Char(':'), 0, 0);
    const QString argument = expected.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("error")) {
        // Compares the whole body, so an error answer may carry no Result or other member beside
        // these two.
        QCOMPARE(body, (QJsonObject{{QStringLiteral("Error"), argument}, {QStringLiteral("Success"), false}}));
        return;
    }
    QCOMPARE(body.value(QLatin1String("Success")), QJsonValue(true));
    QVERIFY(!body.contains(QLatin1String("Error")));
    if (kind == QLatin1String("object")) {
        QCOMPARE(body.value(QLatin1String("Result")).toObject().value(QLatin1String("Key")).toString(),
                 QStringLiteral("news"));
        return;
    }
    const QJsonArray result = body.value(QLatin1String("Result")).toArray();
    QCOMPARE(result.size(), argument.toInt());
    // TotalCount must be present for "counted" rows and absent for "list" rows; where present it
    // must equal the number of results, as with 3 and 3 for the elements.
    QCOMPARE(body.contains(QLatin1String("TotalCount")), kind == QLatin1String("counted"));
    if (body.contains(QLatin1String("TotalCount")))
        QCOMPARE(body.value(QLatin1String("TotalCount")).toInt(), argument.toInt());
    // first() needs a non-empty array, so rows that expect zero results must leave the member
    // empty.
    if (!member.isEmpty())
        QVERIFY2(result.first().toObject().contains(member), answer.body.constData());
}

void TestUdcRequestHelper::elementValues_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QJsonValue>("title");
    QTest::newRow("en") << QByteArray("&locale=en") << QJsonValue(QStringLiteral("Hello"));
    QTest::newRow("de") << QByteArray("&locale=de") << QJsonValue(QStringLiteral("Hallo"));
    // A language the value lacks gives null; there is no fallback to another language.
    QTest::newRow("fr: not there") << QByteArray("&locale=fr") << QJsonValue(QJsonValue::Null);
    QTest::newRow("no locale: whole value")
        << QByteArray() << QJsonValue(QJsonDocument::fromJson(kMultiLanguage.toUtf8()).object());
}

// The locale reaches the values on every route that converts them.
void TestUdcRequestHelper::elementValues()
{
    QFETCH(QByteArray, locale);
    QFETCH(QJsonValue, title);
    // The three answers have different shapes. DataSource has one view result as its Result,
    // DataSourceList an array of view results, and Elements an array of elements.
    const QJsonObject source = json(get("/REST/UdcWs/v2/DataSource/news?siid=5" + locale));
    const QJsonObject list = json(get("/REST/UdcWs/v2/DataSourceList/?siid=5" + locale));
    const QJsonObject elements = json(get("/REST/UdcWs/v2/Elements/news?siid=5" + locale));
    // element() looks inside an "Elements" member, which this Result array does not have, so
    // Cologne is searched for by hand.
    QJsonObject fromElements;
    for (const QJsonValue &value : elements.value(QLatin1String("Result")).toArray()) {
        if (value.toObject().value(QLatin1String("Name")) == QJsonValue(QStringLiteral("Cologne")))
            fromElements = value.toObject();
    }
    const QList<QJsonObject> cologne{
        element(source.value(QLatin1String("Result")).toObject(), QStringLiteral("Cologne")),
        element(list.value(QLatin1String("Result")).toArray().first().toObject(), QStringLiteral("Cologne")),
        fromElements,
    };
    // The locale may change only "title"; the other five values must be the same in each row and
    // on all three routes. Comparing with an explicit null also proves that the member exists, as
    // a missing one would be undefined.
    for (const QJsonObject &object : cologne) {
        const QJsonObject values = object.value(QLatin1String("ElementValues")).toObject();
        QCOMPARE(values.value(QLatin1String("title")), title);
        QCOMPARE(values.value(QLatin1String("count")), QJsonValue(QStringLiteral("42")));
        QCOMPARE(values.value(QLatin1String("empty")), QJsonValue(QJsonValue::Null));
        QCOMPARE(values.value(QLatin1String("list")), QJsonValue(QJsonValue::Null));
        QCOMPARE(values.value(QLatin1String("plain")), QJsonValue(QStringLiteral("not json")));
        QCOMPARE(values.value(QLatin1String("object")), QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}));
    }
}

void TestUdcRequestHelper::elementAndCategoryObjects()
{
    const QJsonObject viewResult = json(get("/REST/UdcWs/v2/DataSource/news/B1?siid=5")).value(QLatin1String("Result")).toObject();
    QCOMPARE(viewResult.value(QLatin1String("ContainerGuid")).toString(), QStringLiteral("{p1}"));
    QCOMPARE(viewResult.value(QLatin1String("PluginInstanceName")).toString(), QStringLiteral("News"));
    // The answer has a space and milliseconds, in the form 2020-04-01 10:00:00.000, unlike the
    // stamps with a "T" given to the store. Only the form is checked, not the time.
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    QVERIFY(stamp.match(viewResult.value(QLatin1String("LastModified")).toString()).hasMatch());

    const QJsonObject cologne = element(viewResult, QStringLiteral("Cologne"));
    QCOMPARE(cologne.value(QLatin1String("Guid")).toString(), QStringLiteral("{e1}"));
    QCOMPARE(cologne.value(QLatin1String("ExternalId")).toString(), QStringLiteral("ext-1"));
    QVERIFY(stamp.match(cologne.value(QLatin1String("LastModified")).toString()).hasMatch());
    QJsonArray ids = cologne.value(QLatin1String("CategoryIds")).toArray();
    // Array comparison includes the order, so the ids must come back as 3, then 4.
    QCOMPARE(ids, (QJsonArray{3, 4}));
    // "LOGO" and "logo" share one key; the store's last one stays.
    const QJsonObject files = cologne.value(QLatin1String("MediaFiles")).toObject();
    QCOMPARE(files.keys(), QStringList{QStringLiteral("Logo")});
    // Asks the store which file is last instead of assuming the order of insertion. If file 11 is
    // last, the expected text is "logo.jpg".
    const UdcMediaFile last = UdcHandler::instance()->getMediaFilesByElementGUID(QStringLiteral("{e1}")).last();
    QCOMPARE(files.value(QLatin1String("Logo")).toString(), last.name + last.extension);
    QCOMPARE(cologne.value(QLatin1String("MediaFileDirectory")).toString(), QStringLiteral("b/x"));
    // Joined from the loopback address, the LOCAL_PORT setting, "/udc/" and the directory with its
    // slash already turned.
    QCOMPARE(cologne.value(QLatin1String("MediaFileBaseUrl")).toString(), QStringLiteral("http://127.0.0.1:9191/udc/b/x"));

    const QJsonObject aachen = element(viewResult, QStringLiteral("Aachen"));
    // An element without data keeps its members: containers are empty and the two directory
    // members are null. The comparison is made on QJsonValue because toObject() or toArray() would
    // make a missing member look empty as well.
    QCOMPARE(aachen.value(QLatin1String("MediaFiles")), QJsonValue(QJsonObject()));
    QCOMPARE(aachen.value(QLatin1String("ElementValues")), QJsonValue(QJsonObject()));
    QCOMPARE(aachen.value(QLatin1String("CategoryIds")), QJsonValue(QJsonArray()));
    QCOMPARE(aachen.value(QLatin1String("MediaFileDirectory")), QJsonValue(QJsonValue::Null));
    QCOMPARE(aachen.value(QLatin1String("MediaFileBaseUrl")), QJsonValue(QJsonValue::Null));

    // The view result lists each category's own files; the Categories route
    // lists none.
    QMap<int, QJsonObject> categories;
    // Keyed by id, so the test does not depend on the order of the categories; QMap returns its
    // keys sorted, which makes the comparison with 3 and 4 stable.
    for (const QJsonValue &value : viewResult.value(QLatin1String("Categories")).toArray())
        categories.insert(value.toObject().value(QLatin1String("Id")).toInt(), value.toObject());
    QCOMPARE(categories.keys(), (QList<int>{3, 4}));
    QCOMPARE(categories[3].value(QLatin1String("ParentCategoryId")), QJsonValue(QJsonValue::Null));
    QCOMPARE(categories[4].value(QLatin1String("ParentCategoryId")), QJsonValue(3));
    QCOMPARE(categories[4].value(QLatin1String("Name")).toString(), QStringLiteral("Sport"));
    // The comparison covers the whole array, so a category's file must show its id, checksum and
    // size and nothing else, such as its name or URL.
    QCOMPARE(categories[4].value(QLatin1String("MediaFiles")),
             QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("Id"), 12}, {QStringLiteral("Crc"), 3},
                                               {QStringLiteral("SizeBytes"), 300}}}));
    const QJsonObject summary = json(get("/REST/UdcWs/v2/DataSourceList/Summary?siid=5"))
                                    .value(QLatin1String("Result")).toArray().first().toObject();
    QCOMPARE(summary.value(QLatin1String("CategoryCount")).toInt(), 2);
    QCOMPARE(summary.value(QLatin1String("ElementCount")).toInt(), 3);
    QCOMPARE(summary.value(QLatin1String("Key")).toString(), QStringLiteral("news"));
    // The loop checks the categories that come back; that there are two is held by the
    // "categories" row in routes_data.
    for (const QJsonValue &value : json(get("/REST/UdcWs/v2/Categories/news?siid=5")).value(QLatin1String("Result")).toArray())
        QCOMPARE(value.toObject().value(QLatin1String("MediaFiles")), QJsonValue(QJsonArray()));
}

void TestUdcRequestHelper::ordering_data()
{
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<QStringList>("names"); // empty: the store's own order
    QTest::newRow("Name DESC") << QStringLiteral("Name DESC")
                               << QStringList{QStringLiteral("Cologne"), QStringLiteral("Bonn"), QStringLiteral("Aachen")};
    // The lowercase name shows that letter case is ignored and that the order is ascending when no
    // direction is given.
    QTest::newRow("name") << QStringLiteral("name")
                          << QStringList{QStringLiteral("Aachen"), QStringLiteral("Bonn"), QStringLiteral("Cologne")};
    QTest::newRow("statement after it") << QStringLiteral("Name; DROP TABLE UdcElements") << QStringList();
    QTest::newRow("sub-select") << QStringLiteral("(SELECT 1)") << QStringList();
    QTest::newRow("second term") << QStringLiteral("Name, (CASE WHEN 1=1 THEN Guid END)") << QStringList();
    // The text has to match as a whole: "Name DESC" followed by more is not cut down to its valid
    // beginning but ignored.
    QTest::newRow("comment") << QStringLiteral("Name DESC --") << QStringList();
}

// The order comes from the store's fixed list; anything else in the request
// leaves the store's order and the tables as they were.
void TestUdcRequestHelper::ordering()
{
    QFETCH(QString, orderBy);
    QFETCH(QStringList, names);
    // The store's own order is taken from a request without orderBy rather than written down. The
    // size check keeps two empty lists from passing as equal.
    const QStringList unordered = elementNames(QByteArray());
    QCOMPARE(unordered.size(), 3);
    const QStringList got = elementNames("&orderBy=" + QUrl::toPercentEncoding(orderBy));
    QCOMPARE(got, names.isEmpty() ? unordered : names);
    UdcHandler *store = UdcHandler::instance();
    // These two calls would notice a statement that had been run from the request: the element
    // must still exist and view result 1 must still have its three elements.
    QVERIFY(store->elementExists(QStringLiteral("{e1}")));
    QCOMPARE(store->getElementCountForViewResult(1), 3);
}

void TestUdcRequestHelper::elementFilters_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("names");
    // Splitting "{e1},,{e3}," leaves {e1} and {e3}, which are Cologne and Bonn. Names must be
    // listed in sorted order here because the test sorts the answer before comparing.
    QTest::newRow("guids, empty pieces dropped") << QStringLiteral("elementGuids") << QStringLiteral("{e1},,{e3},")
                                                 << QStringList{QStringLiteral("Bonn"), QStringLiteral("Cologne")};
    QTest::newRow("external ids") << QStringLiteral("externalIds") << QStringLiteral("ext-2")
                                  << QStringList{QStringLiteral("Aachen")};
    QTest::newRow("quote in a guid") << QStringLiteral("elementGuids") << QStringLiteral("x' OR '1'='1") << QStringList();
    QTest::newRow("quote in an external id") << QStringLiteral("externalIds") << QStringLiteral("') OR 1=1 --")
                                             << QStringList();
}

// Filter values are bound: a quote finds nothing rather than everything.
void TestUdcRequestHelper::elementFilters()
{
    QFETCH(QString, parameter);
    QFETCH(QString, value);
    QFETCH(QStringList, names);
    // The encoding turns the commas into %2C, so the list reaches the helper as one parameter
    // value and is split after decoding.
    QStringList got = elementNames('&' + parameter.toUtf8() + '=' + QUrl::toPercentEncoding(value));
    got.sort();
    QCOMPARE(got, names);
}

void TestUdcRequestHelper::valueConversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QJsonValue>("expected");
    const QString otherType = QStringLiteral(R"({"$type":"Orvanta.UDC.Other","en":"x"})");
    QTest::newRow("other $type stays whole") << otherType << QStringLiteral("en")
                                             << QJsonValue(QJsonDocument::fromJson(otherType.toUtf8()).object());
    // The type differs from the accepted one in letter case alone, so the value is treated as an
    // ordinary object and the locale has no effect on it.
    QTest::newRow("prefix case matters") << QStringLiteral(R"({"$type":"orvanta.udc.framework.multilanguagevalue","en":"x"})")
                                         << QStringLiteral("en")
                                         << QJsonValue(QJsonObject{{QStringLiteral("$type"),
                                                                    QStringLiteral("orvanta.udc.framework.multilanguagevalue")},
                                                                   {QStringLiteral("en"), QStringLiteral("x")}});
    // The member for the language is returned as it is, here an object, and is not forced into a
    // text.
    QTest::newRow("language member not a text") << QStringLiteral(
        R"({"$type":"Orvanta.UDC.Framework.MultiLanguageValue","en":{"v":1}})") << QStringLiteral("en")
                                                << QJsonValue(QJsonObject{{QStringLiteral("v"), 1}});
    QTest::newRow("empty text") << QString() << QString() << QJsonValue(QString());
    // Parsing a bare JSON string would drop its quotes; the expected value keeps them, so the
    // stored text is passed on unchanged.
    QTest::newRow("a JSON text alone") << QStringLiteral("\"x\"") << QString() << QJsonValue(QStringLiteral("\"x\""));
    // A stored value nested beyond the bound is not read (the reader would
    // recurse on a worker's small stack): it stays its text.
    const auto nested = [](int depth) {
        // Builds objects inside each other: depth 2 gives {"a":{"a":1}}.
        return QStringLiteral("{\"a\":").repeated(depth) + QStringLiteral("1") + QString(depth, QLatin1Char('}'));
    };
    QJsonValue atBound(1);
    // Wraps from the inside out, starting at 1, to get the same depth as nested() without going
    // through the parser under test.
    for (int i = 0; i < JsonNesting::maxDepth; ++i)
        atBound = QJsonObject{{QStringLiteral("a"), atBound}};
    QTest::newRow("nested at the bound") << nested(JsonNesting::maxDepth) << QString() << atBound;
    // Both depths must lie above JsonNesting::maxDepth. If that bound is raised to 64 or more, the
    // first of them would be parsed and its row has to change.
    for (const int depth : {64, 5000})
        QTest::addRow("nested %d deep", depth) << nested(depth) << QString() << QJsonValue(nested(depth));
}

// An empty locale stands for a request without one. The function is static, so these rows need
// neither the store's contents nor the listener.
void TestUdcRequestHelper::valueConversion()
{
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(QJsonValue, expected);
    QCOMPARE(UdcRequestHelper::elementValue(text, locale), expected);
}

OV_TEST_MAIN(TestUdcRequestHelper)
#include "tst_udcrequesthelper.moc"
