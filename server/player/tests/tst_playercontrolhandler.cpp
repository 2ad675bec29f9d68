/*
 * Checks the control commands at three depths: runCommand with ready parameters, handleCommand as
 * a WebSocket command would use it, and whole HTTP requests through a listener. Nearly every case
 * states both the status and the exact bus calls that reach the fake players, so a refused request
 * must show an empty list. initTestCase builds the shared box, handler and listener once, and init
 * puts the settings back before each case. The access tests switch the access code on and vary
 * origin, token and peer address.
 */
#include "bus/dbusutils.h"
#include "core/accesscodelimiter.h"
#include "core/serverconfig.h"
#include "player/commandparameters.h"
#include "player/playercontrolhandler.h"
#include "runtime/dailyaccesscode.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/rawhttp.h"
#include "testsupport/remotepeer.h"
#include "testsupport/testmain.h"
#include "threescreenbox.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using ov::test::FakePlayer;
using ov::test::RawHttpAnswer;

// Three players on a private bus, a display of three monitors, and the
// handler behind a real listener. Player 2 refuses PlayBegin and
// ShowDisplayNr; the others agree to everything.
class TestPlayerControlHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void commands_data();
    void commands();
    void restEntry_data();
    void restEntry();
    void liveTags_data();
    void liveTags();
    void accessFromTheBox_data();
    void accessFromTheBox();
    void accessFromAnotherHost();
    // Qt Test runs the slots in the order they are declared; moved up, this test would leave the
    // rows that expect screen 3 to answer without their player.
    void playerNotRunning();

private:
    // The calls the players received while fn ran, as "<screen>:<call>".
    QStringList callsDuring(const std::function<void()> &fn);
    RawHttpAnswer send(const QByteArray &method, const QByteArray &path,
                       const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QByteArray &body = {},
                       const QHostAddress &address = QHostAddress::LocalHost);

    std::unique_ptr<ThreeScreenBox> m_box;
    PlayerControlHandler *m_handler = nullptr;
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

// When a check here fails, Qt Test skips the test functions, so they can use the box and the
// listener without testing for them.
void TestPlayerControlHandler::initTestCase()
{
    // One map per screen, in order: the empty first and third leave those players at their
    // defaults, the second makes player 2 answer false to two methods.
    m_box = std::make_unique<ThreeScreenBox>(
        QList<QMap<QString, QString>>{{},
                                      {{QStringLiteral("PlayBegin"), QStringLiteral("false")},
                                       {QStringLiteral("ShowDisplayNr"), QStringLiteral("false")}},
                                      {}});
    QVERIFY2(m_box->error().isEmpty(), qPrintable(m_box->error()));

    QVERIFY(writeAccessKey(QByteArray(71, 'p')));
    m_handler = new PlayerControlHandler;
    // Bound to all IPv4 addresses, not just loopback, because accessFromAnotherHost connects to an
    // address of its own.
    m_listener = std::make_unique<ov::test::LoopbackListener>(m_handler, QStringLiteral("0.0.0.0"));
    QVERIFY(m_listener->isListening());
}

// The listener goes first, because the requests it takes end in calls to the players, which go
// away with the box.
void TestPlayerControlHandler::cleanupTestCase()
{
    m_listener.reset();
    m_box.reset();
}

// Runs before each data row as well. The configuration and the limiter are shared by the process,
// so without this a case that switched the access code on, or sent a wrong one, would carry over
// into the next.
void TestPlayerControlHandler::init()
{
    ServerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("box-7"));
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), false);
    AccessCodeLimiter::instance().reset();
}

QStringList TestPlayerControlHandler::callsDuring(const std::function<void()> &fn)
{
    return m_box->callsDuring(fn);
}

RawHttpAnswer TestPlayerControlHandler::send(const QByteArray &method, const QByteArray &path,
                                             const QList<QPair<QByteArray, QByteArray>> &headers,
                                             const QByteArray &body, const QHostAddress &address)
{
    return ov::test::rawHttp(address, m_listener->port(), method, path, headers, body);
}

