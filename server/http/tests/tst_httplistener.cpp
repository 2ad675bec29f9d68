#include "http/httplistener.h"
#include "http/httprequest.h"
#include "http/httprequesthandler.h"
#include "http/httpresponse.h"
#include "testsupport/rawhttp.h"
#include "testsupport/testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Answers by path: "/chunked" in three parts, "/reason" with a hostile
// reason, "/hold" after the test releases it, "/stuck" likewise but apart
// from the "/hold" ones, "/silent" not at all (the
// listener finishes the answer), "/short" with 4 of the 10 bytes its head
// declares, "/file-N" with the file of 20 bytes under a declared length of N,
// "/bytes-N" with N bytes of a pattern in one last part, taken from a place
// off any alignment; everything else echoes what it saw.
// Bytes that differ from their neighbours, so that a piece shifted or taken
// twice shows.
QByteArray patterned(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

class RecordingHandler : public HttpRequestHandler
{
public:
    void service(HttpRequest &request, HttpResponse &response) override
    {
        {
            QMutexLocker lock(&mutex);
            paths.append(request.getPath());
        }
        const QByteArray path = request.getPath();
        if (path == "/chunked") {
            response.write("one,");
            response.write("two,");
            response.write("three", true);
        } else if (path == "/reason") {
            response.setStatus(200, "Fine\r\nX-Injected: yes");
            response.setHeader("X-Value", "a\r\nX-Other: b");
            response.write("ok", true);
        } else if (path == "/hold") {
            held.release();
            release.acquire();
            response.write("released", true);
        } else if (path == "/stuck") {
            stuck.release();
            unstick.acquire();
            response.write("released", true);
        } else if (path == "/short") {
            response.setHeader("Content-Length", "10");
            response.write("abcd");
            response.write(QByteArray(), true);
        } else if (path.startsWith("/bytes-")) {
            const QByteArray bytes = patterned(path.mid(7).toInt() + 3);
            response.writeBytes(bytes.constData() + 3, bytes.size() - 3, true);
        } else if (path.startsWith("/file-")) {
            response.setHeader("Content-Length", path.mid(6));
            response.writeFileBody(QFile::encodeName(file));
        } else if (path != "/silent") {
            QByteArray text = request.getMethod() + ' ' + path;
            for (const auto &parameter : request.parameterList())
                text += ' ' + parameter.first + '=' + parameter.second;
            text += " body=" + request.getBody();
            response.write(text, true);
        }
    }

    QMutex mutex;
    QList<QByteArray> paths;
    QSemaphore held;
    QSemaphore release;
    QSemaphore stuck;
    QSemaphore unstick;
    QString file;
};

struct Reply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;
};

// Reads one answer from the socket: the head, then a body by Content-Length
// or chunks, or up to the end of the connection.
Reply readReply(QTcpSocket &socket, int timeoutMs = 5000)
{
    Reply reply;
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    const auto more = [&] {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            return false;
        data += socket.readAll();
        return true;
    };
    while (!data.contains("\r\n\r\n")) {
        if (!more()) {
            reply.closed = socket.state() != QAbstractSocket::ConnectedState;
            return reply;
        }
    }
    const int end = data.indexOf("\r\n\r\n");
    reply.head = data.left(end);
    data = data.mid(end + 4);
    reply.status = reply.head.mid(9, 3).toInt();
    const QByteArray lower = reply.head.toLower();
    const int lengthAt = lower.indexOf("\r\ncontent-length: ");
    if (lengthAt >= 0) {
        const int length = lower.mid(lengthAt + 18, lower.indexOf("\r\n", lengthAt + 2) - lengthAt - 18).toInt();
        while (data.size() < length && more()) {
        }
        reply.body = data.left(length);
    } else if (lower.contains("\r\ntransfer-encoding: chunked")) {
        for (;;) {
            while (!data.contains("\r\n") && more()) {
            }
            const int size = data.left(data.indexOf("\r\n")).toInt(nullptr, 16);
            const int needed = data.indexOf("\r\n") + 2 + size + 2;
            while (data.size() < needed && more()) {
            }
            if (size == 0)
                break;
            reply.body += data.mid(data.indexOf("\r\n") + 2, size);
            data = data.mid(needed);
        }
    } else {
        while (more()) {
        }
        reply.body = data;
    }
    return reply;
}

