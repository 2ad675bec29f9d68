/*
 * Runs the WebSocket handler against live connections over loopback and compares the frames that
 * come back with expected JSON. One server, its settings and two fake players are set up once and
 * shared by the tests, while the password setting and the access code limiter are put back before
 * each test. The handler greets a connection first, so a test reads that frame before it asks
 * anything. Several tests prove that something was not sent by asking for a Ping and checking that
 * its reply is the very next frame. Server and clients share one thread, so waiting has to keep
 * the event loop running.
 */
#include "core/accesscodelimiter.h"
#include "core/serverconfig.h"
#include "player/playercontrolhandler.h"
#include "player/playerdetailshelper.h"
#include "runtime/dailyaccesscode.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"
#include "websocket/websockethandler.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <memory>

using ov::test::FakePlayer;

namespace {

// A client connection that keeps every text frame it receives.
class Client
{
public:
    // The spies are attached before the socket is opened, so the greeting and an early disconnect
    // are recorded even if nobody is waiting yet. The token travels as a header of the opening
    // request and so stays the same for the life of the connection.
    explicit Client(quint16 port, const QByteArray &token = QByteArray())
        : m_texts(&m_socket, &QWebSocket::textMessageReceived)
        , m_binaries(&m_socket, &QWebSocket::binaryMessageReceived)
        , m_disconnected(&m_socket, &QWebSocket::disconnected)
    {
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        // Without a token the header is left out altogether, not sent empty.
        if (!token.isEmpty())
            request.setRawHeader("token", token);
        m_socket.open(request);
    }

    // The next text frame as a JSON object (empty after 10 s).
    QJsonObject next()
    {
        // Waits only when all recorded frames have been read. With three frames recorded and
        // m_read at 2, the third is returned at once; with m_read at 3, the event loop runs until
        // a fourth arrives. A timeout leaves m_read where it was.
        if (m_texts.size() <= m_read && !m_texts.wait(10000))
            return {};
        // A frame that is not a JSON object is consumed and also gives an empty object, so an
        // empty result alone does not tell it from a timeout.
        return QJsonDocument::fromJson(m_texts.at(m_read++).at(0).toString().toUtf8()).object();
    }
    // Returns the next unread frame, whatever it is, and does not match it to the request. Earlier
    // frames have to be read first, or one of them is taken for the answer.
    QJsonObject ask(const QByteArray &text)
    {
        m_socket.sendTextMessage(QString::fromUtf8(text));
        return next();
    }
    void send(const QString &text) { m_socket.sendTextMessage(text); }
    // Counts only what has already been delivered; it does not run the event loop to look for
    // more.
    int unread() const { return m_texts.size() - m_read; }

    // Declared before the spies because they are constructed on it and must be destroyed before
    // it.
    QWebSocket m_socket;
    QSignalSpy m_texts;
    QSignalSpy m_binaries;
    QSignalSpy m_disconnected;
    // Index in m_texts of the first frame not yet returned by next().
    int m_read = 0;
};

// Text that does not parse gives an empty object without any error, so a typing mistake in an
// expected reply shows up only as a failed comparison.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// The handler with the player details and control of two fake players on a
// private bus (no display: one screen), listening on every address like the
// program, reached over loopback.
class TestWebsocketHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void helloOnConnect();
    void requests_data();
    void requests();
    void noReplyToHelloOrEmptyFrames();
    void stampsOnRequest();
    void binaryFramesComeBack();
    void playerControlCommand();
    void eventsOfTheFirstPlayerToEveryClient();
    void codeRequiredForCommandsAndEvents();
    void codeOfTheDayBeforeIsRefused();
    void oversizedFrameClosesOnlyThatConnection();
    void pythonClient();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<FakePlayer> m_player;
    std::unique_ptr<FakePlayer> m_player2;
    QTemporaryDir m_dir;
    // The handler is given a plain pointer to these settings, so they are declared before it and
    // destroyed after it.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<WebsocketHandler> m_server;
};