// Each row gives a command, its parameters, the expected status and the calls, written as
// screen:method, D-Bus signature and arguments: 2:PlayBegin i [2] is PlayBegin with one int on
// player 2. An empty list demands that no player was asked.
void TestPlayerControlHandler::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("calls");

    const auto p = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    const QStringList none;
    QTest::newRow("PlayBegin, defaults") << QStringLiteral("PlayBegin") << p("{}") << 200 << QStringLiteral("SUCCESS")
                                         << QStringList{QStringLiteral("1:PlayBegin i [1]")};
    QTest::newRow("screenNr 0") << QStringLiteral("PlayBegin") << p(R"({"screenNr":"0"})") << 400
                                << QStringLiteral("INVALID_SCREENNR") << none;
    QTest::newRow("screenNr abc") << QStringLiteral("PlayBegin") << p(R"({"screenNr":"abc"})") << 400
                                  << QStringLiteral("INVALID_SCREENNR") << none;
    // The box has three monitors, so 4 is the first number past the end; it must be refused before
    // the bus is tried.
    QTest::newRow("screenNr past the displays")
        << QStringLiteral("PlayEnd") << p(R"({"screenNr":"4"})") << 400 << QStringLiteral("INVALID_SCREENNR") << none;
    QTest::newRow("screenNr with a fraction") << QStringLiteral("PlayForward") << p(R"({"screenNr":"2.5"})") << 400
                                              << QStringLiteral("INVALID_SCREENNR") << none;
    QTest::newRow("screenNr with blanks and a sign")
        << QStringLiteral("PlayRewind") << p(R"({"screenNr":" +3 "})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("3:PlayRewind i [3]")};
    QTest::newRow("screenNr as a JSON number")
        << QStringLiteral("PlayEnd") << p(R"({"screenNr":3})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("3:PlayEnd i [3]")};
    // The call is listed although the status is 503: a refusal is the player's own false, unlike
    // the 400 rows, which end before the bus.
    QTest::newRow("player refuses") << QStringLiteral("PlayBegin") << p(R"({"screenNr":"2"})") << 503
                                    << QStringLiteral("PLAYER_DENIED_REQUEST")
                                    << QStringList{QStringLiteral("2:PlayBegin i [2]")};
    QTest::newRow("old split spelling alone")
        << QStringLiteral("PlayNextSpot") << p(R"({"splittNr":"2"})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("1:PlayNextSpot ii [1,2]")};
    QTest::newRow("splitNr wins over the old spelling")
        << QStringLiteral("PlayPrevSpot") << p(R"({"splitNr":"1","splittNr":"2"})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("1:PlayPrevSpot ii [1,1]")};
    QTest::newRow("splitNr no integer") << QStringLiteral("PlayNextSpot") << p(R"({"splitNr":"x"})") << 400
                                        << QStringLiteral("INVALID_SPLITNR") << none;
    QTest::newRow("PlaySpot, defaults") << QStringLiteral("PlaySpot") << p("{}") << 200 << QStringLiteral("SUCCESS")
                                        << QStringList{QStringLiteral(R"(1:PlaySpot iis [1,0,"orvanta_show_video"])")};
    // deactivate goes out as 1 and a missing action, in the next row, as 0. All three players are
    // called, in screen order.
    QTest::newRow("screensaver to every player")
        << QStringLiteral("ScreenSaver") << p(R"({"action":"deactivate"})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("1:ScreenSaver i [1]"), QStringLiteral("2:ScreenSaver i [1]"),
                       QStringLiteral("3:ScreenSaver i [1]")};
    QTest::newRow("screensaver, no action")
        << QStringLiteral("ScreenSaver") << p("{}") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("1:ScreenSaver i [0]"), QStringLiteral("2:ScreenSaver i [0]"),
                       QStringLiteral("3:ScreenSaver i [0]")};
    QTest::newRow("screensaver, unknown action") << QStringLiteral("ScreenSaver") << p(R"({"action":"Pause"})") << 400
                                                 << QStringLiteral("INVALID_ACTION") << none;
    QTest::newRow("sub-type in another case")
        << QStringLiteral("TriggerEvent") << p(R"({"messageSubType":"start","eventCode":"E"})") << 400
        << QStringLiteral("INVALID_MESSAGESUBTYPE") << none;
    QTest::newRow("no sub-type") << QStringLiteral("TriggerEvent") << p("{}") << 400
                                 << QStringLiteral("INVALID_MESSAGESUBTYPE") << none;
    // StopLoop is sent as 2 and needs no event code, which then goes out as an empty text. With no
    // spot named, each player gets the short form of three arguments.
    QTest::newRow("StopLoop without a code")
        << QStringLiteral("TriggerEvent") << p(R"({"messageSubType":"StopLoop"})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral(R"(1:TriggerEvent isb [2,"",false])"),
                       QStringLiteral(R"(2:TriggerEvent isb [2,"",false])"),
                       QStringLiteral(R"(3:TriggerEvent isb [2,"",false])")};
    QTest::newRow("Start without a code") << QStringLiteral("TriggerEvent") << p(R"({"messageSubType":"Start"})") << 400
                                          << QStringLiteral("MISSING_EVENTCODE") << none;
    // Here the long form goes to a single player. StartLoop becomes 1, interruptSameEvent "1"
    // becomes true, and the count text "2" becomes the closing number 2.
    QTest::newRow("event with a spot: one player, seven arguments")
        << QStringLiteral("TriggerEventPlaySpot")
        << p(R"({"messageSubType":"StartLoop","eventCode":"E","spotName":"S","interruptSameEvent":"1",
                 "totalNumberOfSpotsToPlay":"2"})")
        << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral(R"(1:TriggerEvent isbiisi [1,"E",true,1,0,"S",2])")};
    // The short form of StopLoop, shown above, carries no count, yet -1 is refused: the check does
    // not depend on whether the count would be sent.
    QTest::newRow("negative spot count, even without a spot")
        << QStringLiteral("TriggerEvent") << p(R"({"messageSubType":"StopLoop","totalNumberOfSpotsToPlay":"-1"})")
        << 400 << QStringLiteral("INVALID_TOTALNUMBEROFSPOTSTOPLAY") << none;
    QTest::newRow("secure mode without lockSpot")
        << QStringLiteral("SetSecureSpotMode") << p("{}") << 400 << QStringLiteral("INVALID_LOCKSPOT") << none;
    QTest::newRow("secure mode, null lockSpot") << QStringLiteral("SetSecureSpotMode") << p(R"({"lockSpot":null})")
                                                << 400 << QStringLiteral("INVALID_LOCKSPOT") << none;
    QTest::newRow("secure mode, timeout no integer")
        << QStringLiteral("SetSecureSpotMode") << p(R"({"lockSpot":"true","timeout":"soon"})") << 400
        << QStringLiteral("INVALID_TIMEOUT") << none;
    QTest::newRow("secure mode, text false")
        << QStringLiteral("SetSecureSpotMode") << p(R"({"lockSpot":"FALSE","screenNr":"2","splitNr":"1"})") << 200
        << QStringLiteral("SUCCESS") << QStringList{QStringLiteral("2:SetSecureSpotMode iibi [2,1,false,0]")};
    QTest::newRow("display number without index")
        << QStringLiteral("ShowDisplayNr") << p("{}") << 400 << QStringLiteral("INVALID_INDEX") << none;
    // Player 2 answers false and player 3 agrees. Screen 3 is still called, and the status keeps
    // the refusal instead of the last answer, so all three calls are listed with a 503.
    QTest::newRow("a refusal on screen 2 is not hidden by screen 3")
        << QStringLiteral("ShowDisplayNr") << p(R"({"index":"1"})") << 503 << QStringLiteral("PLAYER_DENIED_REQUEST")
        << QStringList{QStringLiteral("1:ShowDisplayNr i [1]"), QStringLiteral("2:ShowDisplayNr i [1]"),
                       QStringLiteral("3:ShowDisplayNr i [1]")};
    // The two blanks enclose the empty signature of a call without arguments; with one blank the
    // texts would not compare equal.
    QTest::newRow("no arguments, every player")
        << QStringLiteral("ResetSecureSpots") << p("{}") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("1:ResetSecureSpots  []"), QStringLiteral("2:ResetSecureSpots  []"),
                       QStringLiteral("3:ResetSecureSpots  []")};
    QTest::newRow("command names are exact")
        << QStringLiteral("playbegin") << p("{}") << 501 << QStringLiteral("NOT_IMPLEMENTED") << none;
    QTest::newRow("no command") << QStringLiteral("") << p("{}") << 501 << QStringLiteral("NOT_IMPLEMENTED") << none;
}

