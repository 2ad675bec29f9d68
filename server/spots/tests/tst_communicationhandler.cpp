/*
 * Sends requests to the communication handler and checks both the HTTP answer and the calls that
 * arrive at the players. initTestCase builds the surroundings in order of dependence: bus, X
 * server, monitor layout, first player, listener. For each row of relay_data, relay() brings the
 * second player into the state the row asks for, sends one request and compares the answer and the
 * recorded calls with the row. The fixtures are shared by all rows, and cleanupTestCase takes them
 * down in reverse.
 */
#include "spots/communicationhandler.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/privatebus.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QtTest>

#include <memory>

using ov::test::FakePlayer;
using ov::test::RawHttpAnswer;

// "/REST/Communication" behind a real dispatcher on loopback, on a box with
// two displays (Xvfb split into two RandR monitors) and a fake player for
// each on a private bus.
class TestCommunicationHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void relay_data();
    void relay();

private:
    // Declared in order of dependence: members are destroyed in reverse, so even without
    // cleanupTestCase the listener would go first and the bus last.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    std::unique_ptr<ov::test::MonitorLayout> m_layout;
    std::unique_ptr<FakePlayer> m_first;
    // Null while the second display is to have no player; relay() creates and drops it as the rows
    // demand.
    std::unique_ptr<FakePlayer> m_second;
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

void TestCommunicationHandler::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // One screen of 1280x720, which the layout below cuts into two halves: x from 0 to 639 is
    // monitor A, x from 640 to 1279 is monitor B.
    m_x = std::make_unique<ov::test::XvfbDisplay>(
        QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    m_layout = std::make_unique<ov::test::MonitorLayout>(
        m_x->display(), QList<ov::test::MonitorLayout::Monitor>{{QStringLiteral("A"), QRect(0, 0, 640, 720)},
                                                                {QStringLiteral("B"), QRect(640, 0, 640, 720)}});
    QVERIFY(m_layout->isOk());
    // The handler runs inside this test process, so it is this process's own DISPLAY that has to
    // name the Xvfb server, and it has to do so before the first request.
    qputenv("DISPLAY", m_x->display().toLocal8Bit());
    // Only the first player starts here; the second depends on the row.
    m_first = std::make_unique<FakePlayer>(QStringLiteral("com.orvanta.tools.ovPlayer"), QMap<QString, QString>(),
                                           m_bus->environment());
    QVERIFY2(m_first->isRunning(), qPrintable(m_first->errorString()));

    // Comes last, so that the display and the first player are there before a request can be made.
    m_listener = std::make_unique<ov::test::LoopbackListener>(new CommunicationHandler);
    QVERIFY(m_listener->isListening());
}

void TestCommunicationHandler::cleanupTestCase()
{
    // The listener goes first so that no request meets players already gone, and the bus last
    // because the players are connected to it. Resetting a pointer that is still null does
    // nothing, so a set-up that stopped half way can be cleaned up as well.
    m_listener.reset();
    m_second.reset();
    m_first.reset();
    m_layout.reset();
    m_x.reset();
    m_bus.reset();
}

