#include "base/paths.h"
#include "localdb/storethreads.h"
#include "core/serverconfig.h"
#include "runtime/dailyaccesscode.h"
#include "runtime/jsonnesting.h"
#include "testsupport/browsertest.h"
#include "testsupport/childlog.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/freeport.h"
#include "testsupport/otheruser.h"
#include "testsupport/privatebus.h"
#include "testsupport/rawhttp.h"
#include "testsupport/remotepeer.h"
#include "testsupport/testmain.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <thread>

#include <unistd.h>

// ovServer as a process on a private bus with a stand-in watchdog, on ports
// chosen free for each case.
class TestOvServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void servesBothListeners();
    void stopsInTimeWithConnectionsOpen();
    void publicPortTaken();
    void secondInstanceExits();
    void hungPlayerHoldsOnlyItsOwnCalls();
    void peersOfOtherHosts();
    void unwritableSettingsOfANewBox();
    void webSocket_data();
    void webSocket();
    void webSocketCodeOncePerConnection();
    void initAndUdcRoutes_data();
    void initAndUdcRoutes();
    void webInterfaceInABrowser_data();
    void webInterfaceInABrowser();
    void handlerChains();
    void deeplyNestedJson();
    void deeplyNestedAnswersFromTheBus_data();
    void deeplyNestedAnswersFromTheBus();
    void symbolicLinksInTheMediaFolder();
    void deletedCachedFileIsMissing();
    void replacedCachedFileIsServedNew_data();
    void replacedCachedFileIsServedNew();
    void linkSwappedInDuringRequests();
    void storeConnectionsUnderABurst();
    void moreKeepAliveClientsThanWorkers();
    void startsWithoutThreadCaches_data();
    void startsWithoutThreadCaches();

private:
    void setPorts(quint16 publicPort, quint16 localPort, quint16 websocketPort = 0);
    // The C library settings given to the server: none where null.
    bool startServer(QProcess &process, const QString &tunables = QString());
    // The listener on port answers "/REST/x" (the program is serving).
    bool answers501(quint16 port);
    // Opens the socket (again while the WebSocket server does not listen
    // yet) until the greeting arrives in texts.
    bool openUntilHello(QWebSocket &socket, QSignalSpy &texts, const QNetworkRequest &request);
    QNetworkReply *send(quint16 port, const QString &path, const QByteArray &method = QByteArrayLiteral("GET"));

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
    ov::test::ContentServer m_contentServer;
    QNetworkAccessManager m_network;
    quint16 m_publicPort = 0;
    quint16 m_localPort = 0;
};

void TestOvServer::setPorts(quint16 publicPort, quint16 localPort, quint16 websocketPort)
{
    ServerConfig *config = ServerConfig::instance();
    config->setValue(QStringLiteral("Server"), QStringLiteral("WEBSOCKET_PORT"),
                     QString::number(websocketPort ? websocketPort : ov::test::freeTcpPort()));
    config->setValue(QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT"), QString::number(publicPort));
    config->setValue(QStringLiteral("Server"), QStringLiteral("LOCAL_PORT"), QString::number(localPort));
    // An uninitialised box's save stores the rows but reports false (no fallback file then).
    QVERIFY(config->writeToDatabase());
}

void TestOvServer::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QVERIFY(ServerConfig::instance());
    m_overseer = std::make_unique<ov::test::FakeOverseer>(ov::test::FakeOverseer::Answer::True, m_bus->environment());
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
}

void TestOvServer::init()
{
    m_publicPort = ov::test::freeTcpPort();
    m_localPort = ov::test::freeTcpPort();
    setPorts(m_publicPort, m_localPort);
}

void TestOvServer::cleanup() { }

bool TestOvServer::startServer(QProcess &process, const QString &tunables)
{
    QProcessEnvironment environment = m_bus->environment();
    // A box initialised here must never reboot the machine.
    environment.insert(QStringLiteral("OV_NO_REBOOT"), QStringLiteral("1"));
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (!tunables.isNull())
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), tunables);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("OV_SERVER_PROGRAM"), QStringList());
    return process.waitForStarted(5000);
}

QNetworkReply *TestOvServer::send(quint16 port, const QString &path, const QByteArray &method)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setRawHeader("Access-Control-Request-Headers", "token");
    QNetworkReply *reply = m_network.sendCustomRequest(request, method);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    return reply;
}

bool TestOvServer::answers501(quint16 port)
{
    std::unique_ptr<QNetworkReply> reply(send(port, QStringLiteral("/REST/x")));
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 501;
}

bool TestOvServer::openUntilHello(QWebSocket &socket, QSignalSpy &texts, const QNetworkRequest &request)
{
    QSignalSpy closed(&socket, &QWebSocket::disconnected);
    const QDeadlineTimer deadline(30000);
    while (texts.isEmpty() && !deadline.hasExpired()) {
        closed.clear();
        socket.open(request);
        (void)QTest::qWaitFor([&] { return !texts.isEmpty() || !closed.isEmpty() || deadline.hasExpired(); }, 30000);
        if (texts.isEmpty())
            QTest::qWait(200);
    }
    return !texts.isEmpty();
}