void TestPlayerControlHandler::commands()
{
    QFETCH(QString, command);
    QFETCH(QJsonObject, parameters);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QStringList, calls);
    ApiStatus status;
    // runCommand is called directly, so neither HTTP nor the access check takes part. It runs
    // inside the QCOMPARE, which is why status is read only after it.
    QCOMPARE(callsDuring([&] { status = m_handler->runCommand(command, CommandParameters(parameters)); }), calls);
    QCOMPARE(status.code(), code);
    QCOMPARE(status.name(), name);
    if (name == QLatin1String("PLAYER_DENIED_REQUEST")) {
        QCOMPARE(status.reasonPhrase(), QStringLiteral("Service unavailable"));
        QCOMPARE(status.message(), QStringLiteral("Player could not execute command"));
    }
}

// These rows test what HTTP adds: how the command and its parameters are taken from path, query
// and body. The rules of the single commands are left to commands().
void TestPlayerControlHandler::restEntry_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("query parameters") << QByteArray("GET")
                                      << QByteArray("/REST/PlayerControl/PlaySpot?screenNr=3&spotName=a+b")
                                      << QByteArray() << 200
                                      << QStringList{QStringLiteral(R"(3:PlaySpot iis [3,0,"a b"])")};
    // The slash is dropped from the command; kept, it would make PlayEnd/ an unknown name and a
    // 501.
    QTest::newRow("one trailing slash") << QByteArray("GET") << QByteArray("/REST/PlayerControl/PlayEnd/")
                                        << QByteArray() << 200 << QStringList{QStringLiteral("1:PlayEnd i [1]")};
    QTest::newRow("form body") << QByteArray("POST") << QByteArray("/REST/PlayerControl/PlayEnd")
                               << QByteArray("screenNr=3") << 200 << QStringList{QStringLiteral("3:PlayEnd i [3]")};
    QTest::newRow("bad parameter") << QByteArray("GET") << QByteArray("/REST/PlayerControl/PlayEnd?screenNr=9")
                                   << QByteArray() << 400 << QStringList();
    QTest::newRow("the bare prefix") << QByteArray("GET") << QByteArray("/REST/PlayerControl") << QByteArray() << 501
                                     << QStringList();
    // setlivetags in lower case is accepted, unlike playbegin in commands_data. The body itself is
    // the array, and an empty one becomes ClearLiveTags on player 1.
    QTest::newRow("live tags in any case, empty body array")
        << QByteArray("POST") << QByteArray("/REST/PlayerControl/setlivetags") << QByteArray("[]") << 200
        << QStringList{QStringLiteral("1:ClearLiveTags  []")};
    // %5B%5D is [] in percent encoding: the array may also come as text in the LiveTag parameter
    // of a request without a body.
    QTest::newRow("live tags from the parameter")
        << QByteArray("GET") << QByteArray("/REST/PlayerControl/SetLiveTags?LiveTag=%5B%5D") << QByteArray() << 200
        << QStringList{QStringLiteral("1:ClearLiveTags  []")};
    QTest::newRow("live tags, body no JSON") << QByteArray("POST") << QByteArray("/REST/PlayerControl/SetLiveTags")
                                             << QByteArray("tag=1") << 400 << QStringList();
    QTest::newRow("live tags, an object") << QByteArray("POST") << QByteArray("/REST/PlayerControl/SetLiveTags")
                                          << QByteArray(R"({"Name":"a"})") << 400 << QStringList();
}

