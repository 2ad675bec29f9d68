/*
 * Checks which bytes count as a quit message, then sends messages over a real socket inside one
 * process. listenAt() makes the socket, sendMessage() connects to it and may check the listener's
 * pid, and acceptPeer() and receiveMessage() take the other end. Both socket tests use their own
 * path under the test's box root, so they do not meet each other's listener.
 */
#include "platform/quitsocket_linux.h"
#include "testsupport/testmain.h"

#include <QtTest>

#include <thread>
#include <unistd.h>

class TestQuitSocket : public QObject
{
    Q_OBJECT

private slots:
    void isQuitMessage_data();
    void isQuitMessage();
    void messagesKeepTheirBoundaries();
    void starterChecksWhoListens();
};

void TestQuitSocket::isQuitMessage_data()
{
    // The lengths are given because a QByteArray built from a bare literal stops at the first NUL;
    // 7 covers the six characters of "ovEnd!" and its terminator.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("quits");

    QTest::newRow("exact-with-nul") << QByteArray("ovEnd!", 7) << true;
    QTest::newRow("without-nul") << QByteArray("ovEnd!") << true;
    // The comparison ends at the first NUL, so the three bytes after it do not matter, whereas a
    // second "!" before it does.
    QTest::newRow("text-after-nul") << QByteArray("ovEnd!\0xyz", 10) << true;
    QTest::newRow("question-mark") << QByteArray("ovEnd?", 7) << false;
    QTest::newRow("lower-case") << QByteArray("ovend!", 7) << false;
    QTest::newRow("longer") << QByteArray("ovEnd!!", 8) << false;
    QTest::newRow("shorter") << QByteArray("ovEnd", 6) << false;
    QTest::newRow("leading-nul") << QByteArray("\0ovEnd!", 8) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestQuitSocket::isQuitMessage()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, quits);
    QCOMPARE(quitsocket::isQuitMessage(message.constData(), std::size_t(message.size())), quits);
}

void TestQuitSocket::messagesKeepTheirBoundaries()
{
    const std::string path = ov::test::boxRoot().prefix().toStdString() + "/boundaries";
    const int listening = quitsocket::listenAt(path);
    QVERIFY(listening >= 0);
    std::thread sender([&path] {
        // Each send is one message; one longer than a read is cut, not split.
        quitsocket::sendMessage(path, 0, "ovEnd?", 7);
    });
    // Both start at values that differ from the expected ones, pid surely and uid unless the test
    // runs as user 1, so outputs left unset are noticed.
    uid_t uid = 1;
    pid_t pid = 0;
    const int connection = quitsocket::acceptPeer(listening, &uid, &pid);
    QVERIFY(connection >= 0);
    QCOMPARE(uid, ::geteuid());
    // The sender is a thread of this process, so the peer's pid is the test's own.
    QCOMPARE(pid, ::getpid());
    char buffer[quitsocket::maxMessageSize];
    QCOMPARE(quitsocket::receiveMessage(connection, buffer, sizeof buffer), ssize_t(7));
    QCOMPARE(QByteArray(buffer, 7), QByteArray("ovEnd?", 7));
    sender.join();
    // With the sender finished, the next read meets the end of the connection and returns 0.
    QCOMPARE(quitsocket::receiveMessage(connection, buffer, sizeof buffer), ssize_t(0));
    ::close(connection);
    ::close(listening);
}

void TestQuitSocket::starterChecksWhoListens()
{
    const std::string path = ov::test::boxRoot().prefix().toStdString() + "/checked";
    // Nothing exists at the path yet; this must come before listenAt().
    QCOMPARE(quitsocket::sendMessage(path, 0, "ovEnd!", 7), quitsocket::SendResult::NoSocket);
    const int listening = quitsocket::listenAt(path);
    QVERIFY(listening >= 0);
    // Whoever took the child's socket name does not get its quit message.
    QCOMPARE(quitsocket::sendMessage(path, ::getpid() + 1, "ovEnd!", 7), quitsocket::SendResult::WrongPeer);
    // The listener belongs to this process, so its own pid matches. Nobody accepts the connection,
    // so Sent does not mean that the message was read.
    QCOMPARE(quitsocket::sendMessage(path, ::getpid(), "ovEnd!", 7), quitsocket::SendResult::Sent);
    ::close(listening);
    // A listener that went away leaves its file behind, but nobody answers.
    QCOMPARE(quitsocket::sendMessage(path, 0, "ovEnd!", 7), quitsocket::SendResult::NoSocket);
}

OV_TEST_MAIN(TestQuitSocket)
#include "tst_quitsocket.moc"