void TestOvServer::servesBothListeners()
{
    QProcess server;
    QVERIFY(startServer(server));
    // The heartbeat comes before the listeners answer anything.
    QVERIFY(!m_overseer->waitForCall(QStringLiteral("heartbeat ovServer")).isEmpty());
    for (const quint16 port : {m_publicPort, m_localPort}) {
        std::unique_ptr<QNetworkReply> reply(send(port, QStringLiteral("/REST/x")));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 501);
        QVERIFY(reply->readAll().contains("<title>501 Not implemented</title>"));
        QCOMPARE(reply->rawHeader("Box-Version"), QByteArray("11.3.2"));
        QCOMPARE(reply->rawHeader("Box-Type"), QByteArray("Ardel Player"));
        QCOMPARE(reply->rawHeader("Box-ID"), QByteArray("init"));
        QCOMPARE(reply->rawHeader("Server"), QByteArray("Orvanta ovServer"));
        // Paths outside "/REST" end at the file handler; the box is uninitialised.
        std::unique_ptr<QNetworkReply> web(send(port, QStringLiteral("/web")));
        QCOMPARE(web->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 303);
        QCOMPARE(web->rawHeader("Location"), QByteArray("/web/InitBox/"));
        std::unique_ptr<QNetworkReply> preflight(send(port, QStringLiteral("/unknown"), "OPTIONS"));
        QCOMPARE(preflight->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(preflight->rawHeader("Allow"), QByteArray("POST, GET, OPTIONS"));
        QCOMPARE(preflight->rawHeader("Access-Control-Allow-Headers"), QByteArray("token"));
    }
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

// Browsers and players keep their connections open between requests: the
// stop ends them and both listeners within the shutdown's time, so that the
// program's own clean-up runs to its end.
void TestOvServer::stopsInTimeWithConnectionsOpen()
{
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort) && answers501(m_localPort), 15000);
    // Opened one after the other, each after the last one's answer: their
    // workers wait for the next request out of step with each other.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 6; ++i) {
        for (const quint16 port : {m_publicPort, m_localPort}) {
            idle.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket &socket = *idle.back();
            socket.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket.waitForConnected(5000));
            socket.write("GET /REST/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray answer;
            QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("</html>"), 10000);
            QVERIFY2(answer.startsWith("HTTP/1.1 501 "), answer.constData());
        }
    }
    for (const auto &socket : idle)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    const int logStart = ov::test::childLog(QStringLiteral("ovServer")).size();

    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    const QByteArray log = ov::test::childLog(QStringLiteral("ovServer")).mid(logStart) + server.readAll();
    QVERIFY2(log.contains("Terminate signal received."), log.constData());
    QVERIFY2(!log.contains("force quit"), log.constData());
    for (const auto &socket : idle)
        QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
}

void TestOvServer::publicPortTaken()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any));
    setPorts(taken.serverPort(), m_localPort);
    QProcess server;
    QVERIFY(startServer(server));
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 1);
    const QByteArray output = server.readAll() + ov::test::childLog(QStringLiteral("ovServer"));
    QVERIFY2(
        output.contains("Port " + QByteArray::number(taken.serverPort()) + " is already in use, quitting ovServer"),
        output.constData());
    // The local port was never bound.
    QTcpServer local;
    QVERIFY(local.listen(QHostAddress::LocalHost, m_localPort));
}

void TestOvServer::secondInstanceExits()
{
    QProcess first;
    QVERIFY(startServer(first));
    // Serving: its bus name is claimed by then.
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_localPort), 15000);
    QProcess second;
    QVERIFY(startServer(second));
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
}

// A player that never answers holds each call to it for the bus's reply
// time-out (25 s) on its own worker thread; everything else is served
// meanwhile, and every held call ends 503 with the bus error's name.
void TestOvServer::hungPlayerHoldsOnlyItsOwnCalls()
{
    ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                {{QStringLiteral("PlayBegin"), QStringLiteral("noreply")}}, m_bus->environment());
    QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);

    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 30; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, m_publicPort);
        QVERIFY(held.back()->waitForConnected(5000));
        held.back()->write(
            "GET /REST/PlayerControl/PlayBegin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(player.calls().filter(QStringLiteral("PlayBegin ")).size(), 30, 20000);

    const ov::test::RawHttpAnswer required =
        ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "GET", "/REST/auth/required");
    QCOMPARE(required.status, 200);
    QCOMPARE(ov::test::rawHttp(QHostAddress::LocalHost, m_localPort, "GET", "/media/none.mp4").status, 404);
    QCOMPARE(ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "GET", "/web").status, 303);
    // All of that while the player still holds every call.
    for (const auto &socket : held)
        QCOMPARE(socket->bytesAvailable(), 0);

    for (const auto &socket : held) {
        QByteArray answer;
        QTRY_VERIFY_WITH_TIMEOUT((answer += socket->readAll()).contains("\r\n\r\n"), 40000);
        QVERIFY2(answer.startsWith("HTTP/1.1 503 The player of screen 1 did not answer in time\r\n"),
                 answer.constData());
    }
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

// What another host sees: the CORS header only with ENABLE_PUBLIC_CORS, the
// local listener only with FILESERVER_PUBLIC (both read at start here).
void TestOvServer::peersOfOtherHosts()
{
    if (!ov::test::inRemotePeerNamespace()) {
        if (!ov::test::canRunRemotePeer())
            QSKIP("a peer other than loopback needs a network namespace (root, unshare, ip)");
        const ov::test::ProcessResult result =
            ov::test::rerunInRemotePeerNamespace(QStringLiteral("peersOfOtherHosts"), 120000);
        QVERIFY2(result.finished && result.exitCode == 0, (result.standardOutput + result.standardError).constData());
        return;
    }
    const QHostAddress remote = ov::test::remotePeerAddress();
    ServerConfig *config = ServerConfig::instance();
    for (const bool open : {false, true}) {
        config->setValue(QStringLiteral("Server"), QStringLiteral("ENABLE_PUBLIC_CORS"),
                         open ? QStringLiteral("true") : QStringLiteral("false"));
        config->setValue(QStringLiteral("Server"), QStringLiteral("FILESERVER_PUBLIC"),
                         open ? QStringLiteral("true") : QStringLiteral("false"));
        config->writeToDatabase();
        QProcess server;
        QVERIFY(startServer(server));
        // The local listener starts after the public one.
        QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort) && answers501(m_localPort), 15000);

        const ov::test::RawHttpAnswer fromAfar = ov::test::rawHttp(remote, m_publicPort, "GET", "/REST/x");
        QCOMPARE(fromAfar.status, 501);
        QCOMPARE(fromAfar.headers.value("access-control-allow-origin"), open ? QByteArray("*") : QByteArray());
        const ov::test::RawHttpAnswer fromTheBox =
            ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "GET", "/REST/x");
        QCOMPARE(fromTheBox.headers.value("access-control-allow-origin"), QByteArray("*"));
        // Not listening there at all without FILESERVER_PUBLIC: no answer.
        QCOMPARE(ov::test::rawHttp(remote, m_localPort, "GET", "/web").status, open ? 303 : 0);

        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }
}