void TestWebsocketHandler::initTestCase()
{
    qunsetenv("DISPLAY");
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // Both players join the private bus through its environment and differ in their service name,
    // which lets a test tell whose signals become events.
    m_player = std::make_unique<FakePlayer>(QStringLiteral("com.orvanta.tools.ovPlayer"), QMap<QString, QString>{},
                                            m_bus->environment());
    m_player2 = std::make_unique<FakePlayer>(QStringLiteral("com.orvanta.tools.ovPlayer2"), QMap<QString, QString>{},
                                             m_bus->environment());
    QVERIFY(m_player->isRunning() && m_player2->isRunning());
    QVERIFY(writeAccessKey(QByteArray(71, 'w')));
    ServerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("box-7"));

    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("ws.ini")), QSettings::IniFormat);
    m_settings->setValue(QStringLiteral("name"), QStringLiteral("ovServer Websockets"));
    m_settings->setValue(QStringLiteral("host"), QStringLiteral("0.0.0.0"));
    // Port 0 lets the system pick a free port, so the tests must ask serverPort() for the real
    // one.
    m_settings->setValue(QStringLiteral("port"), 0);
    m_settings->setValue(QStringLiteral("module"), QStringLiteral("OrvantaServer"));
    m_settings->setValue(QStringLiteral("interface"), QStringLiteral("OrvantaWebAPI"));
    m_settings->setValue(QStringLiteral("implementation"), QStringLiteral("ovServer"));
    m_settings->setValue(QStringLiteral("version"), QStringLiteral("11.3.2"));
    m_server = std::make_unique<WebsocketHandler>(m_settings.get());
    QVERIFY(m_server->isListening());
    m_server->addHandler(QSharedPointer<IApiRequestHandler>(new PlayerDetailsHelper));
    m_server->addHandler(QSharedPointer<IApiRequestHandler>(new PlayerControlHandler));
    // Passes an empty pointer as a third handler; the requests of the tests that follow must still
    // be answered after this call.
    m_server->addHandler({});
}

void TestWebsocketHandler::cleanupTestCase()
{
    // The server goes first, while the players it deals with still exist. The bus is left to the
    // destructor, where it goes last because it is the first member declared.
    m_server.reset();
    m_player.reset();
    m_player2.reset();
}

// Runs before each test and each data row. The limiter is one instance for the whole process and
// the clients all come from the loopback address, so without the reset wrong codes from one test
// could count against the next.
void TestWebsocketHandler::init()
{
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), false);
    AccessCodeLimiter::instance().reset();
}

void TestWebsocketHandler::helloOnConnect()
{
    Client client(m_server->serverPort());
    const QJsonObject hello = client.next();
    // ListensOn joins the configured host with the port actually bound, not with the 0 from the
    // settings. The objects are compared whole, so a missing or an additional key fails the test.
    const QJsonObject expected{
        {QStringLiteral("Category"), QStringLiteral("Hello")},
        {QStringLiteral("Type"), QStringLiteral("Hello")},
        {QStringLiteral("ServerInfo"),
         QJsonObject{{QStringLiteral("Name"), QStringLiteral("ovServer Websockets")},
                     {QStringLiteral("ListensOn"), QStringLiteral("0.0.0.0:%1").arg(m_server->serverPort())},
                     {QStringLiteral("Module"), QStringLiteral("OrvantaServer")},
                     {QStringLiteral("Interface"), QStringLiteral("OrvantaWebAPI")},
                     {QStringLiteral("Implementation"), QStringLiteral("ovServer")},
                     {QStringLiteral("Version"), QStringLiteral("11.3.2")},
                     {QStringLiteral("Data"), QJsonObject()}}}};
    QCOMPARE(hello, expected);
    // Exactly one greeting.
    QCOMPARE(client.ask(R"({"Type":"Ping","Id":1})").value(QLatin1String("Type")).toString(), QStringLiteral("Pong"));
}

