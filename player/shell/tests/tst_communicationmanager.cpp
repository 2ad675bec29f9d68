/*
 * Checks where a spot message goes: to the workers registered in this process when the host is
 * local, or as an HTTP POST to another box. Two fake workers write to one shared log and a small
 * server on a second loopback address collects the requests; a test clears what it checks, sends,
 * and compares. Local delivery is compared right after the call, while remote tests wait with the
 * event loop running, because server and client share the test's thread.
 */
#include "shell/communicationmanager.h"

#include "testsupport/testmain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A window worker as the manager sees it: it records what reaches its splits.
class FakeWorker : public QObject
{
    Q_OBJECT

public:
    FakeWorker(QStringList *log, int screen)
        : m_log(log)
        , m_screen(screen)
    {
    }

public slots:
    // Screen 1 with id "id" and value "v" logs "1 id=v". Being a slot, it can be called by name
    // through the meta-object system, so its name and parameter types matter.
    void sendSpotMessage(const QString &uniqueID, const QString &value)
    {
        *m_log << QStringLiteral("%1 %2=%3").arg(m_screen).arg(uniqueID, value);
    }

private:
    QStringList *m_log;
    int m_screen;
};

// The web server of another box on 127.0.0.2:8080: it answers every request
// with 200 once the whole body is in, and keeps each request's head and body.
class SpotMessagePeer : public QObject
{
    Q_OBJECT

public:
    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 8080); }
    QStringList requests;

    SpotMessagePeer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them all.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    void read(QTcpSocket *socket)
    {
        // A request may arrive in pieces; each socket collects its own bytes until the request is
        // complete.
        QByteArray &data = m_pending[socket];
        data += socket->readAll();
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = data.left(end);
        const int lengthAt = head.toLower().indexOf("content-length:");
        // "content-length:" has 15 characters, so the value starts at lengthAt + 15 and ends at
        // the next carriage return: " 1" is trimmed and gives 1. Without the header the body
        // counts as empty.
        const int length = lengthAt < 0 ? 0 : head.mid(lengthAt + 15).split('\r').first().trimmed().toInt();
        // The 4 is the blank line between head and body: a head of 120 bytes and a body of 1 need
        // 125 bytes.
        if (data.size() < end + 4 + length)
            return;
        requests << QString::fromUtf8(head.split('\r').first() + ' ' + data.mid(end + 4, length));
        // Ends the life of the entry that data refers to, so data must not be used after this
        // line.
        m_pending.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
        // Closes only after the written answer has been sent.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// The access manager is the parent of its replies, so its children show which replies have not
// been deleted yet.
int pendingReplies()
{
    return CommunicationManager::instance()->networkAccess()->findChildren<QNetworkReply *>().size();
}

} // namespace

class TestCommunicationManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void localHostsDeliverToAllScreensInOrder_data();
    void localHostsDeliverToAllScreensInOrder();
    void remoteBoxGetsOnePost();
    void manyMessagesLeaveNoReplies();
    void invalidHostSendsNothing();

private:
    QStringList m_delivered;
    // Declared after m_delivered, so the workers are destroyed before the log they point to.
    std::unique_ptr<FakeWorker> m_screen1;
    std::unique_ptr<FakeWorker> m_screen2;
    SpotMessagePeer m_peer;
};

void TestCommunicationManager::initTestCase()
{
    CommunicationManager::instance(this);
    m_screen1 = std::make_unique<FakeWorker>(&m_delivered, 1);
    m_screen2 = std::make_unique<FakeWorker>(&m_delivered, 2);
    // Registered out of order: delivery follows the screen numbers.
    CommunicationManager::instance()->registerWindowWorker(2, m_screen2.get());
    CommunicationManager::instance()->registerWindowWorker(1, m_screen1.get());
    // A null worker for screen 3: the expected lists below name only screens 1 and 2, so this
    // entry must be passed over.
    CommunicationManager::instance()->registerWindowWorker(3, nullptr);
    QVERIFY2(m_peer.listen(), "cannot listen on 127.0.0.2:8080");
}

void TestCommunicationManager::localHostsDeliverToAllScreensInOrder_data()
{
    QTest::addColumn<QString>("host");
    // Mixed case on purpose of the comparison: the host name has to match regardless of case.
    QTest::newRow("LocalHost") << QStringLiteral("LocalHost");
    QTest::newRow("dash") << QStringLiteral("-");
    QTest::newRow("none") << QStringLiteral("none");
    QTest::newRow("empty") << QString();
    QTest::newRow("loopback-v4") << QStringLiteral("127.0.0.1");
    QTest::newRow("loopback-v6") << QStringLiteral("::1");
}

void TestCommunicationManager::localHostsDeliverToAllScreensInOrder()
{
    QFETCH(QString, host);
    m_delivered.clear();
    m_peer.requests.clear();
    CommunicationManager::instance()->sendSpotMessage(host, QStringLiteral("id"), QStringLiteral("v"));
    QCOMPARE(m_delivered, (QStringList{QStringLiteral("1 id=v"), QStringLiteral("2 id=v")}));
    // A local host must not start a network request as well.
    QCOMPARE(pendingReplies(), 0);
}

void TestCommunicationManager::remoteBoxGetsOnePost()
{
    m_delivered.clear();
    m_peer.requests.clear();
    CommunicationManager::instance()->sendSpotMessage(QStringLiteral("127.0.0.2"), QStringLiteral("a&b c"),
                                                      QStringLiteral("v"));
    QTRY_COMPARE(m_peer.requests.size(), 1);
    // The key "a&b c" must arrive as "a%26b%20c"; a bare "&" would end the key and begin another
    // query parameter. The final "v" is the body, appended by the server after the request line.
    QCOMPARE(m_peer.requests.constFirst(),
             QStringLiteral("POST /REST/Communication/SpotMessage?key=a%26b%20c HTTP/1.1 v"));
    QVERIFY(m_delivered.isEmpty());
}

void TestCommunicationManager::manyMessagesLeaveNoReplies()
{
    m_peer.requests.clear();
    for (int i = 0; i < 1000; ++i)
        CommunicationManager::instance()->sendSpotMessage(QStringLiteral("127.0.0.2"), QStringLiteral("k%1").arg(i),
                                                          QStringLiteral("v"));
    // All 1000 messages are sent before the event loop runs, and the server closes the connection
    // after each answer, hence the long limit.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.requests.size(), 1000, 60000);
    // Waited for separately, since the server counts a request before the client has handled its
    // answer.
    QTRY_COMPARE(pendingReplies(), 0);
}

void TestCommunicationManager::invalidHostSendsNothing()
{
    m_peer.requests.clear();
    // Must come before the send; the test also fails if this warning does not appear.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Tried to send spot to spot message with invalid url")));
    CommunicationManager::instance()->sendSpotMessage(QStringLiteral("bad host!"), QStringLiteral("k"),
                                                      QStringLiteral("v"));
    QCOMPARE(pendingReplies(), 0);
    QVERIFY(m_peer.requests.isEmpty());
}

OV_TEST_MAIN(TestCommunicationManager)
#include "tst_communicationmanager.moc"