// A new box whose settings the program's user cannot write: it says so and
// ends with 1 before it claims anything, leaving the set-up to a tool with
// the rights.
void TestOvServer::unwritableSettingsOfANewBox()
{
    if (geteuid() != 0)
        QSKIP("running the program as another user needs root");
    QTemporaryDir box(QDir::tempPath() + QStringLiteral("/ov-otheruser-box-XXXXXX"));
    QVERIFY(box.isValid());
    QVERIFY(QFile::setPermissions(box.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                      | QFile::ExeOther));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    // No bus: the first start makes the folders and the settings as that
    // user and ends when it cannot claim its name.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    const QString program = QStringLiteral("../server/ovServer");
    const ov::test::ProcessResult first = ov::test::runHelperAsNobody(program, {}, environment, 30000);
    QVERIFY(first.finished);
    QString settings;
    QDirIterator it(box.path(), {QStringLiteral("config.db")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        settings = it.next();
    QVERIFY2(!settings.isEmpty(), (first.standardOutput + first.standardError).constData());
    QVERIFY(QFile::setPermissions(settings, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    const ov::test::ProcessResult second = ov::test::runHelperAsNobody(program, {}, environment, 30000);
    QVERIFY(second.finished);
    QByteArray said = second.standardOutput + second.standardError;
    QDirIterator logs(box.path(), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
            said += log.readAll();
    }
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(said.contains("Cannot create/open config db with write permissions. Exiting and waiting for elevated "
                           "tool to do that."),
             said.constData());
}

// The WebSocket listener on a free port, and on one that another program
// holds on every address or on another of the machine's addresses (another
// loopback address here): the listener that cannot listen says so, and the
// HTTP listeners serve on.
void TestOvServer::webSocket_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("port free") << QString();
    QTest::newRow("port taken: HTTP runs on") << QStringLiteral("0.0.0.0");
    QTest::newRow("port taken on another address: HTTP runs on") << QStringLiteral("127.0.0.2");
}

void TestOvServer::webSocket()
{
    QFETCH(QString, holder);
    const bool portTaken = !holder.isEmpty();
    QTcpServer taken;
    QVERIFY(taken.listen(portTaken ? QHostAddress(holder) : QHostAddress::Any));
    const quint16 port = portTaken ? taken.serverPort() : ov::test::freeTcpPort();
    if (!portTaken)
        taken.close();
    setPorts(m_publicPort, m_localPort, port);
    const int logStart = ov::test::childLog(QStringLiteral("ovServer")).size();
    QProcess server;
    QVERIFY(startServer(server));
    // Serving HTTP whether or not the WebSocket port could be taken.
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);
    if (portTaken) {
        const QByteArray warning = "WebSocket port " + QByteArray::number(port)
            + " on 0.0.0.0 cannot listen, WebSocket clients are not served";
        QByteArray said;
        const auto output = [&] {
            return ov::test::childLog(QStringLiteral("ovServer")).mid(logStart) + (said += server.readAll());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(output().contains(warning), output().constData(), 10000);
    } else {
        // HTTP may answer before the WebSocket server listens: a refused
        // connection is tried again.
        QWebSocket socket;
        QSignalSpy texts(&socket, &QWebSocket::textMessageReceived);
        QVERIFY2(openUntilHello(socket, texts, QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)))),
                 qPrintable(socket.errorString()));
        const QJsonObject info = QJsonDocument::fromJson(texts.at(0).at(0).toString().toUtf8())
                                     .object()
                                     .value(QLatin1String("ServerInfo"))
                                     .toObject();
        QCOMPARE(info,
                 QJsonObject({{QStringLiteral("Name"), QStringLiteral("ovServer Websockets")},
                              {QStringLiteral("ListensOn"), QStringLiteral("0.0.0.0:%1").arg(port)},
                              {QStringLiteral("Module"), QStringLiteral("OrvantaServer")},
                              {QStringLiteral("Interface"), QStringLiteral("OrvantaWebAPI")},
                              {QStringLiteral("Implementation"), QStringLiteral("ovServer")},
                              {QStringLiteral("Version"), QStringLiteral("11.3.2")},
                              {QStringLiteral("Data"), QJsonObject()}}));
    }
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
}

// Two clients of one address: the one without the code is refused its
// commands and sent none of the events, and however many of both it meets,
// the one that opened with the code stays served.
void TestOvServer::webSocketCodeOncePerConnection()
{
    QVERIFY(writeAccessKey(QByteArray(71, 'w')));
    ServerConfig *config = ServerConfig::instance();
    config->setValue(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("box-7"));
    config->setValue(QStringLiteral("Server"), QStringLiteral("WEBINTERFACE_PASSWORD"), QStringLiteral("true"));
    const quint16 port = ov::test::freeTcpPort();
    setPorts(m_publicPort, m_localPort, port);
    ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"), {}, m_bus->environment());
    QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);

    const QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(port));
    QNetworkRequest withCode(url);
    withCode.setRawHeader("token", dailyAccessCode(QDate::currentDate()).toUtf8());
    QWebSocket authorised;
    QSignalSpy authorisedTexts(&authorised, &QWebSocket::textMessageReceived);
    QVERIFY2(openUntilHello(authorised, authorisedTexts, withCode), qPrintable(authorised.errorString()));
    QWebSocket other;
    QSignalSpy otherTexts(&other, &QWebSocket::textMessageReceived);
    QVERIFY2(openUntilHello(other, otherTexts, QNetworkRequest(url)), qPrintable(other.errorString()));

    const auto messages = [](const QSignalSpy &texts, const QString &category) {
        QList<QJsonObject> found;
        for (const QList<QVariant> &text : texts) {
            const QJsonObject message = QJsonDocument::fromJson(text.at(0).toString().toUtf8()).object();
            if (message.value(QLatin1String("Category")).toString() == category)
                found.append(message);
        }
        return found;
    };
    const auto code = [](const QJsonObject &reply) {
        return reply.value(QLatin1String("Status")).toObject().value(QLatin1String("Code")).toInt();
    };
    // More of each than the limiter's 20 failed checks a minute.
    constexpr int rounds = 25;
    for (int i = 0; i < rounds; ++i)
        QVERIFY(player.emitSpotSignal(QStringLiteral("SpotStart"), 1, 0, QStringLiteral(R"({"SpotName":"a"})")));
    QTRY_COMPARE_WITH_TIMEOUT(messages(authorisedTexts, QStringLiteral("Event")).size(), rounds, 30000);
    for (int i = 1; i <= rounds; ++i)
        other.sendTextMessage(QStringLiteral(R"({"Type":"PlayerControl","Command":"PlayEnd","Id":%1})").arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(messages(otherTexts, QStringLiteral("Reply")).size(), rounds, 30000);
    for (const QJsonObject &reply : messages(otherTexts, QStringLiteral("Reply")))
        QCOMPARE(code(reply), 401);
    QVERIFY(messages(otherTexts, QStringLiteral("Event")).isEmpty());

    authorised.sendTextMessage(QStringLiteral(R"({"Type":"PlayerControl","Command":"PlayEnd","Id":99})"));
    QTRY_COMPARE_WITH_TIMEOUT(messages(authorisedTexts, QStringLiteral("Reply")).size(), 1, 30000);
    QCOMPARE(code(messages(authorisedTexts, QStringLiteral("Reply")).first()), 200);
    QCOMPARE(player.waitForCall(QStringLiteral("PlayEnd ")), QStringLiteral("PlayEnd i [1]"));
    // A new connection with the code is still let in from that address.
    QWebSocket later;
    QSignalSpy laterTexts(&later, &QWebSocket::textMessageReceived);
    QVERIFY2(openUntilHello(later, laterTexts, withCode), qPrintable(later.errorString()));
    later.sendTextMessage(QStringLiteral(R"({"Type":"PlayerControl","Command":"PlayEnd","Id":100})"));
    QTRY_COMPARE_WITH_TIMEOUT(messages(laterTexts, QStringLiteral("Reply")).size(), 1, 30000);
    QCOMPARE(code(messages(laterTexts, QStringLiteral("Reply")).first()), 200);

    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

void TestOvServer::webInterfaceInABrowser_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("initialised, daily code required") << QStringLiteral("initialised");
    QTest::newRow("uninitialised") << QStringLiteral("uninitialised");
    // Last: a successful one initialises the box in the settings.
    QTest::newRow("init refused by the server") << QStringLiteral("init-refused");
    QTest::newRow("init through the server") << QStringLiteral("init-ok");
}