// Each row gives the raw frame, the complete reply without its two time stamps, and whether those
// stamps must be present. As the comparison is exact, a key left out of the expected reply must
// also be missing from the real one.
void TestWebsocketHandler::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QJsonObject>("reply"); // without the time stamps
    QTest::addColumn<bool>("stamps");

    const QJsonObject ok{{QStringLiteral("Code"), 200},
                         {QStringLiteral("Msg"), QStringLiteral("OK")},
                         {QStringLiteral("Id"), QStringLiteral("SUCCESS")}};
    // Both the key and its value are in lower case here and are still understood. ReplyToType
    // repeats the request's own spelling, not a normalised one.
    QTest::newRow("ping in lower case") << QByteArray(R"({"type":"ping","Id":3})")
                                        << json(R"({"Category":"Reply","ReplyToId":3,"ReplyToType":"ping",
                                                    "Type":"Pong","Status":{"Code":200,"Msg":"OK","Id":"SUCCESS"},
                                                    "Success":true})")
                                        << true;
    // Only a positive Id is echoed: for 0, as for -1 in the next row, the reply has no ReplyToId
    // at all.
    QTest::newRow("Id 0") << QByteArray(R"({"Type":"Ping","Id":0})")
                          << json(R"({"Category":"Reply","ReplyToType":"Ping","Type":"Pong",
                                      "Status":{"Code":200,"Msg":"OK","Id":"SUCCESS"},"Success":true})")
                          << true;
    QTest::newRow("negative Id") << QByteArray(R"({"Type":"Ping","Id":-1})")
                                 << json(R"({"Category":"Reply","ReplyToType":"Ping","Type":"Pong",
                                             "Status":{"Code":200,"Msg":"OK","Id":"SUCCESS"},"Success":true})")
                                 << true;
    // Id and Command are echoed even though the request is refused. MsgTsShow has no effect on
    // this error reply, which carries no stamps.
    QTest::newRow("no Type") << QByteArray(R"({"Command":"PlayBegin","Id":5,"MsgTsShow":true})")
                             << json(R"({"Category":"Reply","ReplyToId":5,"ReplyToCommand":"PlayBegin",
                                         "Status":{"Code":420,"Msg":"Unexpected message format. Type key missing.",
                                                   "Id":"MISSING_TYPE"},"Success":false})")
                             << false;
    // This is valid JSON but not an object, and it gets the same 415 as the bare word in the next
    // row. Nothing of the request can be echoed.
    QTest::newRow("an array") << QByteArray("[1,2]") << json(R"({"Category":"Reply","Status":{"Code":415,
                                          "Msg":"Unexpected message format. No valid JSON object.",
                                          "Id":"INVALID_JSON"},"Success":false})")
                              << false;
    QTest::newRow("no JSON") << QByteArray("ping") << json(R"({"Category":"Reply","Status":{"Code":415,
                                         "Msg":"Unexpected message format. No valid JSON object.",
                                         "Id":"INVALID_JSON"},"Success":false})")
                             << false;
    // The unknown type and its command are echoed as sent, and Data is present but empty, unlike
    // in the format errors above.
    QTest::newRow("unknown type") << QByteArray(R"({"Type":"Nothing","Command":"x","Id":2})")
                                  << json(R"({"Category":"Reply","ReplyToId":2,"ReplyToType":"Nothing",
                                              "ReplyToCommand":"x","Data":{},"Status":{"Code":501,
                                              "Msg":"Message type not implemented","Id":"NOT_IMPLEMENTED"},
                                              "Success":false})")
                                  << false;
    // Nested arrays, objects and the inner null must come back unchanged. MsgTsPing is copied as
    // plain text, so "t-1" need not be a real time.
    QTest::newRow("user data echoed, time stamp text too")
        << QByteArray(R"({"Type":"Ping","UserData":{"a":[1,[2,{"b":null}]]},"MsgTsPing":"t-1"})")
        << json(R"({"Category":"Reply","ReplyToType":"Ping","Type":"Pong","UserData":{"a":[1,[2,{"b":null}]]},
                    "MsgTsPing":"t-1","Status":{"Code":200,"Msg":"OK","Id":"SUCCESS"},"Success":true})")
        << true;
    // A null at the top level counts as no user data, in contrast to the null nested in the row
    // above.
    QTest::newRow("null user data not echoed") << QByteArray(R"({"Type":"Ping","UserData":null})")
                                               << json(R"({"Category":"Reply","ReplyToType":"Ping","Type":"Pong",
                    "Status":{"Code":200,"Msg":"OK","Id":"SUCCESS"},"Success":true})")
                                               << true;
    // Status and Data come from the player details handler here: screenNr 0 is refused with its
    // 400, which the server passes on in the usual reply frame.
    QTest::newRow("details command: status of the handler")
        << QByteArray(R"({"Type":"playerdetails","Command":"GetCurrentPlaylist","Data":{"screenNr":0}})")
        << json(R"({"Category":"Reply","ReplyToType":"playerdetails","ReplyToCommand":"GetCurrentPlaylist",
                    "Data":{},"Status":{"Code":400,"Msg":"Invalid screenNr","Id":"INVALID_SCREENNR"},
                    "Success":false})")
        << false;
    Q_UNUSED(ok)
}

