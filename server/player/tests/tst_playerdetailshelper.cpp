/*
 * Tests PlayerDetailsHelper through its REST paths, its WebSocket entry, direct commands and the
 * events it raises. Fake players on a private bus give canned answers and have their calls
 * recorded as text, so a row can check both what the client gets and which players were asked for
 * it. The box, helper and listener are built once in initTestCase and shared by the tests. Qt Test
 * runs the slots in the order they are declared, and what masterDetails stores stays stored for
 * the tests after it.
 */
#include "bus/dbusutils.h"
#include "core/serverconfig.h"
#include "localdb/statswriter.h"
#include "player/commandparameters.h"
#include "player/playercontrolhandler.h"
#include "player/playerdetailshelper.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/rawhttp.h"
#include "testsupport/testmain.h"
#include "threescreenbox.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using ov::test::FakePlayer;
using ov::test::RawHttpAnswer;

namespace {

// The markup in the name would show up any HTML escaping of JSON, because a 200 body is compared
// byte for byte.
const char kPlaylist[] = R"({"Spots":[{"SpotName":"<b>a</b>"}],"SplitNr":0})";
// One tag has two values and one has none, so the round trip in liveTagsGoBackUnchanged also
// covers an empty list.
const char kLiveTags[] =
    R"([{"Name":"price","Values":[{"Value":"1.99"},{"Value":"2.49"}]},{"Name":"empty","Values":[]}])";

} // namespace

// Three players on a private bus and a display of three monitors. Player 1
// answers the details with JSON texts, player 2 with empty texts, player 3
// with text that is no JSON; only player 2 has secure spot mode on.
class TestPlayerDetailsHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void restEntry_data();
    void restEntry();
    void webSocketEntry_data();
    void webSocketEntry();
    void masterDetails();
    void liveTagsGoBackUnchanged();
    void spotEventsOfTheFirstPlayerOnly();

private:
    // Runs fn and returns the bus calls made meanwhile, each as player, method, D-Bus signature
    // and arguments, such as "1:GetCurrentPlaylist iib [1,0,false]". A method without arguments
    // has an empty signature, hence the two spaces in "1:GetLiveTags  []".
    QStringList callsDuring(const std::function<void()> &fn);

    std::unique_ptr<ThreeScreenBox> m_box;
    // Not owned here: it dangles once m_listener is reset.
    PlayerDetailsHelper *m_helper = nullptr;
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

void TestPlayerDetailsHelper::initTestCase()
{
    // An answer beginning with "text:" is returned as the text after the prefix, so the bare
    // prefix gives player 2 its empty playlist, while "error" makes the call fail. Player 2 has no
    // entry for hasSecureSpotModeEnabled, so its true comes from the box's default.
    const QString text = QStringLiteral("text:");
    m_box = std::make_unique<ThreeScreenBox>(
        QList<QMap<QString, QString>>{{{QStringLiteral("GetCurrentPlaylist"), text + QLatin1String(kPlaylist)},
                                       {QStringLiteral("GetLiveTags"), text + QLatin1String(kLiveTags)},
                                       {QStringLiteral("GetProgramSchema"), text + QStringLiteral(R"({"Schema":1})")},
                                       {QStringLiteral("GetPlayerInfo"), text + QStringLiteral(R"({"Info":"x"})")},
                                       {QStringLiteral("GetTagsForSpots"), text + QStringLiteral("42")},
                                       {QStringLiteral("GetProgramSchemaValidated"), QStringLiteral("error")},
                                       {QStringLiteral("hasSecureSpotModeEnabled"), QStringLiteral("false")}},
                                      {{QStringLiteral("GetCurrentPlaylist"), text}},
                                      {{QStringLiteral("GetCurrentPlaylist"), text + QStringLiteral("not json")},
                                       {QStringLiteral("hasSecureSpotModeEnabled"), QStringLiteral("false")}}});
    QVERIFY2(m_box->error().isEmpty(), qPrintable(m_box->error()));

    // masterDetails reads box-7 back as BoxId. The REST rows hand the listener only a method and a
    // path, no credentials, so the password is switched off.
    ServerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("box-7"));
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), false);
    // Handed over as a plain pointer and deleted with the listener while the
    // bus still runs: a helper deleted without its destructor would leave the
    // bus a dangling receiver of the spot signals, and the process would
    // crash at its end.
    m_helper = new PlayerDetailsHelper;
    m_listener = std::make_unique<ov::test::LoopbackListener>(m_helper);
    QVERIFY(m_listener->isListening());
}