// The pages in chromium, driven by node's test runner (browser/*.test.mjs);
// its report is printed when a case fails.
void TestOvServer::webInterfaceInABrowser()
{
    QFETCH(QString, box);
    QVERIFY(writeAccessKey(QByteArray(71, 'w')));
    ServerConfig *config = ServerConfig::instance();
    const bool initialised = box == QLatin1String("initialised");
    config->setValue(QStringLiteral("common"), QStringLiteral("BOXID"),
                     initialised ? QStringLiteral("box-7") : QStringLiteral("init"));
    config->setValue(QStringLiteral("Server"), QStringLiteral("WEBINTERFACE_PASSWORD"), QStringLiteral("true"));
    config->writeToDatabase();
    const QString playlist = QStringLiteral(R"({"Spots":[{"SpotName":"intro"}]})");
    ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                {{QStringLiteral("GetCurrentPlaylist"), QStringLiteral("text:") + playlist}},
                                m_bus->environment());
    QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const bool initialising = box.startsWith(QLatin1String("init-"));
    if (initialising) {
        if (!m_contentServer.pid())
            QVERIFY(m_contentServer.start());
        const QByteArray result = box == QLatin1String("init-ok") ? "Ok" : "WrongStatusNR";
        m_contentServer.setScenario(
            R"({"mode":"soap","results":{"InitBoxWithResult":{"InitBoxWithResultResult":{"Result":")" + result
            + R"("}}}})");
        environment.insert(QStringLiteral("OV_INIT_SERVER"), m_contentServer.hostAndPort());
    }
    environment.insert(QStringLiteral("OV_BASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(m_publicPort));
    environment.insert(QStringLiteral("OV_BOX"), box);
    environment.insert(QStringLiteral("OV_CODE_TODAY"), dailyAccessCode(QDate::currentDate()));
    environment.insert(QStringLiteral("OV_CODE_YESTERDAY"), dailyAccessCode(QDate::currentDate().addDays(-1)));
    environment.insert(QStringLiteral("OV_PLAYLIST"), playlist);
    QByteArray report;
    QVERIFY2(ov::test::runBrowserTest(QStringLiteral(OV_BROWSER_TESTS), QStringLiteral(OV_WEBINTERFACE_NODE_MODULES),
                                      environment, &report),
             report.constData());
    if (initialising) {
        QCOMPARE(m_contentServer.requestRecords().last().value(QLatin1String("path")).toString(),
                 QStringLiteral("/kw5/WebServices/HE/Headend.asmx"));
        // The ticket's proxy password reaches no log line.
        QDirIterator logs(QString::fromStdString(paths::getLogDir("ovServer")), QDir::Files,
                          QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile file(logs.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("proxy-secret-2"), qPrintable(file.fileName()));
        }
    }
    if (initialised) {
        QCOMPARE(player.waitForCall(QStringLiteral("PlayBegin ")), QStringLiteral("PlayBegin i [1]"));
        QCOMPARE(player.waitForCall(QStringLiteral("GetCurrentPlaylist ")),
                 QStringLiteral("GetCurrentPlaylist iib [1,0,true]"));
    }
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

void TestOvServer::initAndUdcRoutes_data()
{
    QTest::addColumn<bool>("initialised");
    QTest::newRow("uninitialised") << false;
    QTest::newRow("initialised") << true;
}

// "/init" exists only on a box without an id (else the file handler answers
// it); the user-defined-content API is on the public listener only.
void TestOvServer::initAndUdcRoutes()
{
    QFETCH(bool, initialised);
    ServerConfig *config = ServerConfig::instance();
    config->setValue(QStringLiteral("common"), QStringLiteral("BOXID"),
                     initialised ? QStringLiteral("box-7") : QStringLiteral("init"));
    config->writeToDatabase();
    QProcess server;
    QVERIFY(startServer(server));
    // The local listener is asked below: both must be up.
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort) && answers501(m_localPort), 15000);
    const ov::test::RawHttpAnswer init =
        ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "POST", "/init", {}, "[]");
    QCOMPARE(init.status, initialised ? 404 : 500);
    if (!initialised) {
        QCOMPARE(init.reason, QByteArray("Cannot continue initialization"));
        // A box id that would be a header of its own in every request to the
        // server is refused before the server is asked.
        const ov::test::RawHttpAnswer injected =
            ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "POST", "/init", {},
                              R"({"server":"127.0.0.1:1","boxId":"box1\r\nX-Injected: yes"})");
        QCOMPARE(injected.status, 400);
        QCOMPARE(injected.reason, QByteArray("Invalid box id"));
        config->readFromDatabase();
        QCOMPARE(config->getString(QStringLiteral("BOXID")), QStringLiteral("init"));
    }
    const ov::test::RawHttpAnswer udc =
        ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "GET", "/REST/UdcWs/v2/DataSourceList/?siid=");
    QCOMPARE(udc.status, 200);
    QCOMPARE(QJsonDocument::fromJson(udc.body).object().value(QLatin1String("Error")).toString(),
             QStringLiteral("No valid SIID provided."));
    QCOMPARE(ov::test::rawHttp(QHostAddress::LocalHost, m_localPort, "GET", "/REST/UdcWs/v2/DataSourceList/?siid=5")
                 .status,
             501);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