void TestWebsocketHandler::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, stamps);
    Client client(m_server->serverPort());
    client.next();
    QJsonObject answer = client.ask(request);
    // The stamps change from run to run, so only their presence is checked. They are then removed
    // to allow an exact comparison with the row's reply.
    QCOMPARE(answer.contains(QLatin1String("MsgTsReceived")), stamps);
    QCOMPARE(answer.contains(QLatin1String("MsgTsProcessed")), stamps);
    answer.remove(QStringLiteral("MsgTsReceived"));
    answer.remove(QStringLiteral("MsgTsProcessed"));
    QCOMPARE(answer, reply);
}

void TestWebsocketHandler::noReplyToHelloOrEmptyFrames()
{
    Client client(m_server->serverPort());
    client.next();
    // The odd spelling shows that the type Hello is recognised in any case. An answer to it would
    // carry Id 4 and come ahead of the Ping's.
    client.send(QStringLiteral(R"({"Type":"hELLO","Id":4})"));
    client.send(QString());
    // Replies leave in request order: the Ping's is the next frame.
    const QJsonObject answer = client.ask(R"({"Type":"Ping","Id":9})");
    QCOMPARE(answer.value(QLatin1String("ReplyToId")).toInt(), 9);
    QCOMPARE(client.unread(), 0);
}

void TestWebsocketHandler::stampsOnRequest()
{
    Client client(m_server->serverPort());
    client.next();
    QJsonObject answer = client.ask(R"({"Type":"GetServerInfo"})");
    // Asks the handler itself for the expected data, so the test follows the settings made in
    // initTestCase.
    QCOMPARE(answer.value(QLatin1String("Data")).toObject(), m_server->serverInfo());
    QVERIFY(!answer.contains(QLatin1String("MsgTsReceived")));
    // Unlike Ping, whose reply has the stamps unasked, this request gets them only with MsgTsShow.
    answer = client.ask(R"({"Type":"GetServerInfo","MsgTsShow":true})");
    const QDateTime received =
        QDateTime::fromString(answer.value(QLatin1String("MsgTsReceived")).toString(), Qt::ISODateWithMs);
    const QDateTime processed =
        QDateTime::fromString(answer.value(QLatin1String("MsgTsProcessed")).toString(), Qt::ISODateWithMs);
    QVERIFY(received.isValid() && processed.isValid());
    // Equal stamps are accepted, since both steps can fall within the same millisecond.
    QVERIFY(received <= processed);
}

void TestWebsocketHandler::binaryFramesComeBack()
{
    Client client(m_server->serverPort());
    client.next();
    // The length is given because the first byte is zero and a plain C string would end there:
    // three escaped bytes and the seven characters of " binary" make 10.
    const QByteArray bytes("\x00\x01\xff binary", 10);
    client.m_socket.sendBinaryMessage(bytes);
    // Binary frames go to their own spy, so next() and m_read are not involved.
    QVERIFY(client.m_binaries.wait(10000));
    QCOMPARE(client.m_binaries.at(0).at(0).toByteArray(), bytes);
}

void TestWebsocketHandler::playerControlCommand()
{
    Client client(m_server->serverPort());
    client.next();
    const QJsonObject answer = client.ask(R"({"Type":"playercontrol","Command":"PlayBegin","Id":7})");
    QCOMPARE(answer.value(QLatin1String("Status")).toObject().value(QLatin1String("Code")).toInt(), 200);
    QCOMPARE(answer.value(QLatin1String("Data")).toObject(), QJsonObject());
    // The request named no screen, and the call that reaches the player carries the integer 1.
    QCOMPARE(m_player->waitForCall(QStringLiteral("PlayBegin ")), QStringLiteral("PlayBegin i [1]"));
}