void TestPlayerDetailsHelper::cleanupTestCase()
{
    // The listener goes first because it takes the helper with it, and the helper has to leave a
    // bus that is still running.
    m_listener.reset();
    m_box.reset();
}

QStringList TestPlayerDetailsHelper::callsDuring(const std::function<void()> &fn)
{
    return m_box->callsDuring(fn);
}

void TestPlayerDetailsHelper::restEntry_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body"); // exact for 200, a part of the page otherwise
    // Exact calls in their order; an empty list demands that the request is settled without asking
    // a player.
    QTest::addColumn<QStringList>("calls");

    const QByteArray json = "application/json";
    const QByteArray text = "text/plain; charset=utf-8";
    const QByteArray page = "text/html";
    const QJsonObject playlist = QJsonDocument::fromJson(kPlaylist).object();
    // Expected bodies take the same way through QJsonDocument as real ones, which sorts the keys
    // and fixes the white space. Plain JSON answers are indented, while those inside a callback
    // are compact.
    const auto indented = [](const QJsonObject &object) {
        return QJsonDocument(object).toJson(QJsonDocument::Indented);
    };
    const QByteArray liveTagsCompact = QJsonDocument::fromJson(kLiveTags).toJson(QJsonDocument::Compact);

    // Without parameters the call gets screen 1, split 0 and false for spotList, and the playlist
    // is put under the command name plus "Result".
    QTest::newRow("playlist, defaults, wrapped") << QByteArray("/REST/PlayerDetails/GetCurrentPlaylist") << 200 << json
                                                 << indented({{QStringLiteral("GetCurrentPlaylistResult"), playlist}})
                                                 << QStringList{QStringLiteral("1:GetCurrentPlaylist iib [1,0,false]")};
    // The lower case spelling with a slash at the end reaches the same bus method, but its answer
    // comes without the wrapping object.
    QTest::newRow("playlist in lower case, not wrapped")
        << QByteArray("/REST/PlayerDetails/getcurrentplaylist/") << 200 << json << indented(playlist)
        << QStringList{QStringLiteral("1:GetCurrentPlaylist iib [1,0,false]")};
    // The wrapper takes the longer command name, whereas the bus method stays GetCurrentPlaylist.
    // splitNr=2 and spotList=true arrive as [1,2,true].
    QTest::newRow("the Get form with parameters")
        << QByteArray("/REST/PlayerDetails/GetCurrentPlaylistGet?splitNr=2&spotList=true") << 200 << json
        << indented({{QStringLiteral("GetCurrentPlaylistGetResult"), playlist}})
        << QStringList{QStringLiteral("1:GetCurrentPlaylist iib [1,2,true]")};
    // Screens count from 1, so 0 is refused like text that is no number, before a call goes out.
    QTest::newRow("screenNr 0") << QByteArray("/REST/PlayerDetails/GetCurrentPlaylist?screenNr=0") << 400 << page
                                << QByteArray("Invalid screenNr") << QStringList();
    QTest::newRow("screenNr abc") << QByteArray("/REST/PlayerDetails/GetCurrentPlaylist?screenNr=abc") << 400 << page
                                  << QByteArray("Invalid screenNr") << QStringList();
    QTest::newRow("splitNr no integer") << QByteArray("/REST/PlayerDetails/GetCurrentPlaylist?splitNr=x") << 400 << page
                                        << QByteArray("Invalid splitNr") << QStringList();
    // screenNr both picks the player and is passed as the first argument. An empty text counts as
    // a command the player could not carry out (503), a text that does not parse as an unexpected
    // response (500).
    QTest::newRow("empty answer") << QByteArray("/REST/PlayerDetails/GetCurrentPlaylist?screenNr=2") << 503 << page
                                  << QByteArray("Player could not execute command")
                                  << QStringList{QStringLiteral("2:GetCurrentPlaylist iib [2,0,false]")};
    QTest::newRow("answer no JSON") << QByteArray("/REST/PlayerDetails/GetCurrentPlaylist?screenNr=3") << 500 << page
                                    << QByteArray("Unexpected response from player")
                                    << QStringList{QStringLiteral("3:GetCurrentPlaylist iib [3,0,false]")};
    // The player answers 42, which is a JSON value but neither an array nor an object, so it is
    // not passed on.
    QTest::newRow("pass-through answer neither array nor object")
        << QByteArray("/REST/PlayerDetails/GetTagsForSpots") << 500 << page
        << QByteArray("Unexpected response from player") << QStringList{QStringLiteral("1:GetTagsForSpots  []")};
    // The message of the D-Bus error is shown on the page, so the client can read why the player
    // failed.
    QTest::newRow("error reply") << QByteArray("/REST/PlayerDetails/GetProgramSchemaValidated") << 503 << page
                                 << QByteArray("The fake player was told to fail")
                                 << QStringList{QStringLiteral("1:GetProgramSchemaValidated  []")};
    // Unlike getcurrentplaylist above, this command is matched with its case, so the lower case
    // form is unknown.
    QTest::newRow("live tags names are exact") << QByteArray("/REST/PlayerDetails/getlivetags") << 501 << page
                                               << QByteArray("Message type not implemented") << QStringList();
    // The command is PlayerInfo and only the bus method is called GetPlayerInfo; this row and the
    // next keep the two names apart.
    QTest::newRow("the bus method's name is no command") << QByteArray("/REST/PlayerDetails/GetPlayerInfo") << 501
                                                         << page << QByteArray("not implemented") << QStringList();
    QTest::newRow("PlayerInfo asks GetPlayerInfo") << QByteArray("/REST/PlayerDetails/playerinfo") << 200 << json
                                                   << indented({{QStringLiteral("Info"), QStringLiteral("x")}})
                                                   << QStringList{QStringLiteral("1:GetPlayerInfo  []")};
    QTest::newRow("the Post form of the schema")
        << QByteArray("/REST/PlayerDetails/GetProgramSchemaPost") << 200 << json
        << indented({{QStringLiteral("Schema"), 1}}) << QStringList{QStringLiteral("1:GetProgramSchema  []")};
    // The answers false, true and false combine to true: one player is enough. Player 3 is still
    // asked although player 2 has already decided the result.
    QTest::newRow("secure spot mode: every player, as text")
        << QByteArray("/REST/PlayerDetails/hasSecureSpotModeEnabled") << 200 << text << QByteArray("true")
        << QStringList{QStringLiteral("1:hasSecureSpotModeEnabled  []"),
                       QStringLiteral("2:hasSecureSpotModeEnabled  []"),
                       QStringLiteral("3:hasSecureSpotModeEnabled  []")};
    // With a callback the JSON is sent as a script call, so the content type is text and no longer
    // JSON.
    QTest::newRow("callback") << QByteArray("/REST/PlayerDetails/GetLiveTags?callback=cb") << 200 << text
                              << QByteArray("cb(" + liveTagsCompact + ");")
                              << QStringList{QStringLiteral("1:GetLiveTags  []")};
    QTest::newRow("callback with dots") << QByteArray("/REST/PlayerDetails/hasSecureSpotModeEnabled?callback=a.$b_1")
                                        << 200 << text << QByteArray("a.$b_1(true);")
                                        << QStringList{QStringLiteral("1:hasSecureSpotModeEnabled  []"),
                                                       QStringLiteral("2:hasSecureSpotModeEnabled  []"),
                                                       QStringLiteral("3:hasSecureSpotModeEnabled  []")};
    // The callback name is copied into the answer, so it has to look like a script name: letters,
    // digits, dots, $ and _ pass, but not parentheses or slashes, nor a digit in front.
    QTest::newRow("callback that is code") << QByteArray("/REST/PlayerDetails/GetLiveTags?callback=alert(1)//") << 400
                                           << page << QByteArray("Bad request") << QStringList();
    QTest::newRow("callback starting with a digit") << QByteArray("/REST/PlayerDetails/GetLiveTags?callback=1cb") << 400
                                                    << page << QByteArray("Bad request") << QStringList();
}