// Each route reaches its handler on its listener: answers that the
// dispatcher's 501 for an unknown route would not give.
void TestOvServer::handlerChains()
{
    ServerConfig *config = ServerConfig::instance();
    config->setValue(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("box-7"));
    config->setValue(QStringLiteral("Server"), QStringLiteral("WEBINTERFACE_PASSWORD"), QStringLiteral("true"));
    config->writeToDatabase();
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);

    struct Route
    {
        bool local;
        QByteArray target;
        int status;
        QByteArray reason;
    };
    const QList<Route> routes{
        {false, "/REST/Communication/SpotMessage", 400, "Bad request"},
        {false, "/REST/box/general", 400, "Bad request"},
        {false, "/REST/box/general/playerName", 200, "OK"},
        {false, "/REST/services", 400, "Bad request"},
        {false, "/REST/services/restartService", 401, "Access denied"},
        {false, "/REST/system/reboot", 401, "Access denied"},
        {false, "/REST/ov/addons/ovOverseer/has/flicd", 400, "Unknown addon"},
        // Left unserved.
        {false, "/REST/hub/comm/deviceList", 501, "Not implemented"},
        {false, "/composer/x", 404, "File not found"},
        {true, "/composer/x", 501, "Not implemented"},
        {true, "/composer", 400, "Bad request"},
        {true, "/composer?player=media/x.swf", 200, "OK"},
        {true, "/REST/box/general", 501, "Not implemented"},
        {true, "/REST/Communication/SpotMessage", 501, "Not implemented"},
    };
    for (const Route &route : routes) {
        const ov::test::RawHttpAnswer answer = ov::test::rawHttp(
            QHostAddress::LocalHost, route.local ? m_localPort : m_publicPort, "GET", route.target);
        const QByteArray row = (route.local ? "local " : "public ") + route.target;
        QVERIFY2(answer.status == route.status && answer.reason == route.reason,
                 (row + ": " + QByteArray::number(answer.status) + ' ' + answer.reason).constData());
    }
    // The composer page names the box's own ports.
    const ov::test::RawHttpAnswer page =
        ov::test::rawHttp(QHostAddress::LocalHost, m_localPort, "GET", "/composer?player=media/x.swf");
    QVERIFY2(page.body.contains("http://127.0.0.1:" + QByteArray::number(m_localPort) + "/media/x.swf?"),
             page.body.constData());
    QVERIFY(page.body.contains("udcWsPath=http://127.0.0.1:" + QByteArray::number(m_publicPort) + "/\""));
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

// Text nested that deep: arrays put where before leaves off, opened levels
// deep.
static QByteArray nestedJson(const QByteArray &before, int opened, int depth, const QByteArray &after)
{
    const int inner = depth - opened;
    return before + QByteArray(inner, '[') + QByteArray(inner, ']') + after;
}

// JSON from outside nested beyond the bound is refused with 400 on every
// route that parses it, before the reader could overflow a worker's stack;
// at the bound each route gives its normal answer, so the reader fits the
// worker's stack there. The program serves on after each request.
void TestOvServer::deeplyNestedJson()
{
    ServerConfig *config = ServerConfig::instance();
    // Uninitialised: "/init" is served and no route asks for the code.
    config->setValue(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("init"));
    config->writeToDatabase();
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);

    struct Route
    {
        QByteArray method;
        QByteArray path; // the query's value is the nested text when it ends in "="
        QByteArray before; // the text around the nested arrays, and its depth there
        int opened;
        QByteArray after;
        int normalStatus; // no player is on the bus
    };
    const QList<Route> routes{
        {"POST", "/REST/auth/validateToken", R"({"token":"x","n":)", 1, "}", 200},
        {"POST", "/init", R"({"n":)", 1, "}", 500},
        {"POST", "/REST/services/restartService", R"({"service":"ovPlayer","n":)", 1, "}", 200},
        {"POST", "/REST/PlayerControl/SetLiveTags", R"([{"Name":"a","Values":[],"n":)", 2, "}]", 503},
        {"GET", "/REST/PlayerControl/PlayBegin?a=", "", 0, "", 503},
        {"GET", "/REST/PlayerDetails/GetCurrentPlaylist?a=", "", 0, "", 503},
    };
    for (const Route &route : routes) {
        for (const int depth : {JsonNesting::maxDepth, 64, 500, 5000}) {
            const bool inQuery = route.path.endsWith('=');
            const QByteArray nested = nestedJson(route.before, route.opened, depth, route.after);
            const ov::test::RawHttpAnswer answer =
                ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, route.method,
                                  inQuery ? route.path + nested : route.path, {}, inQuery ? QByteArray() : nested);
            const int expected = depth > JsonNesting::maxDepth ? 400 : route.normalStatus;
            const QByteArray row = route.path + " at depth " + QByteArray::number(depth) + ": "
                + QByteArray::number(answer.status) + ' ' + answer.reason;
            QVERIFY2(answer.status == expected, row.constData());
            QVERIFY2(server.state() == QProcess::Running && answers501(m_publicPort), row.constData());
        }
    }
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
}

void TestOvServer::deeplyNestedAnswersFromTheBus_data()
{
    QTest::addColumn<int>("depth");
    QTest::newRow("within the bound") << JsonNesting::maxDepth;
    QTest::newRow("500 levels") << 500;
    QTest::newRow("100000 levels") << 100000;
}