// A request that ends the connection after its answer, to send behind
// another one.
const QByteArray second = "GET /second HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

} // namespace

class TestHttpListener : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rawRequests_data();
    void rawRequests();
    void trickledHeadIsCut();
    void busyWorkersAnswer503();
    void lastFreeWorkerAnswers503();
    void twoRequestsOnOneConnection();
    void bodyOfAnotherLengthEndsTheConnection_data();
    void bodyOfAnotherLengthEndsTheConnection();
    void bodiesOfEverySizeArriveWhole_data();
    void bodiesOfEverySizeArriveWhole();
    void headAnswersCarryNoBody_data();
    void headAnswersCarryNoBody();
    void lengthAndChunkedTogether_data();
    void lengthAndChunkedTogether();
    void answersReadByCurl();
    void portInUse();

private:
    std::unique_ptr<HttpListener> listen(int maxThreads = 100, int timeoutMs = 10000, const QString &port = QStringLiteral("0"));
    bool plainRequestAnswered();
    // How many requests reached the handler so far.
    int pathsSeen();

    QTemporaryDir m_dir;
    RecordingHandler m_handler;
    std::unique_ptr<HttpListener> m_listener;
};

std::unique_ptr<HttpListener> TestHttpListener::listen(int maxThreads, int timeoutMs, const QString &port)
{
    QSettings settings(m_dir.filePath(QStringLiteral("listener.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("port"), port);
    settings.setValue(QStringLiteral("maxThreads"), maxThreads);
    settings.setValue(QStringLiteral("readTimeout"), timeoutMs);
    return std::make_unique<HttpListener>(&settings, &m_handler);
}

void TestHttpListener::initTestCase()
{
    m_handler.file = m_dir.filePath(QStringLiteral("twenty"));
    QFile twenty(m_handler.file);
    QVERIFY(twenty.open(QIODevice::WriteOnly) && twenty.write("0123456789abcdefghij") == 20);
    twenty.close();
    m_listener = listen();
    QVERIFY2(m_listener->isListening(), qPrintable(m_listener->errorString()));
    QVERIFY(m_listener->port() > 0);
}

void TestHttpListener::cleanupTestCase()
{
    m_listener.reset();
}

bool TestHttpListener::plainRequestAnswered()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_listener->port()));
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET /plain HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const Reply reply = readReply(socket);
    return reply.status == 200 && reply.body == "GET /plain body=";
}

int TestHttpListener::pathsSeen()
{
    QMutexLocker lock(&m_handler.mutex);
    return m_handler.paths.size();
}

void TestHttpListener::rawRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    QTest::newRow("dot-dot-kept") << "GET /a/%2e%2e/b" + end << 200 << QByteArray("GET /a/../b body=");
    QTest::newRow("plus-stays-in-path") << "GET /a+b" + end << 200 << QByteArray("GET /a+b body=");
    QTest::newRow("encoded-blank") << "GET /a%20b" + end << 200 << QByteArray("GET /a b body=");
    QTest::newRow("bad-escape") << "GET /%zz" + end << 400 << QByteArray();
    QTest::newRow("lone-percent") << "GET /a%" + end << 400 << QByteArray();
    QTest::newRow("encoded-nul") << "GET /a%00b" + end << 400 << QByteArray();
    QTest::newRow("query-then-form-body")
        << QByteArray("POST /p?b=2&a=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\na=x+y&c=%41")
        << 200 << QByteArray("POST /p b=2 a=1 a=x y c=A body=a=x+y&c=%41");
    QTest::newRow("head-over-the-cap")
        << "GET /big HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n" << 400 << QByteArray();
    QTest::newRow("body-over-the-cap")
        << "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 17000\r\n\r\n" + QByteArray(17000, 'b') << 413
        << QByteArray();
    QTest::newRow("huge-declared-body")
        << QByteArray("POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n") << 413 << QByteArray();
    // civetweb closes absolute-form targets unanswered: no handler sees them.
    QTest::newRow("absolute-form-target") << "GET http://x/" + end << 0 << QByteArray();
    QTest::newRow("silent-handler-gets-empty-answer") << "GET /silent" + end << 200 << QByteArray();
    QTest::newRow("chunked-answer") << "GET /chunked" + end << 200 << QByteArray("one,two,three");
}

