#include "boxcontrol/servicehandler.h"
#include "core/accesscodelimiter.h"
#include "runtime/dailyaccesscode.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QtTest>

#include <memory>

using ov::test::FakeOverseer;
using ov::test::LoopbackListener;
using ov::test::RawHttpAnswer;

// Lets the enum travel through the test table: addColumn() and QFETCH need its type known to Qt.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FakeOverseer::Answer)

// "/REST/services" behind a real dispatcher on loopback, with a stand-in
// watchdog on a private bus. The box has no service records, so a restart
// the watchdog refuses fails for good.
class TestServiceHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void routes_data();
    void routes();
    void toolNames_data();
    void toolNames();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<LoopbackListener> m_listener;
};

void TestServiceHandler::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // Written before the listener exists, so the access key is in place for the first request that
    // is checked against it.
    QVERIFY(writeAccessKey(QByteArray(71, 's')));
    m_listener = std::make_unique<ov::test::LoopbackListener>(new ServiceHandler);
    QVERIFY(m_listener->isListening());
}

void TestServiceHandler::cleanupTestCase()
{
    m_listener.reset();
    m_bus.reset();
}

void TestServiceHandler::init()
{
    // The limiter is a single instance for the whole process, and all rows come from the same
    // address. Without the reset, refused codes of earlier rows could count against later ones.
    AccessCodeLimiter::instance().reset();
}

void TestServiceHandler::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("box"); // as LoopbackListener::setBox
    QTest::addColumn<QString>("token"); // "today", "yesterday" or none
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<FakeOverseer::Answer>("watchdog");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    // Name of the call and of the program, as in "restartToolSync ovPlayer". Empty means that no
    // restart may reach the watchdog at all.
    QTest::addColumn<QString>("restart"); // the watchdog's call, if any

    const QByteArray route("/REST/services/restartService");
    const QByteArray player(R"({"service":"ovPlayer"})");
    const auto agrees = FakeOverseer::Answer::True;
    // Token and body are good here, so the 400 can come from nothing but the missing route word.
    QTest::newRow("nothing after") << QByteArray("/REST/services") << "password" << "today" << player << agrees << 400
                                   << QByteArray("Bad request") << QString();
    QTest::newRow("only a slash") << QByteArray("/REST/services/") << "password" << "today" << player << agrees << 400
                                  << QByteArray("Bad request") << QString();
    QTest::newRow("other word") << QByteArray("/REST/services/stopService") << "password" << "today" << player
                                << agrees << 501 << QByteArray("Not implemented") << QString();
    // The route word ignores letter case, whereas the program's name in the body does not, as the
    // "other letter case" row of the name table shows.
    QTest::newRow("route word in capitals, later pieces ignored")
        << QByteArray("/REST/services/RESTARTSERVICE/x") << "password" << "today" << player << agrees << 200
        << QByteArray("OK") << QStringLiteral("restartToolSync ovPlayer");
    QTest::newRow("no token") << route << "password" << "" << player << agrees << 401 << QByteArray("Access denied")
                              << QString();
    // The code is well formed but out of date: a code ends with its day.
    QTest::newRow("yesterday's code") << route << "password" << "yesterday" << player << agrees << 401
                                      << QByteArray("Access denied") << QString();
    // With the password off a missing token is no obstacle, but the body still has to name a
    // program of the box.
    QTest::newRow("password off, no token") << route << "open" << "" << player << agrees << 200 << QByteArray("OK")
                                            << QStringLiteral("restartToolSync ovPlayer");
    QTest::newRow("uninitialised, no token") << route << "new" << "" << QByteArray(R"({"service":"ovPlayer2"})")
                                             << agrees << 200 << QByteArray("OK")
                                             << QStringLiteral("restartToolSync ovPlayer2");
    // The number is not turned into the text "7"; a value of another type counts as no name.
    QTest::newRow("service a number") << route << "password" << "today" << QByteArray(R"({"service":7})") << agrees
                                      << 400 << QByteArray("Bad request") << QString();
    QTest::newRow("no service") << route << "password" << "today" << QByteArray(R"({"name":"ovPlayer"})") << agrees
                                << 400 << QByteArray("Bad request") << QString();
    QTest::newRow("body an array") << route << "password" << "today" << QByteArray(R"(["ovPlayer"])") << agrees << 400
                                   << QByteArray("Bad request") << QString();
    QTest::newRow("body not JSON") << route << "password" << "today" << QByteArray("service=ovPlayer") << agrees
                                   << 400 << QByteArray("Bad request") << QString();
    // The text has to be a program's name as a whole. It is refused rather than cut at the
    // semicolon, so "ovPlayer" is not restarted either.
    QTest::newRow("a command behind the name") << route << "password" << "today"
                                               << QByteArray(R"({"service":"ovPlayer; reboot"})") << agrees << 400
                                               << QByteArray("Bad request") << QString();
    QTest::newRow("watchdog fails, no service record")
        << route << "password" << "today" << player << FakeOverseer::Answer::False << 500
        << QByteArray("Failed to restart service") << QStringLiteral("restartToolSync ovPlayer");
    // An error on the bus has to end like a plain "false": one 500 with the same reason, after the
    // call was tried.
    QTest::newRow("watchdog errs, no service record")
        << route << "password" << "today" << player << FakeOverseer::Answer::Error << 500
        << QByteArray("Failed to restart service") << QStringLiteral("restartToolSync ovPlayer");
}