void TestPlayerDetailsHelper::restEntry()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, calls);
    RawHttpAnswer answer;
    // The request has to run inside callsDuring, which also fills answer for the checks below.
    QCOMPARE(callsDuring([&] { answer = m_listener->request("GET", path); }),
             calls);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.headers.value("content-type"), contentType);
    // Checked for failures too, since an error page must not be cached either.
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
    if (status == 200)
        QCOMPARE(answer.body, body);
    else
        QVERIFY2(answer.body.contains(body), answer.body.constData());
}

void TestPlayerDetailsHelper::webSocketEntry_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<int>("code");
    // The result is always an object here: an object from the player is used as it is, while a
    // boolean or an array is put under "result".
    QTest::addColumn<QJsonObject>("result");

    QTest::newRow("playlist object is the data")
        << QStringLiteral("GetCurrentPlaylist") << QJsonObject() << 200 << QJsonDocument::fromJson(kPlaylist).object();
    QTest::newRow("a boolean goes under result") << QStringLiteral("hasSecureSpotModeEnabled") << QJsonObject() << 200
                                                 << QJsonObject{{QStringLiteral("result"), true}};
    QTest::newRow("an array goes under result")
        << QStringLiteral("GetLiveTags") << QJsonObject() << 200
        << QJsonObject{{QStringLiteral("result"), QJsonDocument::fromJson(kLiveTags).array()}};
    // The 500 proves that screenNr was read from the data: player 3 sends text that is no JSON,
    // while the default player 1 would have given 200.
    QTest::newRow("numbers from the data")
        << QStringLiteral("GetCurrentPlaylist") << QJsonObject{{QStringLiteral("screenNr"), 3}} << 500 << QJsonObject();
    QTest::newRow("failure leaves the data empty")
        << QStringLiteral("GetCurrentPlaylist") << QJsonObject{{QStringLiteral("screenNr"), 2}} << 503 << QJsonObject();
    QTest::newRow("unknown") << QStringLiteral("Nothing") << QJsonObject() << 501 << QJsonObject();
}

