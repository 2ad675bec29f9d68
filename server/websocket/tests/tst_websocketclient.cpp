/*
 * Connects WebsocketClient to a WebsocketHandler in the same process and checks the greeting, the
 * matching of replies, time-outs and events. sendComand() returns a WebsocketReply that emits
 * finished for an answer as well as for a time-out; its status tells them apart, code 0 meaning
 * that no reply came. Results arrive through the event loop, so the cases set up a QSignalSpy
 * first and then wait on it. One case brings its own QWebSocketServer to send a reply that does
 * not fit.
 */
#include "testsupport/testmain.h"
#include "websocket/websocketclient.h"
#include "websocket/websockethandler.h"
#include "websocket/websocketreply.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>

// The client pair against the real server (no handlers registered, so
// commands are answered 501) and against a server that answers wrongly.
class TestWebsocketClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void greetingAndReplies();
    void unansweredRequestEnds();
    void replyToAnotherCommandCompletesNothing();
    void events();

private:
    bool connectClient(WebsocketClient &client);

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    // Declared after m_settings and so destroyed before it; the server was given a plain pointer
    // to those settings.
    std::unique_ptr<WebsocketHandler> m_server;
};

void TestWebsocketClient::initTestCase()
{
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("ws.ini")), QSettings::IniFormat);
    m_settings->setValue(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    // Port 0 lets the system pick a free port; the tests read the real one from serverPort().
    m_settings->setValue(QStringLiteral("port"), 0);
    m_settings->setValue(QStringLiteral("module"), QStringLiteral("M"));
    m_settings->setValue(QStringLiteral("version"), QStringLiteral("1.2"));
    m_server = std::make_unique<WebsocketHandler>(m_settings.get());
    QVERIFY(m_server->isListening());
}

void TestWebsocketClient::cleanupTestCase()
{
    m_server.reset();
}

bool TestWebsocketClient::connectClient(WebsocketClient &client)
{
    // The spy exists before open(), so the greeting cannot slip by. False means that none came
    // within ten seconds.
    QSignalSpy hello(&client, &WebsocketClient::receivedHello);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server->serverPort())));
    return hello.wait(10000);
}