void TestHttpListener::rawRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_listener->port()));
    QVERIFY(socket.waitForConnected(5000));
    const int seenBefore = pathsSeen();
    socket.write(request);
    const Reply reply = readReply(socket);
    QCOMPARE(reply.status, status);
    if (status == 0) {
        QVERIFY(reply.closed);
        QMutexLocker lock(&m_handler.mutex);
        QCOMPARE(m_handler.paths.size(), seenBefore);
    }
    if (status == 200)
        QCOMPARE(reply.body, body);
    QVERIFY(plainRequestAnswered());
}

void TestHttpListener::trickledHeadIsCut()
{
    auto listener = listen(100, 600);
    QVERIFY(listener->isListening());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(listener->port()));
    QVERIFY(socket.waitForConnected(5000));
    QElapsedTimer clock;
    clock.start();
    const QByteArray head("GET /slow HTTP/1.1\r\nHost: x\r\nX-Long: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n");
    int sent = 0;
    while (sent < head.size() && socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 5000) {
        socket.write(head.mid(sent++, 1));
        socket.waitForBytesWritten(100);
        // The peer that closed shows as readable or disconnected here.
        socket.waitForReadyRead(100);
    }
    // Cut before the whole head arrived, within a few time-outs.
    QVERIFY2(sent < head.size(), "the head was taken although it came slower than the time-out");
    QVERIFY(clock.elapsed() < 5000);
}

void TestHttpListener::busyWorkersAnswer503()
{
    auto listener = listen(3);
    QVERIFY(listener->isListening());
    std::vector<std::unique_ptr<QTcpSocket>> holders;
    for (int i = 0; i < 3; ++i) {
        holders.emplace_back(new QTcpSocket);
        holders.back()->connectToHost(QHostAddress::LocalHost, quint16(listener->port()));
        QVERIFY(holders.back()->waitForConnected(5000));
        holders.back()->write("GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        holders.back()->flush();
    }
    QVERIFY(m_handler.held.tryAcquire(3, 10000));

    // Once the three have been held for a while they tie their workers up,
    // and a request beyond them is answered 503 by a spare worker.
    const auto extraStatus = [&] {
        QTcpSocket extra;
        extra.connectToHost(QHostAddress::LocalHost, quint16(listener->port()));
        if (!extra.waitForConnected(5000))
            return -1;
        extra.write("GET /more HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return readReply(extra).status;
    };
    QTRY_COMPARE_WITH_TIMEOUT(extraStatus(), 503, 20000);

    m_handler.release.release(3);
    for (const auto &holder : holders) {
        const Reply reply = readReply(*holder);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("released"));
    }
    QTcpSocket after;
    after.connectToHost(QHostAddress::LocalHost, quint16(listener->port()));
    QVERIFY(after.waitForConnected(5000));
    after.write("GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QCOMPARE(readReply(after).status, 200);
}

void TestHttpListener::lastFreeWorkerAnswers503()
{
    // Three requests beyond the limit of three, taken by spare workers
    // while the request that began first has not yet tied its worker up,
    // would tie the spares up too (a player that does not answer). The last
    // free worker must stay free to answer 503, or later requests wait
    // unanswered behind them.
    auto listener = listen(3);
    QVERIFY(listener->isListening());
    const auto ask = [&](const QByteArray &path) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, quint16(listener->port()));
        if (socket->waitForConnected(5000)) {
            socket->write("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            socket->flush();
        }
        return socket;
    };
    // Until the connection ends, its worker may still count as in flight.
    const auto answeredReleased = [](QTcpSocket &socket) {
        const Reply reply = readReply(socket);
        return reply.status == 200 && reply.body == "released"
            && (socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000));
    };
    const std::unique_ptr<QTcpSocket> first = ask("/stuck");
    QVERIFY(m_handler.stuck.tryAcquire(1, 10000));

    // Five fresh ones fill every worker but one, and a sixth asks for the
    // last: served while the first is young, 503 once it has been in flight
    // for long (the five fresh ones have not).
    int lastStatus = 0;
    QElapsedTimer clock;
    clock.start();
    while (lastStatus != 503 && clock.elapsed() < 20000) {
        std::vector<std::unique_ptr<QTcpSocket>> fresh;
        for (int i = 0; i < 5; ++i)
            fresh.push_back(ask("/hold"));
        QVERIFY(m_handler.held.tryAcquire(5, 10000));
        const std::unique_ptr<QTcpSocket> last = ask("/hold");
        lastStatus = 0;
        while (lastStatus == 0 && clock.elapsed() < 20000) {
            if (m_handler.held.tryAcquire(1, 10))
                lastStatus = 200;
            else if (last->bytesAvailable() > 0 || last->waitForReadyRead(10))
                lastStatus = readReply(*last).status;
        }
        QVERIFY2(lastStatus == 200 || lastStatus == 503, qPrintable(QString::number(lastStatus)));
        m_handler.release.release(lastStatus == 200 ? 6 : 5);
        for (const auto &socket : fresh)
            QVERIFY(answeredReleased(*socket));
        if (lastStatus == 200)
            QVERIFY(answeredReleased(*last));
    }
    QVERIFY2(lastStatus == 503, "the last free worker took a request while every other one was in a handler");
    m_handler.unstick.release(1);
    QVERIFY(answeredReleased(*first));
    const std::unique_ptr<QTcpSocket> after = ask("/after");
    QCOMPARE(readReply(*after).status, 200);
}