void TestPlayerControlHandler::restEntry()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QStringList, calls);
    RawHttpAnswer answer;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Bodies that start like JSON are sent without a type; the others are declared a form, so that
    // screenNr=3 can be read as a parameter.
    if (!body.isEmpty() && !body.startsWith('[') && !body.startsWith('{'))
        headers.append(
            qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")));
    QCOMPARE(callsDuring([&] { answer = send(method, path, headers, body); }), calls);
    QCOMPARE(answer.status, status);
    // Checked for failures as well as successes: an answer taken from a cache would keep a
    // repeated GET from reaching the player.
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
    if (status == 200)
        QVERIFY(answer.body.isEmpty());
    else
        QVERIFY(answer.body.contains("<title>"));
}

// Covers the search for the array under its two names, then the shape of each element. The status
// names tell which level of the nesting was wrong.
void TestPlayerControlHandler::liveTags_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("calls");

    // Each Value object is reduced to its text, so tag a arrives with an array of two strings. A
    // tag with no values is still set, not cleared.
    QTest::newRow("two tags") << QByteArray(R"({"LiveTags":[{"Name":"a","Values":[{"Value":"1"},{"Value":"2"}]},
                                                            {"Name":"b","Values":[]}]})")
                              << 200 << QStringLiteral("SUCCESS")
                              << QStringList{QStringLiteral(R"(1:SetLiveTag sas ["a",["1","2"]])"),
                                             QStringLiteral(R"(1:SetLiveTag sas ["b",[]])")};
    QTest::newRow("key in another case, old name")
        << QByteArray(R"({"livetag":[]})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("1:ClearLiveTags  []")};
    // null under LiveTags counts as absent, so the search goes on to LiveTag. An object, as in the
    // next row, ends in 400 because it is no array.
    QTest::newRow("null array falls back to the old name")
        << QByteArray(R"({"LiveTags":null,"LiveTag":[]})") << 200 << QStringLiteral("SUCCESS")
        << QStringList{QStringLiteral("1:ClearLiveTags  []")};
    QTest::newRow("no array") << QByteArray(R"({"LiveTags":{}})") << 400 << QStringLiteral("LIVETAGS_ARRAY_MISSING")
                              << QStringList();
    QTest::newRow("nothing") << QByteArray("{}") << 400 << QStringLiteral("LIVETAGS_ARRAY_MISSING") << QStringList();
    // Elements are checked and sent one at a time: tag a has reached the player when the number 3
    // in tag b is found to be no text, and nothing takes it back.
    QTest::newRow("second value numeric: the first tag stays set")
        << QByteArray(R"({"LiveTags":[{"Name":"a","Values":[{"Value":"1"}]},{"Name":"b","Values":[{"Value":3}]}]})")
        << 400 << QStringLiteral("UNEXPECTED_FORMAT_LIVETAG_VALUE_OBJECT_VALUE")
        << QStringList{QStringLiteral(R"(1:SetLiveTag sas ["a",["1"]])")};
    // The last three rows each fail one level deeper: the element, its Values, an entry of Values.
    // No call is made, since the first element is already bad.
    QTest::newRow("element no object") << QByteArray(R"({"LiveTags":["a"]})") << 400
                                       << QStringLiteral("UNEXPECTED_FORMAT_LIVETAG") << QStringList();
    QTest::newRow("no Values") << QByteArray(R"({"LiveTags":[{"Name":"a"}]})") << 400
                               << QStringLiteral("UNEXPECTED_FORMAT_LIVETAG_VALUES") << QStringList();
    QTest::newRow("value no object") << QByteArray(R"({"LiveTags":[{"Name":"a","Values":["x"]}]})") << 400
                                     << QStringLiteral("UNEXPECTED_FORMAT_LIVETAG_VALUE_OBJECT") << QStringList();
}