void TestWebsocketHandler::eventsOfTheFirstPlayerToEveryClient()
{
    Client first(m_server->serverPort());
    Client second(m_server->serverPort());
    first.next();
    second.next();
    // The second player's signal goes out first; had it become an event, it
    // would arrive before the first player's.
    QVERIFY(m_player2->emitSpotSignal(QStringLiteral("SpotStart"), 2, 0, QStringLiteral(R"({"SpotName":"b"})")));
    QVERIFY(m_player2->sync());
    QVERIFY(m_player->emitSpotSignal(QStringLiteral("SpotStart"), 1, 1, QStringLiteral(R"({"SpotName":"a"})")));
    // The signal's two numbers become Screen and Split, and its JSON text arrives as a parsed
    // object under Spot, not as a string.
    const QJsonObject expected = json(R"({"Category":"Event","Type":"PlayerDetails","Event":"SpotStart",
                                          "Data":{"Screen":1,"Split":1,"Spot":{"SpotName":"a"}}})");
    QCOMPARE(first.next(), expected);
    QCOMPARE(second.next(), expected);
    // Once each.
    QCOMPARE(first.ask(R"({"Type":"Ping","Id":1})").value(QLatin1String("Type")).toString(), QStringLiteral("Pong"));
    QCOMPARE(second.ask(R"({"Type":"Ping","Id":1})").value(QLatin1String("Type")).toString(), QStringLiteral("Pong"));
}

void TestWebsocketHandler::codeRequiredForCommandsAndEvents()
{
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), true);
    // The three connections send no code, a wrong one and the current one. All three are still
    // accepted and greeted; the difference shows only in commands and events.
    Client without(m_server->serverPort());
    Client wrong(m_server->serverPort(), "nonsense");
    Client with(m_server->serverPort(), dailyAccessCode(QDate::currentDate()).toUtf8());
    without.next();
    wrong.next();
    with.next();
    const QByteArray command = R"({"Type":"PlayerControl","Command":"PlayEnd","Id":8})";
    for (Client *refused : {&without, &wrong}) {
        const QJsonObject answer = refused->ask(command);
        QCOMPARE(answer.value(QLatin1String("Status")).toObject(),
                 json(R"({"Code":401,"Msg":"Unauthorized","Id":"UNAUTHORIZED"})"));
        // Ping and the server information need no code.
        QCOMPARE(refused->ask(R"({"Type":"Ping"})").value(QLatin1String("Success")).toBool(), true);
    }
    QVERIFY(m_player->sync());
    // The player is shared with other tests and may already have recorded PlayEnd calls, so the
    // count is compared with its earlier value, not with a fixed number.
    const int before = m_player->calls().filter(QStringLiteral("PlayEnd ")).size();
    QCOMPARE(with.ask(command).value(QLatin1String("Success")).toBool(), true);
    QVERIFY(m_player->sync());
    // Only the authorised connection's command reached the player.
    QCOMPARE(m_player->calls().filter(QStringLiteral("PlayEnd ")).size(), before + 1);

    QVERIFY(m_player->emitSpotSignal(QStringLiteral("SpotEnd"), 1, 0, QStringLiteral("{}")));
    // Waiting for the event here shows that it has gone out before the other two are asked. Had
    // they been sent it as well, it would be read in place of their Ping replies.
    QCOMPARE(with.next().value(QLatin1String("Event")).toString(), QStringLiteral("SpotEnd"));
    for (Client *refused : {&without, &wrong})
        QCOMPARE(refused->ask(R"({"Type":"Ping","Id":2})").value(QLatin1String("ReplyToId")).toInt(), 2);
}

// A connection opened with one day's code is served while that day lasts; from the next day on its
// commands are refused and its events held back, as a REST call with that code is. Those refusals
// are no guesses: past the limiter's twenty, the address's connection with the new code is served.
void TestWebsocketHandler::codeOfTheDayBeforeIsRefused()
{
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), true);
    QDate day(2026, 3, 1);
    // The function refers to the local variable, so changing day moves the server's date while the
    // connection stays open.
    WebsocketHandler::setTodayForTesting([&day] { return day; });
    Client opened(m_server->serverPort(), dailyAccessCode(day).toUtf8());
    opened.next();
    const QByteArray command = R"({"Type":"PlayerControl","Command":"PlayEnd","Id":8})";
    const QJsonObject answer = opened.ask(command);

    // From here on the code that opened the first connection belongs to the day before.
    day = day.addDays(1);
    QList<int> codes;
    for (int i = 0; i < 25; ++i)
        codes << opened.ask(command).value(QLatin1String("Status")).toObject().value(QLatin1String("Code")).toInt();
    // Connects from the same address right after 25 refusals, so it would be turned away if those
    // had been counted as wrong codes.
    Client today(m_server->serverPort(), dailyAccessCode(day).toUtf8());
    today.next();
    const QJsonObject todays = today.ask(command);
    QVERIFY(m_player->emitSpotSignal(QStringLiteral("SpotEnd"), 1, 0, QStringLiteral("{}")));
    // Reading the event on the valid connection first makes sure it has been sent before the
    // expired one is asked for its next frame.
    const QJsonObject event = today.next();
    const QJsonObject afterEvent = opened.ask(R"({"Type":"Ping","Id":2})");
    // The function must be taken out before day goes out of scope. The gathered answers are
    // compared only after this because a failing QCOMPARE leaves the test function at once.
    WebsocketHandler::setTodayForTesting({});

    QCOMPARE(answer.value(QLatin1String("Success")).toBool(), true);
    // The answer has to stay 401 throughout, including the tries after the twentieth.
    QCOMPARE(codes, QVector<int>(25, 401).toList());
    QCOMPARE(todays.value(QLatin1String("Success")).toBool(), true);
    QCOMPARE(event.value(QLatin1String("Event")).toString(), QStringLiteral("SpotEnd"));
    // The expired connection's next frame is the answer, not the event.
    QCOMPARE(afterEvent.value(QLatin1String("ReplyToId")).toInt(), 2);
}