// A peer that owns the first player's bus name and answers with JSON nested
// far beyond the bound (the text left open, as a hostile peer sends it): each
// route that reads such an answer gives its answer for an unreadable one
// before the reader could overflow a worker's stack, and the program serves
// on. Within the bound the answers are read.
void TestOvServer::deeplyNestedAnswersFromTheBus()
{
    QFETCH(int, depth);
    const bool beyond = depth > JsonNesting::maxDepth;
    // Within the bound: the answers' own levels above these arrays included.
    const QString inner = beyond ? QString(depth, QLatin1Char('['))
                                 : QString(depth - 3, QLatin1Char('[')) + QString(depth - 3, QLatin1Char(']'));
    ov::test::FakePlayer player(
        QStringLiteral("com.orvanta.tools.ovPlayer"),
        {{QStringLiteral("GetPlayerInfo"),
          QStringLiteral("text:{\"screens\":[{\"screenGroupName\":\"Lobby\",\"n\":%1}]}").arg(inner)},
         {QStringLiteral("GetCurrentPlaylist"), QStringLiteral("text:{\"CurrentSpot\":%1}").arg(inner)}},
        m_bus->environment());
    QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);

    struct Route
    {
        QByteArray path;
        QString call; // what the route asks the player
        int status; // for an answer beyond the bound
        QByteArray beyondBody; // what the answer holds then
    };
    const QList<Route> routes{
        // An unreadable player answer only leaves the screen groups out.
        {"/REST/box/general/info", QStringLiteral("GetPlayerInfo "), 200, "\"screenGroup\": \"\""},
        {"/REST/PlayerDetails/PlayerInfo", QStringLiteral("GetPlayerInfo "), 500, "Unexpected response from player"},
        {"/REST/PlayerDetails/GetCurrentPlaylist", QStringLiteral("GetCurrentPlaylist "), 500,
         "Unexpected response from player"},
    };
    for (const Route &route : routes) {
        const ov::test::RawHttpAnswer answer =
            ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "GET", route.path);
        const QByteArray row = route.path + ": " + QByteArray::number(answer.status) + ' ' + answer.reason;
        QVERIFY2(!player.waitForCall(route.call).isEmpty(), row.constData());
        QVERIFY2(answer.status == (beyond ? route.status : 200), row.constData());
        if (beyond)
            QVERIFY2(answer.body.contains(route.beyondBody), answer.body.constData());
        else
            QVERIFY2(!answer.body.contains(route.beyondBody), answer.body.constData());
        QVERIFY2(server.state() == QProcess::Running && answers501(m_publicPort), row.constData());
    }
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 0);
}

// Links in the served media folder on both listeners (the public one serves
// only thumbnails): what a link finally names must lie in the folder, else
// 403 and not a byte of it; links that stay inside are followed.
void TestOvServer::symbolicLinksInTheMediaFolder()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret from outside") > 0);
    secret.close();
    const QString media = QString::fromStdString(paths::getMediaBaseDir());
    const QDir root(media);
    for (const char *folder : {"thumbnails/sub", "media"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char *name : {"thumbnails/inside.jpg", "thumbnails/sub/deeper.jpg", "media/clip.txt"}) {
        QFile file(root.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray("content of ") + name) > 0);
    }
    const QList<QPair<QString, QString>> links{
        {QStringLiteral("thumbnails/out.jpg"), secret.fileName()},
        {QStringLiteral("thumbnails/out-folder"), outside.path()},
        {QStringLiteral("thumbnails/up.jpg"),
         QDir(root.filePath(QStringLiteral("thumbnails"))).relativeFilePath(secret.fileName())},
        {QStringLiteral("media/hop"), secret.fileName()},
        {QStringLiteral("thumbnails/chain.jpg"), QStringLiteral("../media/hop")},
        {QStringLiteral("thumbnails/in.jpg"), QStringLiteral("inside.jpg")},
        {QStringLiteral("thumbnails/in-absolute.jpg"), root.filePath(QStringLiteral("thumbnails/inside.jpg"))},
        {QStringLiteral("thumbnails/in-folder"), QStringLiteral("sub")},
        {QStringLiteral("media/in.txt"), QStringLiteral("clip.txt")},
    };
    for (const auto &link : links) {
        QFile::remove(root.filePath(link.first));
        QVERIFY2(QFile::link(link.second, root.filePath(link.first)), qPrintable(link.first));
    }
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort) && answers501(m_localPort), 15000);

    struct Row
    {
        QByteArray path;
        int status;
        QByteArray body;
    };
    const QList<Row> thumbnails{
        {"/thumbnails/out.jpg", 403, {}},
        {"/thumbnails/out-folder/secret.txt", 403, {}},
        {"/thumbnails/up.jpg", 403, {}},
        {"/thumbnails/chain.jpg", 403, {}},
        {"/thumbnails/in.jpg", 200, "content of thumbnails/inside.jpg"},
        {"/thumbnails/in-absolute.jpg", 200, "content of thumbnails/inside.jpg"},
        {"/thumbnails/in-folder/deeper.jpg", 200, "content of thumbnails/sub/deeper.jpg"},
    };
    const QList<Row> localOnly{
        {"/media/hop", 403, {}},
        {"/media/in.txt", 200, "content of media/clip.txt"},
    };
    for (const bool local : {false, true}) {
        for (const Row &row : local ? thumbnails + localOnly : thumbnails) {
            const ov::test::RawHttpAnswer answer =
                ov::test::rawHttp(QHostAddress::LocalHost, local ? m_localPort : m_publicPort, "GET", row.path);
            const QByteArray what = (local ? "local " : "public ") + row.path + ": " + QByteArray::number(answer.status)
                + ' ' + answer.body.left(200);
            QVERIFY2(answer.status == row.status && !answer.body.contains("secret from outside"), what.constData());
            if (row.status == 200)
                QVERIFY2(answer.body == row.body, what.constData());
        }
    }
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

// A small file is answered from memory once read, yet a file deleted from the
// disk is answered as missing, not from memory.
void TestOvServer::deletedCachedFileIsMissing()
{
    const QDir root(QString::fromStdString(paths::getMediaBaseDir()));
    QVERIFY(root.mkpath(QStringLiteral("media")));
    QFile file(root.filePath(QStringLiteral("media/deleted.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("soon deleted") > 0);
    file.close();
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_localPort), 15000);
    for (int i = 0; i < 2; ++i) {
        const ov::test::RawHttpAnswer answer =
            ov::test::rawHttp(QHostAddress::LocalHost, m_localPort, "GET", "/media/deleted.txt");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("soon deleted"));
    }
    QVERIFY(file.remove());
    QTRY_COMPARE_WITH_TIMEOUT(
        ov::test::rawHttp(QHostAddress::LocalHost, m_localPort, "GET", "/media/deleted.txt").status, 404, 10000);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

void TestOvServer::replacedCachedFileIsServedNew_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("newSize");
    QTest::newRow("renamed-over") << QStringLiteral("rename") << 5000;
    QTest::newRow("rewritten-in-place-same-size") << QStringLiteral("in-place") << 5000;
    QTest::newRow("truncated-and-grown") << QStringLiteral("truncate") << 7000;
    QTest::newRow("deleted-and-recreated") << QStringLiteral("recreate") << 3000;
}