void TestHttpListener::lengthAndChunkedTogether_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("length first") << QByteArray("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n");
    QTest::newRow("chunked first") << QByteArray("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n");
    QTest::newRow("length zero") << QByteArray("Content-Length: 0\r\nTransfer-Encoding: chunked\r\n");
}

// A request that declares both a length and chunks is refused, whatever its
// method and whether its handler reads a body: by the chunks its body ends
// at the 0-chunk, by the length it takes those five bytes, so either way a
// request hidden behind them would run next on the connection. It never
// reaches a handler, and the connection is closed.
void TestHttpListener::lengthAndChunkedTogether()
{
    QFETCH(QByteArray, head);
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST")}) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_listener->port()));
        QVERIFY(socket.waitForConnected(5000));
        const int seenBefore = pathsSeen();
        socket.write(method + " /outer HTTP/1.1\r\nHost: x\r\n" + head
                     + "\r\n0\r\n\r\nGET /hidden HTTP/1.1\r\nHost: x\r\n\r\n");
        const Reply reply = readReply(socket);
        QCOMPARE(reply.status, 400);
        // Nothing more comes: the connection ends.
        const Reply next = readReply(socket, 2000);
        QCOMPARE(next.status, 0);
        QVERIFY(plainRequestAnswered());
        QMutexLocker lock(&m_handler.mutex);
        const QList<QByteArray> seen = m_handler.paths.mid(seenBefore);
        QVERIFY(!seen.contains("/outer"));
        QVERIFY(!seen.contains("/hidden"));
    }
}

void TestHttpListener::twoRequestsOnOneConnection()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_listener->port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply reply = readReply(socket);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("GET /first body="));
    socket.write("GET /chunked HTTP/1.1\r\nHost: x\r\n\r\n");
    reply = readReply(socket);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("one,two,three"));
    socket.write("GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
    reply = readReply(socket);
    QCOMPARE(reply.body, QByteArray("GET /second body="));
}

void TestHttpListener::bodyOfAnotherLengthEndsTheConnection_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keptOpen");

    QTest::newRow("body-as-declared") << QByteArray("/file-20") << QByteArray("0123456789abcdefghij") << true;
    QTest::newRow("body-short") << QByteArray("/short") << QByteArray("abcd") << false;
    QTest::newRow("file-shorter-than-declared")
        << QByteArray("/file-30") << QByteArray("0123456789abcdefghij") << false;
    QTest::newRow("file-longer-than-declared") << QByteArray("/file-10") << QByteArray("0123456789abcdefghij") << false;
}