void TestWebsocketHandler::oversizedFrameClosesOnlyThatConnection()
{
    Client big(m_server->serverPort());
    Client other(m_server->serverPort());
    big.next();
    other.next();
    // That is 2,097,152 characters of one byte each in a single text frame, which the handler is
    // expected to refuse by closing the connection.
    big.send(QString(2 * 1024 * 1024, QLatin1Char('x')));
    QVERIFY(big.m_disconnected.wait(10000));
    QCOMPARE(other.ask(R"({"Type":"Ping","Id":6})").value(QLatin1String("ReplyToId")).toInt(), 6);
    // A connection opened afterwards must be greeted too, so the server is still accepting
    // clients.
    Client again(m_server->serverPort());
    QCOMPARE(again.next().value(QLatin1String("Category")).toString(), QStringLiteral("Hello"));
}

// Another client library: Debian's python3-websockets.
void TestWebsocketHandler::pythonClient()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    QProcess probe;
    // The import ends with a non-zero exit code if the module is missing, and the wait fails if
    // there is no interpreter to start. Either way the test is skipped, not failed.
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import websockets")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QSKIP("python3-websockets is not installed");
    // Reads the greeting before sending the Ping and prints both frames as one JSON object, which
    // the test parses from standard output. With -c, the address given after the script is
    // sys.argv[1].
    const QString script = QStringLiteral(R"(
import asyncio, json, sys
import websockets

async def main():
    async with websockets.connect(sys.argv[1]) as ws:
        hello = json.loads(await ws.recv())
        await ws.send(json.dumps({"Type": "Ping", "Id": 11, "UserData": [1, {"x": "y"}]}))
        reply = json.loads(await ws.recv())
        print(json.dumps({"hello": hello, "reply": reply}))

asyncio.run(main())
)");
    QProcess client;
    client.start(python,
                 {QStringLiteral("-c"), script, QStringLiteral("ws://127.0.0.1:%1").arg(m_server->serverPort())});
    // The server runs on this thread: let it work while the client talks.
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 20000);
    // An exception in the script, such as a refused handshake, ends Python with a non-zero code.
    QCOMPARE(client.exitCode(), 0);
    const QJsonObject result = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    QCOMPARE(result.value(QLatin1String("hello")).toObject().value(QLatin1String("ServerInfo")).toObject(),
             m_server->serverInfo());
    const QJsonObject reply = result.value(QLatin1String("reply")).toObject();
    QCOMPARE(reply.value(QLatin1String("ReplyToId")).toInt(), 11);
    QCOMPARE(reply.value(QLatin1String("Type")).toString(), QStringLiteral("Pong"));
    // Compared as JSON arrays, so the spacing Python writes does not matter.
    QCOMPARE(reply.value(QLatin1String("UserData")).toArray(), QJsonDocument::fromJson(R"([1,{"x":"y"}])").array());
    QVERIFY(reply.contains(QLatin1String("MsgTsReceived")));
}

// The moc file is included after this because the class with Q_OBJECT is declared in this source
// file, not in a header.
OV_TEST_MAIN(TestWebsocketHandler)
#include "tst_websockethandler.moc"