void TestPlayerDetailsHelper::webSocketEntry()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, data);
    QFETCH(int, code);
    QFETCH(QJsonObject, result);
    // The lower case name here and the mixed case one below must both be accepted.
    QVERIFY(m_helper->canHandleCommand(QStringLiteral("playerdetails")));
    QJsonObject answer;
    const ApiStatus status =
        m_helper->handleCommand(QStringLiteral("PlayerDetails"), command, data, answer, QHostAddress::LocalHost);
    QCOMPARE(status.code(), code);
    QCOMPARE(answer, result);
}

void TestPlayerDetailsHelper::masterDetails()
{
    QJsonValue result;
    QCOMPARE(m_helper->runCommand(QStringLiteral("MasterDetails"), CommandParameters(QJsonObject()), &result).code(),
             200);
    // QJsonObject returns its keys sorted, so the list can be compared as a whole. It holds just
    // these four as long as no player info has been written, which is why this part comes before
    // the writes.
    QStringList keys = result.toObject().keys();
    QCOMPARE(keys,
             (QStringList{QStringLiteral("AdditionalProperties"), QStringLiteral("BoxId"), QStringLiteral("DeviceGuid"),
                          QStringLiteral("Version")}));
    QCOMPARE(result[QLatin1String("AdditionalProperties")].toArray(), QJsonArray());
    QCOMPARE(result[QLatin1String("BoxId")].toString(), QStringLiteral("box-7"));
    QCOMPARE(result[QLatin1String("Version")].toString(), QStringLiteral("11.3.2"));
    QCOMPARE(result[QLatin1String("DeviceGuid")].toString().size(), 36);

    // Written as b, a but expected back as a, b: the properties are listed by key.
    StatsWriter::instance()->writePlayerProperties(
        {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}});
    // Stored player info is laid over the defaults: Version changes from 11.3.2 to 12.0 and Name
    // is added.
    StatsWriter::instance()->writePlayerInfo(
        {{QStringLiteral("Version"), QStringLiteral("12.0")}, {QStringLiteral("Name"), QStringLiteral("Lobby")}});
    QCOMPARE(m_helper->runCommand(QStringLiteral("masterdetails"), CommandParameters(QJsonObject()), &result).code(),
             200);
    QCOMPARE(result[QLatin1String("Version")].toString(), QStringLiteral("12.0"));
    QCOMPARE(result[QLatin1String("Name")].toString(), QStringLiteral("Lobby"));
    QCOMPARE(result[QLatin1String("AdditionalProperties")].toArray(),
             QJsonDocument::fromJson(R"([{"Key":"a","Value":"1"},{"Key":"b","Value":"2"}])").array());
}