// The agent replaces a media file under the same name, in one of the ways it
// may: the very next answer carries the new bytes, though the old ones were
// answered from memory right before (and would be for the cache's lifetime
// of 15 minutes).
void TestOvServer::replacedCachedFileIsServedNew()
{
    QFETCH(QString, replacement);
    QFETCH(int, newSize);
    const QDir root(QString::fromStdString(paths::getMediaBaseDir()));
    QVERIFY(root.mkpath(QStringLiteral("media")));
    const QString path = root.filePath(QStringLiteral("media/replaced.bin"));
    QFile::remove(path);
    const QByteArray before = QByteArray("old bytes ").repeated(500);
    QByteArray after;
    for (int i = 0; i < newSize; ++i)
        after += char('A' + i % 23);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    file.close();
    // The server keeps no file changed within a few clock ticks of its read.
    QTRY_VERIFY(QFileInfo(path).metadataChangeTime().msecsTo(QDateTime::currentDateTime()) > 200);
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_localPort), 15000);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(ov::test::rawHttp(QHostAddress::LocalHost, m_localPort, "GET", "/media/replaced.bin").body, before);

    if (replacement == QLatin1String("rename")) {
        QFile next(path + QStringLiteral(".part"));
        QVERIFY(next.open(QIODevice::WriteOnly) && next.write(after) == after.size());
        next.close();
        QVERIFY(::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(path).constData()) == 0);
    } else if (replacement == QLatin1String("in-place")) {
        QVERIFY(file.open(QIODevice::ReadWrite) && file.write(after) == after.size());
        file.close();
    } else if (replacement == QLatin1String("truncate")) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.flush() && file.write(after) == after.size());
        file.close();
    } else {
        QVERIFY(file.remove());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(after) == after.size());
        file.close();
    }
    const auto body = [this] {
        return ov::test::rawHttp(QHostAddress::LocalHost, m_localPort, "GET", "/media/replaced.bin").body;
    };
    for (int i = 0; i < 2; ++i)
        QVERIFY(body() == after);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

// A file of the served folder and a link to a file outside it trade places
// all the time (one atomic exchange of the two names): whatever a request
// finds, not a byte from outside is answered. The files are too large for
// the cache, so every request opens the file, and each asks only for its
// last bytes.
void TestOvServer::linkSwappedInDuringRequests()
{
    const qint64 size = 1500000;
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QFile secret(outside.filePath(QStringLiteral("secret.bin")));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write(QByteArray(int(size), 'o')) == size);
    secret.close();
    const QDir root(QString::fromStdString(paths::getMediaBaseDir()));
    QVERIFY(root.mkpath(QStringLiteral("thumbnails")));
    const QByteArray served = QFile::encodeName(root.filePath(QStringLiteral("thumbnails/swapped.jpg")));
    const QByteArray other = QFile::encodeName(root.filePath(QStringLiteral("thumbnails/swapped-other.jpg")));
    QFile::remove(QFile::decodeName(served));
    QFile::remove(QFile::decodeName(other));
    QFile inside(QFile::decodeName(served));
    QVERIFY(inside.open(QIODevice::WriteOnly) && inside.write(QByteArray(int(size), 'i')) == size);
    inside.close();
    QVERIFY(QFile::link(secret.fileName(), QFile::decodeName(other)));

    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, served.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE) != 0)
                break;
            ++swaps;
        }
    });
    const QByteArray range = "bytes=" + QByteArray::number(size - 64) + '-';
    int fromInside = 0;
    int refused = 0;
    QByteArray unexpected;
    for (int request = 0; request < 1500 && unexpected.isEmpty(); ++request) {
        const ov::test::RawHttpAnswer answer = ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "GET",
                                                                 "/thumbnails/swapped.jpg", {{"Range", range}});
        if (answer.status == 206 && answer.body == QByteArray(64, 'i'))
            ++fromInside;
        else if (answer.status == 403 && !answer.body.contains(QByteArray(16, 'o')))
            ++refused;
        else
            unexpected = QByteArray::number(answer.status) + ' ' + answer.body.left(100);
    }
    stop = true;
    swapper.join();
    QVERIFY2(unexpected.isEmpty(), unexpected.constData());
    // Both states were met while the names traded places.
    QVERIFY2(swaps.load() > 0 && fromInside > 0 && refused > 0,
             qPrintable(QStringLiteral("%1 swaps, %2 served, %3 refused").arg(swaps).arg(fromInside).arg(refused)));
    QVERIFY(server.state() == QProcess::Running);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

namespace {

// The program's open descriptors on a file of the box's database folder.
int openDescriptorsOn(qint64 pid, const QString &file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    int count = 0;
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        count += QFileInfo(fds.filePath(fd)).symLinkTarget() == target ? 1 : 0;
    return count;
}

// Whether the bytes hold that many whole answers (heads with their
// Content-Length bodies).
bool holdsAnswers(const QByteArray &data, int answers)
{
    int at = 0;
    for (int i = 0; i < answers; ++i) {
        const int headEnd = data.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return false;
        const QByteArray head = data.mid(at, headEnd - at).toLower();
        const int length = head.indexOf("content-length:");
        if (length < 0)
            return false;
        const int lineEnd = head.indexOf("\r\n", length);
        at = headEnd + 4 + head.mid(length + 15, lineEnd < 0 ? -1 : lineEnd - length - 15).trimmed().toInt();
        if (at > data.size())
            return false;
    }
    return true;
}

// Takes the first whole answer (with a Content-Length) off data: its status,
// and whether it ends the connection.
bool takeAnswer(QByteArray &data, int *status, bool *closes)
{
    const int headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QByteArray head = data.left(headEnd).toLower();
    const int length = head.indexOf("\r\ncontent-length:");
    if (length < 0)
        return false;
    const int lineEnd = head.indexOf("\r\n", length + 2);
    const int end = headEnd + 4 + head.mid(length + 17, lineEnd < 0 ? -1 : lineEnd - length - 17).trimmed().toInt();
    if (end > data.size())
        return false;
    *status = head.mid(9, 3).toInt();
    *closes = head.contains("\r\nconnection: close");
    data.remove(0, end);
    return true;
}

} // namespace