void TestWebsocketClient::greetingAndReplies()
{
    WebsocketClient client;
    QVERIFY(connectClient(client));
    // Settings the server was not given stay empty; the name is its default.
    QCOMPARE(client.serverName(), QStringLiteral("ov Websockets"));
    QCOMPARE(client.listensOn(), QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
    QCOMPARE(client.module(), QStringLiteral("M"));
    QCOMPARE(client.interfaceName(), QString());
    QCOMPARE(client.version(), QStringLiteral("1.2"));
    QCOMPARE(client.serverData(), QJsonObject());

    WebsocketReply *ping = client.sendComand(QStringLiteral("Ping"), QString());
    WebsocketReply *unknown = client.sendComand(QStringLiteral("PlayerControl"), QStringLiteral("PlayBegin"));
    QSignalSpy pingDone(ping, &WebsocketReply::finished);
    QSignalSpy unknownDone(unknown, &WebsocketReply::finished);
    // Waits for the second reply only. The server answers in order, so the first must be finished
    // by then, as the next line checks.
    QVERIFY(unknownDone.wait(10000));
    QCOMPARE(pingDone.count(), 1);
    // Requests are numbered per client from 0, in the order sent.
    QCOMPARE(ping->number(), 0);
    QCOMPARE(unknown->number(), 1);
    QCOMPARE(ping->status().code(), 200);
    QCOMPARE(ping->status().name(), QStringLiteral("SUCCESS"));
    QCOMPARE(unknown->status().code(), 501);
    QCOMPARE(unknown->status().name(), QStringLiteral("NOT_IMPLEMENTED"));
    QCOMPARE(unknown->status().message(), QStringLiteral("Message type not implemented"));

    WebsocketReply *info = client.sendComand(QStringLiteral("GetServerInfo"), QString());
    QSignalSpy infoDone(info, &WebsocketReply::finished);
    QVERIFY(infoDone.wait(10000));
    QCOMPARE(info->data(), m_server->serverInfo());
}

void TestWebsocketClient::unansweredRequestEnds()
{
    WebsocketClient client;
    QVERIFY(connectClient(client));
    // Set well below the ten seconds the spy waits, so the reply's own time-out ends the wait.
    client.setReplyTimeout(300);
    // The server never answers a request of type Hello.
    WebsocketReply *reply = client.sendComand(QStringLiteral("Hello"), QStringLiteral("x"));
    QSignalSpy done(reply, &WebsocketReply::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(reply->status().code(), 0);
    QCOMPARE(reply->status().name(), QStringLiteral("NO_REPLY"));

    // This client was never opened; a request without a connection must still finish, and not stay
    // pending.
    WebsocketClient closed;
    closed.setReplyTimeout(300);
    WebsocketReply *nowhere = closed.sendComand(QStringLiteral("Ping"), QString());
    QSignalSpy nowhereDone(nowhere, &WebsocketReply::finished);
    // The count is looked at first: if the signal has already been recorded, wait() would sit
    // waiting for another one and return false.
    QVERIFY(nowhereDone.count() == 1 || nowhereDone.wait(10000));
    QCOMPARE(nowhere->status().code(), 0);
}

void TestWebsocketClient::replyToAnotherCommandCompletesNothing()
{
    QWebSocketServer wrong(QStringLiteral("wrong"), QWebSocketServer::NonSecureMode);
    QVERIFY(wrong.listen(QHostAddress::LocalHost));
    connect(&wrong, &QWebSocketServer::newConnection, this, [&wrong] {
        QWebSocket *socket = wrong.nextPendingConnection();
        connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString &text) {
            QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            // The type is copied from the request and the command is not: "Other" against the
            // "PlayBegin" that was sent. A match on the type alone would wrongly finish the
            // request.
            const QJsonObject reply{{QStringLiteral("Category"), QStringLiteral("Reply")},
                                    {QStringLiteral("ReplyToType"), request.value(QLatin1String("Type"))},
                                    {QStringLiteral("ReplyToCommand"), QStringLiteral("Other")},
                                    {QStringLiteral("Status"), QJsonObject{{QStringLiteral("Code"), 200}}}};
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        });
    });
    WebsocketClient client;
    QSignalSpy state(&client, &WebsocketClient::stateChanged);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(wrong.serverPort())));
    // This server sends no greeting, so the case waits for the connected state where
    // connectClient() would wait for receivedHello.
    QTRY_VERIFY(!state.isEmpty()
                && state.last().at(0).value<QAbstractSocket::SocketState>() == QAbstractSocket::ConnectedState);
    client.setReplyTimeout(2000);
    // QtTest fails the case if this warning does not appear, which proves that the stray reply
    // arrived and was turned down before the time-out.
    QTest::ignoreMessage(QtWarningMsg, "Reply does not match to any request");
    WebsocketReply *reply = client.sendComand(QStringLiteral("PlayerControl"), QStringLiteral("PlayBegin"));
    QSignalSpy done(reply, &WebsocketReply::finished);
    QVERIFY(done.wait(10000));
    // Finished by its time-out, not by the stray reply.
    QCOMPARE(reply->status().code(), 0);
}

void TestWebsocketClient::events()
{
    WebsocketClient client;
    QVERIFY(connectClient(client));
    QSignalSpy events(&client, &WebsocketClient::receivedEvent);
    m_server->broadcastEvent(QStringLiteral("PlayerDetails"), QStringLiteral("SpotStart"),
                             QJsonObject{{QStringLiteral("Screen"), 1}});
    // connectClient() has waited for the greeting, so the client is connected by the time of the
    // broadcast.
    QVERIFY(events.wait(10000));
    // The signal carries type, command and data in the order in which they were passed to
    // broadcastEvent().
    QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("PlayerDetails"));
    QCOMPARE(events.at(0).at(1).toString(), QStringLiteral("SpotStart"));
    QCOMPARE(events.at(0).at(2).toJsonObject(), QJsonObject({{QStringLiteral("Screen"), 1}}));
}

OV_TEST_MAIN(TestWebsocketClient)
#include "tst_websocketclient.moc"