void TestCommunicationHandler::relay_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("secondPlayer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    // The expected player calls, each led by the player's number: "1:" for the first, "2:" for the
    // second.
    QTest::addColumn<QStringList>("calls");

    // For refused requests: not one player may have been called.
    const QStringList none;
    // Gives the same call for both players: the arguments ["k","v1"] yield "1:SendLocalSpotMessage
    // say ["k","v1"]" and its twin with "2:". The text is read as UTF-8 because one row has an
    // umlaut in its key.
    const auto both = [](const char *arguments) {
        return QStringList{QStringLiteral("1:SendLocalSpotMessage say ") + QString::fromUtf8(arguments),
                           QStringLiteral("2:SendLocalSpotMessage say ") + QString::fromUtf8(arguments)};
    };
    QTest::newRow("value in the body reaches both players")
        << QByteArray("POST") << QByteArray("/REST/Communication/SpotMessage?key=k") << QByteArray("text/plain")
        << QByteArray("lights on") << true << 200 << QByteArray("OK") << both(R"(["k","lights on"])");
    // The value parameter wins over the body, whose "ignored" must not turn up in the calls; the
    // slash after the word makes no difference.
    QTest::newRow("value parameter before the body")
        << QByteArray("POST") << QByteArray("/REST/Communication/SpotMessage/?key=k&value=v1") << QByteArray("text/plain")
        << QByteArray("ignored") << true << 200 << QByteArray("OK") << both(R"(["k","v1"])");
    // %C3%BC is the UTF-8 form of ü, so the key must reach the players as "tür".
    QTest::newRow("small letters, GET, UTF-8 key")
        << QByteArray("GET") << QByteArray("/REST/Communication/spotmessage?key=t%C3%BCr&value=auf") << QByteArray()
        << QByteArray() << true << 200 << QByteArray("OK") << both(R"(["tür","auf"])");
    // In a form body '+' stands for a space, hence "a b".
    QTest::newRow("key and value in a form body")
        << QByteArray("POST") << QByteArray("/REST/Communication/SpotMessage") << QByteArray("application/x-www-form-urlencoded")
        << QByteArray("key=k2&value=a+b") << true << 200 << QByteArray("OK") << both(R"(["k2","a b"])");
    // A text/plain body does not make up for the missing key, and the request is refused before a
    // player is called.
    QTest::newRow("no key") << QByteArray("POST") << QByteArray("/REST/Communication/SpotMessage?value=v")
                            << QByteArray("text/plain") << QByteArray("body") << true << 400
                            << QByteArray("Bad request") << none;
    QTest::newRow("neither value nor body") << QByteArray("POST") << QByteArray("/REST/Communication/SpotMessage?key=k")
                                            << QByteArray() << QByteArray() << true << 400
                                            << QByteArray("Bad request") << none;
    QTest::newRow("other word") << QByteArray("GET") << QByteArray("/REST/Communication/x?key=k&value=v")
                                << QByteArray() << QByteArray() << true << 501 << QByteArray("Not implemented") << none;
    // Key and value are both valid here; the missing word after the prefix alone leads to 501.
    QTest::newRow("nothing after") << QByteArray("GET") << QByteArray("/REST/Communication?key=k&value=v")
                                   << QByteArray() << QByteArray() << true << 501 << QByteArray("Not implemented")
                                   << none;
    // Last: the second player goes.
    QTest::newRow("second player absent: 500 after the first got it")
        << QByteArray("POST") << QByteArray("/REST/Communication/SpotMessage?key=k") << QByteArray("text/plain")
        << QByteArray("v") << false << 500 << QByteArray("org.freedesktop.DBus.Error.ServiceUnknown")
        << QStringList{QStringLiteral(R"(1:SendLocalSpotMessage say ["k","v"])")};
}

void TestCommunicationHandler::relay()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, secondPlayer);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QStringList, calls);
    // The second player is started once and kept for the following rows that want it. A row run
    // alone, or in another order, still finds the right state, since the state is settled here
    // each time.
    if (secondPlayer && !m_second) {
        m_second = std::make_unique<FakePlayer>(QStringLiteral("com.orvanta.tools.ovPlayer2"),
                                                QMap<QString, QString>(), m_bus->environment());
        QVERIFY2(m_second->isRunning(), qPrintable(m_second->errorString()));
    } else if (!secondPlayer) {
        m_second.reset();
    }
    // The position in this list gives the number in front of each recorded call, so the first
    // player has to stay first.
    QList<FakePlayer *> players{m_first.get()};
    if (m_second)
        players.append(m_second.get());
    // A row with an empty content type sends no such header at all, rather than an empty one.
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!contentType.isEmpty())
        headers.append({QByteArrayLiteral("Content-Type"), contentType});
    RawHttpAnswer answer;
    // The request is made inside the callback, so just the calls it causes are collected; the
    // answer leaves through the captured variable.
    const QStringList received = FakePlayer::callsDuring(players, [&] {
        answer = m_listener->request(method, target, headers, body);
    });
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.reason, reason);
    // Checked for each row, so refusals and failures must forbid caching just as successes do.
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
    QCOMPARE(received, calls);
    // With two players the status alone does not tell which one failed; the body has to name the
    // absent one.
    if (status == 500)
        QVERIFY2(answer.body.contains("com.orvanta.tools.ovPlayer2"), answer.body.constData());
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it.
OV_TEST_MAIN(TestCommunicationHandler)
#include "tst_communicationhandler.moc"