void TestOvServer::storeConnectionsUnderABurst()
{
    // Forty keep-alive clients at once, each held by a worker of its own,
    // ask for the player name (statistics store) and the user-defined
    // content summary: the workers share a few store connections.
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_publicPort);
    }
    for (auto &client : clients) {
        QVERIFY(client->waitForConnected(10000));
        client->write("GET /REST/box/general/playerName HTTP/1.1\r\nHost: x\r\n\r\n"
                      "GET /REST/UdcWs/v2/DataSourceList/Summary?siid=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    QHash<QTcpSocket *, QByteArray> answers;
    for (auto &client : clients) {
        QTcpSocket *socket = client.get();
        QVERIFY(QTest::qWaitFor([&] {
            answers[socket] += socket->readAll();
            return holdsAnswers(answers[socket], 2) || socket->state() != QAbstractSocket::ConnectedState;
        }, 20000));
        QVERIFY2(holdsAnswers(answers[socket], 2), answers[socket].constData());
        QVERIFY2(answers[socket].startsWith("HTTP/1.1 200") && answers[socket].contains("\"playerName\""),
                 answers[socket].constData());
        QVERIFY2(answers[socket].count("HTTP/1.1 200") == 2, answers[socket].constData());
    }
    // Every client still connected: the store threads and the main thread
    // are all that may hold a connection.
    const int bound = StoreThreads::maxThreadsFor(QThread::idealThreadCount());
    const QString db = QString::fromStdString(paths::getDatabaseDir());
    const int stats = openDescriptorsOn(server.processId(), db + QStringLiteral("/stats.db"));
    const int udc = openDescriptorsOn(server.processId(), db + QStringLiteral("/udc.db"));
    QVERIFY2(stats >= 1 && stats <= bound + 1, qPrintable(QString::number(stats)));
    QVERIFY2(udc >= 1 && udc <= bound + 1, qPrintable(QString::number(udc)));
    clients.clear();
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
}

void TestOvServer::moreKeepAliveClientsThanWorkers()
{
    // Half as many keep-alive clients again as the listener has workers, each
    // asking again as soon as it has its answer (a client answered with
    // "Connection: close" connects again): every one of them is answered,
    // and only with 200, while the others keep their workers busy.
    QProcess server;
    QVERIFY(startServer(server));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);
    const QByteArray request = "GET /REST/box/general/playerName HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Client
    {
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray data;
        int answers = 0;
    };
    std::vector<Client> clients(390);
    const auto ask = [&](Client &client) {
        client.socket->abort();
        client.data.clear();
        client.socket->connectToHost(QHostAddress::LocalHost, m_publicPort);
        client.socket->write(request);
    };
    for (Client &client : clients)
        ask(client);
    QMap<int, int> statuses;
    const bool allAnswered = QTest::qWaitFor([&] {
        bool all = true;
        for (Client &client : clients) {
            client.data += client.socket->readAll();
            int status = 0;
            bool closes = false;
            bool answered = false;
            while (takeAnswer(client.data, &status, &closes)) {
                ++statuses[status];
                ++client.answers;
                answered = true;
            }
            if (closes || client.socket->state() == QAbstractSocket::UnconnectedState)
                ask(client);
            else if (answered)
                client.socket->write(request);
            all = all && client.answers > 0;
        }
        return all;
    }, 60000);
    const auto waiting = std::count_if(clients.cbegin(), clients.cend(), [](const Client &c) { return c.answers == 0; });
    QVERIFY2(allAnswered, qPrintable(QStringLiteral("%1 clients never answered").arg(waiting)));
    QStringList seen;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        seen << QStringLiteral("%1 x %2").arg(it.value()).arg(it.key());
    QVERIFY2(statuses.keys() == QList<int>{200}, qPrintable(seen.join(QStringLiteral(", "))));
    clients.clear();
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
}

void TestOvServer::startsWithoutThreadCaches_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("started");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("none given") << QString() << "glibc.malloc.tcache_max=64" << true;
    QTest::newRow("empty") << "" << "glibc.malloc.tcache_max=64" << true;
    QTest::newRow("other settings kept")
        << "glibc.malloc.mmap_threshold=300000" << "glibc.malloc.mmap_threshold=300000:glibc.malloc.tcache_max=64"
        << true;
    QTest::newRow("the operator's own cache setting")
        << "glibc.malloc.tcache_count=3" << "glibc.malloc.tcache_count=3" << false;
}

// The thread caches are set only when a process starts: the server starts
// itself once more with them small. It stays the process its starter knows,
// under its own name.
void TestOvServer::startsWithoutThreadCaches()
{
    QFETCH(QString, given);
    QFETCH(QString, started);
    QFETCH(bool, restarted);
    QProcess server;
    QVERIFY(startServer(server, given));
    QTRY_VERIFY_WITH_TIMEOUT(answers501(m_publicPort), 15000);
    const QString proc = QStringLiteral("/proc/%1/").arg(server.processId());
    QFile comm(proc + QStringLiteral("comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    QCOMPARE(comm.readAll().trimmed(), QByteArray("ovServer"));
    QCOMPARE(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget(),
             QFileInfo(qEnvironmentVariable("OV_SERVER_PROGRAM")).canonicalFilePath());
    // What the running program was started with. The C library ends each
    // setting it has read with a NUL in place of the ':' between them.
    QFile startEnvironment(proc + QStringLiteral("environ"));
    QVERIFY(startEnvironment.open(QIODevice::ReadOnly));
    const QByteArray variables = '\0' + startEnvironment.readAll();
    const QByteArray expected = '\0' + QByteArrayLiteral("GLIBC_TUNABLES=") + started.toUtf8() + '\0';
    QVERIFY2(variables.contains(expected) || variables.contains(QByteArray(expected).replace(':', '\0')),
             QByteArray(variables).replace('\0', '\n').constData());
    QCOMPARE(variables.contains(QByteArrayLiteral("\0OV_MALLOC_RESTARTED=")), restarted);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

OV_TEST_MAIN(TestOvServer)
#include "tst_ovserver.moc"