void TestHttpListener::bodyOfAnotherLengthEndsTheConnection()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, keptOpen);
    // A second request right behind the first on the same connection: its
    // answer would be read as the rest of a body that came short, or after
    // the bytes of one that ran long.
    bool closed = false;
    const QByteArray data = ov::test::rawHttpExchange(QHostAddress::LocalHost, quint16(m_listener->port()),
                                                      "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n" + second, &closed);
    QVERIFY2(closed, data.constData());
    const int headEnd = data.indexOf("\r\n\r\n");
    QVERIFY2(data.startsWith("HTTP/1.1 200 ") && headEnd > 0, data.constData());
    QVERIFY2(data.mid(headEnd + 4).startsWith(body), data.constData());
    QCOMPARE(data.contains("GET /second body="), keptOpen);
}

void TestHttpListener::bodiesOfEverySizeArriveWhole_data()
{
    QTest::addColumn<int>("size");
    // Around the sizes that go out with the head in one send and those sent
    // after it.
    for (const int size : {0, 1, 16384, 16385, 102400, 131071, 131072, 131073, 300001})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestHttpListener::bodiesOfEverySizeArriveWhole()
{
    QFETCH(int, size);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_listener->port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /bytes-" + QByteArray::number(size) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply reply = readReply(socket);
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.head.contains("\r\nContent-Length: " + QByteArray::number(size)), reply.head.constData());
    QVERIFY(reply.body == patterned(size + 3).mid(3));
    // Nothing more than the body came: the next answer follows at once.
    socket.write("GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    reply = readReply(socket);
    QCOMPARE(reply.body, QByteArray("GET /next body="));
}

void TestHttpListener::headAnswersCarryNoBody_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("framing");

    QTest::newRow("one-part") << QByteArray("/single") << QByteArray("\r\nContent-Length: 18\r\n");
    QTest::newRow("chunked") << QByteArray("/chunked") << QByteArray("\r\nTransfer-Encoding: chunked\r\n");
    QTest::newRow("file") << QByteArray("/file-20") << QByteArray("\r\nContent-Length: 20\r\n");
}

void TestHttpListener::headAnswersCarryNoBody()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, framing);
    // The head the same GET would get, and nothing after it: the next
    // answer on the connection follows at once.
    bool closed = false;
    const QByteArray data = ov::test::rawHttpExchange(QHostAddress::LocalHost, quint16(m_listener->port()),
                                                      "HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n" + second,
                                                      &closed);
    QVERIFY2(closed, data.constData());
    const int headEnd = data.indexOf("\r\n\r\n");
    QVERIFY2(data.startsWith("HTTP/1.1 200 ") && headEnd > 0, data.constData());
    QVERIFY2(data.left(headEnd + 2).contains(framing), data.constData());
    QVERIFY2(data.mid(headEnd + 4).startsWith("HTTP/1.1 200 "), data.constData());
    QVERIFY2(data.endsWith("GET /second body="), data.constData());
}

void TestHttpListener::answersReadByCurl()
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is not installed");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_listener->port());
    for (const auto &[path, expected] : {std::pair<QString, QByteArray>{QStringLiteral("/chunked"), "one,two,three"},
                                         {QStringLiteral("/single"), "GET /single body="}}) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-i"), base + path});
        QVERIFY(curl.waitForFinished(10000));
        QCOMPARE(curl.exitCode(), 0);
        const QByteArray output = curl.readAllStandardOutput();
        QVERIFY2(output.endsWith(expected), output.constData());
    }
    // A reason or a header value cannot add a header of its own.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-i"), base + QStringLiteral("/reason")});
    QVERIFY(curl.waitForFinished(10000));
    const QByteArray output = curl.readAllStandardOutput();
    QVERIFY2(output.startsWith("HTTP/1.1 200 FineX-Injected: yes\r\n"), output.constData());
    QVERIFY2(output.contains("\r\nX-Value: aX-Other: b\r\n"), output.constData());
    QVERIFY(!output.contains("\r\nX-Injected:"));
    QVERIFY(!output.contains("\r\nX-Other:"));
}

void TestHttpListener::portInUse()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot listen on 127\\.0\\.0\\.1:")));
    auto listener = listen(100, 10000, QString::number(taken.serverPort()));
    QVERIFY(!listener->isListening());
    QVERIFY(!listener->errorString().isEmpty());
}

OV_TEST_MAIN(TestHttpListener)
#include "tst_httplistener.moc"