// Requests come from 127.0.0.1: the code is asked of loopback peers too.
void TestServiceHandler::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, box);
    QFETCH(QString, token);
    QFETCH(QByteArray, body);
    QFETCH(FakeOverseer::Answer, watchdog);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QString, restart);
    FakeOverseer overseer(watchdog, m_bus->environment());
    QVERIFY2(overseer.isRunning(), qPrintable(overseer.errorString()));
    LoopbackListener::setBox(box);
    const RawHttpAnswer answer = m_listener->request("POST", path, LoopbackListener::tokenHeader(token), body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.reason, reason);
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
    // Errors carry a page with status and reason in the title; a success has no body, so the
    // status is the whole answer.
    if (status >= 400)
        QVERIFY(answer.body.contains("<title>" + QByteArray::number(status) + ' ' + reason + "</title>"));
    else
        QVERIFY(answer.body.isEmpty());
    // The filter looks for restarts alone, so other calls to the watchdog do not fail a refused
    // row.
    if (restart.isEmpty()) {
        QVERIFY2(overseer.calls().filter(QStringLiteral("restartToolSync")).isEmpty(),
                 qPrintable(overseer.calls().join(QLatin1Char('\n'))));
        return;
    }
    // The blank closes the name: "restartToolSync ovPlayer " is not found in a call for
    // "ovPlayer2".
    QVERIFY(!overseer.waitForCall(restart + QLatin1Char(' ')).isEmpty());
    // The checks of a restarted tool resume; a refused one is left alone.
    const QString resumed = QStringLiteral("inhibitCheckingSync %1 false ").arg(restart.section(QLatin1Char(' '), 1));
    // For "restartToolSync ovPlayer" the text looked for is "inhibitCheckingSync ovPlayer false ".
    // After a success the test waits for the call, as it may arrive later than the answer; after a
    // failure it looks at what was recorded so far.
    if (status == 200)
        QVERIFY(!overseer.waitForCall(resumed).isEmpty());
    else
        QVERIFY(overseer.calls().filter(resumed).isEmpty());
}

void TestServiceHandler::toolNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tool");
    QTest::newRow("player") << QStringLiteral("ovPlayer") << true;
    QTest::newRow("third player") << QStringLiteral("ovPlayer3") << true;
    // The number may have more than one digit.
    QTest::newRow("twelfth player") << QStringLiteral("ovPlayer12") << true;
    QTest::newRow("agent") << QStringLiteral("ovDownlink") << true;
    QTest::newRow("display controller") << QStringLiteral("ovScreenController") << true;
    // The first player goes by the bare name and numbers start at 2, so "ovPlayer1" and
    // "ovPlayer0" name no program.
    QTest::newRow("player 1 by number") << QStringLiteral("ovPlayer1") << false;
    QTest::newRow("player 0") << QStringLiteral("ovPlayer0") << false;
    QTest::newRow("other letter case") << QStringLiteral("ovplayer") << false;
    QTest::newRow("path") << QStringLiteral("../x") << false;
    // The name is not trimmed before it is compared.
    QTest::newRow("trailing blank") << QStringLiteral("ovPlayer ") << false;
    // In a regular expression "$" also matches before a final line end, so a pattern closed that
    // way would let this name through.
    QTest::newRow("line end") << QStringLiteral("ovPlayer2\n") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServiceHandler::toolNames()
{
    QFETCH(QString, name);
    QFETCH(bool, tool);
    QCOMPARE(ServiceHandler::isToolName(name), tool);
}

OV_TEST_MAIN(TestServiceHandler)
#include "tst_servicehandler.moc"