void TestPlayerDetailsHelper::liveTagsGoBackUnchanged()
{
    QJsonValue tags;
    QCOMPARE(m_helper->runCommand(QStringLiteral("GetLiveTags"), CommandParameters(QJsonObject()), &tags).code(), 200);
    PlayerControlHandler control;
    ApiStatus status;
    // Each tag becomes one SetLiveTag call, its name followed by a plain string list:
    // {"Value":"1.99"} and {"Value":"2.49"} turn into ["1.99","2.49"]. The tag without values is
    // sent as well, with an empty list.
    QCOMPARE(callsDuring([&] { status = control.setLiveTags(tags.toArray()); }),
             (QStringList{QStringLiteral(R"(1:SetLiveTag sas ["price",["1.99","2.49"]])"),
                          QStringLiteral(R"(1:SetLiveTag sas ["empty",[]])")}));
    QCOMPARE(status.code(), 200);
}

void TestPlayerDetailsHelper::spotEventsOfTheFirstPlayerOnly()
{
    // The spy must exist before the first signal is sent, or an event wrongly taken from player 2
    // could go unseen.
    QSignalSpy events(m_helper, &IApiRequestHandler::apiEvent);
    // Player 2's signal, then a round trip with it: had the helper taken the
    // signal, it would be delivered before player 1's below.
    QVERIFY(m_box->player(2).emitSpotSignal(QStringLiteral("SpotStart"), 2, 0, QStringLiteral(R"({"SpotName":"x"})")));
    callsDuring([] {});
    QVERIFY(m_box->player(1).emitSpotSignal(QStringLiteral("SpotStart"), 1, 2,
                                            QStringLiteral(R"({"SpotName":"intro","SpotID":"7"})")));
    QVERIFY(events.wait(10000));
    // Exactly one event means that player 2's earlier signal was not passed on.
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("PlayerDetails"));
    QCOMPARE(events.at(0).at(1).toString(), QStringLiteral("SpotStart"));
    QCOMPARE(events.at(0).at(2).toJsonObject(),
             QJsonDocument::fromJson(R"({"Screen":1,"Split":2,"Spot":{"SpotName":"intro","SpotID":"7"}})").object());
    // Spot data that does not parse must not swallow the event: it still arrives, with an empty
    // Spot object.
    QVERIFY(m_box->player(1).emitSpotSignal(QStringLiteral("SpotEnd"), 1, 0, QStringLiteral("no json")));
    QVERIFY(events.wait(10000));
    QCOMPARE(events.at(1).at(1).toString(), QStringLiteral("SpotEnd"));
    QCOMPARE(events.at(1).at(2).toJsonObject(),
             QJsonDocument::fromJson(R"({"Screen":1,"Split":0,"Spot":{}})").object());
}

OV_TEST_MAIN(TestPlayerDetailsHelper)
#include "tst_playerdetailshelper.moc"