void TestPlayerControlHandler::liveTags()
{
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QStringList, calls);
    QVERIFY(m_handler->canHandleCommand(QStringLiteral("playercontrol")));
    ApiStatus status;
    QJsonObject result;
    QCOMPARE(callsDuring([&] {
                 status = m_handler->handleCommand(QStringLiteral("PlayerControl"), QStringLiteral("SetLiveTags"),
                                                   QJsonDocument::fromJson(data).object(), result,
                                                   QHostAddress::LocalHost);
             }),
             calls);
    QCOMPARE(status.code(), code);
    QCOMPARE(status.name(), name);
    QVERIFY(result.isEmpty());
}

// Each request comes from loopback with the access code switched on. What decides is the Origin
// header: none, or a page of the box, passes without a code, while the other origins here need it.
void TestPlayerControlHandler::accessFromTheBox_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");

    QTest::newRow("no origin") << QByteArray() << false << 200;
    // This row and the next use different ports, so the origin need not name the port the request
    // goes to.
    QTest::newRow("page of the box") << QByteArray("http://127.0.0.1:8080") << false << 200;
    QTest::newRow("page of localhost") << QByteArray("http://localhost:9090") << false << 200;
    // A sandboxed frame, a web spot's too, sends "null".
    QTest::newRow("null origin") << QByteArray("null") << false << 401;
    QTest::newRow("null origin, with the code") << QByteArray("null") << true << 200;
    QTest::newRow("page from elsewhere") << QByteArray("http://example.org") << false << 401;
    QTest::newRow("look-alike host") << QByteArray("http://127.0.0.1.example.org") << false << 401;
    QTest::newRow("page from elsewhere, with the code") << QByteArray("http://example.org") << true << 200;
}

void TestPlayerControlHandler::accessFromTheBox()
{
    QFETCH(QByteArray, origin);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), true);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!origin.isEmpty())
        headers.append(qMakePair(QByteArrayLiteral("Origin"), origin));
    if (withToken)
        headers.append(qMakePair(QByteArrayLiteral("token"), dailyAccessCode(QDate::currentDate()).toUtf8()));
    RawHttpAnswer answer;
    const QStringList calls = callsDuring([&] { answer = send("GET", "/REST/PlayerControl/PlayBegin", headers); });
    QCOMPARE(answer.status, status);
    // The status alone would not show a request that was refused and still carried out; the call
    // list does.
    QCOMPARE(calls, status == 200 ? QStringList{QStringLiteral("1:PlayBegin i [1]")} : QStringList());
}

// Runs in two processes. The outer one starts this test again inside a network namespace and takes
// over its result; the inner one finds itself there and sends the requests from a peer that is not
// loopback.
void TestPlayerControlHandler::accessFromAnotherHost()
{
    if (!ov::test::inRemotePeerNamespace()) {
        if (!ov::test::canRunRemotePeer())
            QSKIP("a peer other than loopback needs a network namespace (root, unshare, ip)");
        const ov::test::ProcessResult result =
            ov::test::rerunInRemotePeerNamespace(QStringLiteral("accessFromAnotherHost"));
        QVERIFY2(result.finished && result.exitCode == 0, (result.standardOutput + result.standardError).constData());
        return;
    }
    // No Origin is sent in these requests, which was enough from loopback; from another address
    // the right token is needed as well.
    const QHostAddress remote = ov::test::remotePeerAddress();
    const QByteArray code = dailyAccessCode(QDate::currentDate()).toUtf8();
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), true);
    // A QCOMPARE that fails in the lambda leaves only the lambda, but the failure is recorded all
    // the same, so the test still ends as failed.
    QStringList calls =
        callsDuring([&] { QCOMPARE(send("GET", "/REST/PlayerControl/PlayBegin", {}, {}, remote).status, 401); });
    QCOMPARE(calls, QStringList());
    calls = callsDuring([&] {
        QCOMPARE(send("GET", "/REST/PlayerControl/PlayBegin", {{"token", "wrong"}}, {}, remote).status, 401);
    });
    QCOMPARE(calls, QStringList());
    calls = callsDuring([&] {
        QCOMPARE(send("GET", "/REST/PlayerControl/PlayBegin", {{"token", code}}, {}, remote).status, 200);
    });
    QCOMPARE(calls, QStringList{QStringLiteral("1:PlayBegin i [1]")});
    // Without the code asked for, the box's players are open to the network
    // as before.
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), false);
    QCOMPARE(send("GET", "/REST/PlayerControl/PlayBegin", {}, {}, remote).status, 200);
}

// Last: it ends player 3.
void TestPlayerControlHandler::playerNotRunning()
{
    m_box->player(3).stop();
    // The bus drops the name only once the connection of the player is gone, so this waits for it;
    // a call made too early could still be sent to the old owner.
    QTRY_VERIFY(
        !DBusUtils::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovPlayer3")));
    // Stopping the player leaves the monitor in place, so 3 is still a valid screenNr: the failure
    // is a 503 from the bus and not the 400 that screen 4 gets.
    const ApiStatus status = m_handler->runCommand(QStringLiteral("PlayBegin"),
                                                   CommandParameters(QJsonObject{{QStringLiteral("screenNr"), 3}}));
    QCOMPARE(status.code(), 503);
    QCOMPARE(status.name(), QStringLiteral("IPC_FAIL"));
    QCOMPARE(status.reasonPhrase(), QStringLiteral("No player is running on screen 3"));
    // Only the start is compared, because the text after the D-Bus error name is the bus's own
    // wording.
    QVERIFY2(status.message().startsWith(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown: ")),
             qPrintable(status.message()));
    // Over HTTP the sentence is the reason of the status line, which is what
    // a browser shows of the failure.
    const RawHttpAnswer answer = send("GET", "/REST/PlayerControl/PlayBegin?screenNr=3");
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.reason, QByteArray("No player is running on screen 3"));
}

OV_TEST_MAIN(TestPlayerControlHandler)
#include "tst_playercontrolhandler.moc"
