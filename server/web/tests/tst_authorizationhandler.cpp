/*
 * Sends raw HTTP requests over loopback to an AuthorizationHandler and compares status, headers
 * and body with tables of expected results. One listener, started in initTestCase(), serves the
 * whole run, so the cases share it along with the process-wide ServerConfig and AccessCodeLimiter;
 * init() puts both back to a known state before each row. The codes offered are computed here with
 * dailyAccessCode(), which works because test and handler run in one process with one access key.
 * That key is written before the listener starts.
 */
#include "core/accesscodelimiter.h"
#include "core/serverconfig.h"
#include "runtime/dailyaccesscode.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/rawhttp.h"
#include "testsupport/testmain.h"
#include "web/authorizationhandler.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using ov::test::RawHttpAnswer;

// "/REST/auth/" behind a real dispatcher on loopback, so the 501 of a path
// the handler does not take comes from the chain as it does in the program.
class TestAuthorizationHandler : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order declared, init() before each row, and takes the rows of
    // a case from the slot of the same name ending in _data.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void routes_data();
    void routes();
    void validateToken_data();
    void validateToken();
    void required_data();
    void required();
    void blockedPeerLearnsNothing();

private:
    RawHttpAnswer send(const QByteArray &path, const QByteArray &body = QByteArray());
    static void setBox(bool initialised, bool password);

    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

void TestAuthorizationHandler::initTestCase()
{
    // The key is in place before a code is computed; the _data slots run after initTestCase(), so
    // the codes in their tables come from the same key as the handler's.
    QVERIFY(writeAccessKey(QByteArray(71, 'k')));
    m_listener = std::make_unique<ov::test::LoopbackListener>(new AuthorizationHandler);
    // A failure here makes QtTest skip the cases, which would otherwise have no server to talk to.
    QVERIFY(m_listener->isListening());
}

void TestAuthorizationHandler::cleanupTestCase()
{
    m_listener.reset();
}

void TestAuthorizationHandler::init()
{
    // Takes out a clock that a case left installed when a failing QCOMPARE made it return before
    // its own clean-up.
    AccessCodeLimiter::instance().setClockForTesting({});
    // The requests share the loopback address, so without this the wrong codes of earlier rows
    // could add up to a block in a later one.
    AccessCodeLimiter::instance().reset();
    setBox(true, true);
}

// Takes effect on the running listener: required() changes these values after the handler was
// built and expects the next answer to follow them.
void TestAuthorizationHandler::setBox(bool initialised, bool password)
{
    ServerConfig *config = ServerConfig::instance();
    config->setLocalValue(QStringLiteral("BOXID"), initialised ? QStringLiteral("box-7") : QStringLiteral("init"));
    config->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), password);
}

RawHttpAnswer TestAuthorizationHandler::send(const QByteArray &path, const QByteArray &body)
{
    // The method hangs on null, not on empty: send(path) has a null body and becomes a GET, while
    // QByteArray("") is empty but not null and goes out as a POST without content.
    return ov::test::rawHttp(QHostAddress::LocalHost, m_listener->port(),
                             body.isNull() ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST"), path, {}, body);
}

void TestAuthorizationHandler::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("title");

    QTest::newRow("nothing after the prefix") << QByteArray("/REST/auth/") << 400 << QByteArray("400 Bad request");
    // Empty path parts do not count as a word, so a second slash is answered like no word at all.
    QTest::newRow("only slashes after it") << QByteArray("/REST/auth//") << 400 << QByteArray("400 Bad request");
    QTest::newRow("no trailing slash: the chain's 501")
        << QByteArray("/REST/auth") << 501 << QByteArray("501 Not implemented");
    // This path carries the prefix, so unlike the row above its 501 must come with the handler's
    // cache-control header, which routes() checks.
    QTest::newRow("unknown word") << QByteArray("/REST/auth/login") << 501 << QByteArray("501 Not implemented");
    QTest::newRow("required in capitals") << QByteArray("/REST/auth/REQUIRED") << 200 << QByteArray();
    // The first part after the prefix decides; what follows it is ignored.
    QTest::newRow("required, further parts") << QByteArray("/REST/auth/required/x") << 200 << QByteArray();
}

void TestAuthorizationHandler::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, title);
    const RawHttpAnswer answer = send(path);
    QCOMPARE(answer.status, status);
    // An empty title marks a row that expects the JSON answer; the others expect an HTML error
    // page with that title.
    if (title.isEmpty()) {
        QCOMPARE(answer.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(QJsonDocument::fromJson(answer.body).object().contains(QLatin1String("authRequired")));
    } else {
        QVERIFY2(answer.body.contains("<title>" + title + "</title>"), answer.body.constData());
    }
    // Errors under the prefix must forbid plain caching as well. "/REST/auth" is left out because
    // its answer does not come from the handler.
    if (path.startsWith("/REST/auth/"))
        QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
}

void TestAuthorizationHandler::validateToken_data()
{
    QTest::addColumn<QByteArray>("route");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // A QVariant, so that the 400 rows can leave it invalid: they have no JSON answer to compare.
    QTest::addColumn<QVariant>("success");
    QTest::addColumn<QString>("errMsg");

    // The rows are relative to the date on which the table is built, so they hold while the
    // handler answers on that same day.
    const QDate today = QDate::currentDate();
    const auto body = [](const QDate &date) {
        return QJsonDocument(QJsonObject{{QStringLiteral("token"), dailyAccessCode(date)}}).toJson();
    };
    QTest::newRow("today") << QByteArray("validateToken") << body(today) << 200 << QVariant(true) << QString();
    QTest::newRow("word in capitals") << QByteArray("VALIDATETOKEN") << body(today) << 200 << QVariant(true)
                                      << QString();
    QTest::newRow("yesterday") << QByteArray("validateToken") << body(today.addDays(-1)) << 200 << QVariant(false)
                               << QStringLiteral("EXPIRED_TOKEN");
    QTest::newRow("the day before") << QByteArray("validateToken") << body(today.addDays(-2)) << 200 << QVariant(false)
                                    << QStringLiteral("EXPIRED_TOKEN");
    // The naming of expired codes ends at two days: -1 and -2 give EXPIRED_TOKEN, -3 is as unknown
    // as a random word.
    QTest::newRow("three days ago") << QByteArray("validateToken") << body(today.addDays(-3)) << 200 << QVariant(false)
                                    << QStringLiteral("INVALID_TOKEN");
    // A code that is not valid yet gets the same answer as a wrong one, so nothing tells that it
    // will be right a day later.
    QTest::newRow("tomorrow") << QByteArray("validateToken") << body(today.addDays(1)) << 200 << QVariant(false)
                              << QStringLiteral("INVALID_TOKEN");
    QTest::newRow("empty token") << QByteArray("validateToken") << QByteArray(R"({"token":""})") << 200
                                 << QVariant(false) << QStringLiteral("INVALID_TOKEN");
    // A token that is a string is judged and answered with 200 even when refused. A token of
    // another type, a missing one or a body that is no JSON object is a malformed request and gets
    // 400.
    QTest::newRow("a number") << QByteArray("validateToken") << QByteArray(R"({"token":12345678})") << 400 << QVariant()
                              << QString();
    QTest::newRow("no token") << QByteArray("validateToken") << QByteArray(R"({"code":"x"})") << 400 << QVariant()
                              << QString();
    QTest::newRow("an array") << QByteArray("validateToken") << QByteArray(R"(["x"])") << 400 << QVariant()
                              << QString();
    QTest::newRow("no JSON") << QByteArray("validateToken") << QByteArray("token=x") << 400 << QVariant() << QString();
    QTest::newRow("no body") << QByteArray("validateToken") << QByteArray("") << 400 << QVariant() << QString();
}

void TestAuthorizationHandler::validateToken()
{
    QFETCH(QByteArray, route);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QVariant, success);
    QFETCH(QString, errMsg);
    const RawHttpAnswer answer = send("/REST/auth/" + route, body);
    QCOMPARE(answer.status, status);
    // The error page is HTML, so the JSON checks below do not apply to it.
    if (status != 200) {
        QVERIFY(answer.body.contains("<title>400 Bad request</title>"));
        return;
    }
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    QCOMPARE(object.value(QLatin1String("authRequired")).toBool(), true);
    // Compared as a variant because a missing key gives an invalid one, which differs from false;
    // toBool() would turn both into false.
    QCOMPARE(object.value(QLatin1String("success")).toVariant(), success);
    // On success the key must be absent. The next line alone could not tell, since toString() of a
    // missing value is empty too.
    QCOMPARE(object.contains(QLatin1String("errMsg")), !errMsg.isEmpty());
    QCOMPARE(object.value(QLatin1String("errMsg")).toString(), errMsg);
}

void TestAuthorizationHandler::required_data()
{
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("authRequired");

    QTest::newRow("initialised, password on") << true << true << true;
    QTest::newRow("initialised, password off") << true << false << false;
    // Both conditions are needed: the password switch has no effect until the box is initialised.
    QTest::newRow("uninitialised, password on") << false << true << false;
}

void TestAuthorizationHandler::required()
{
    QFETCH(bool, initialised);
    QFETCH(bool, password);
    QFETCH(bool, authRequired);
    setBox(initialised, password);
    const QJsonObject object = QJsonDocument::fromJson(send("/REST/auth/required").body).object();
    // Compares the whole object, so an additional key in the answer fails the case too.
    QCOMPARE(object, QJsonObject({{QStringLiteral("authRequired"), authRequired}}));
    // The code is checked whether or not it is asked for.
    const QJsonObject checked =
        QJsonDocument::fromJson(
            send("/REST/auth/validateToken",
                 QJsonDocument(QJsonObject{{QStringLiteral("token"), dailyAccessCode(QDate::currentDate())}}).toJson())
                .body)
            .object();
    QCOMPARE(checked.value(QLatin1String("authRequired")).toBool(), authRequired);
    QCOMPARE(checked.value(QLatin1String("success")).toBool(), true);
}

// Twenty wrong codes at one moment block the address, and the block must not show: the answers
// keep status 200 and look like those to a wrong code.
void TestAuthorizationHandler::blockedPeerLearnsNothing()
{
    qint64 now = 1000000;
    // The limiter reads now through the reference, so the case moves time by changing the variable
    // instead of waiting.
    AccessCodeLimiter::instance().setClockForTesting([&now] { return now; });
    const QDate today = QDate::currentDate();
    const QByteArray wrong = R"({"token":"nonsense"})";
    for (int i = 0; i < 20; ++i)
        QCOMPARE(send("/REST/auth/validateToken", wrong).status, 200);
    const auto ask = [this](const QDate &date) {
        return QJsonDocument::fromJson(
                   send("/REST/auth/validateToken",
                        QJsonDocument(QJsonObject{{QStringLiteral("token"), dailyAccessCode(date)}}).toJson())
                       .body)
            .object();
    };
    // Blocked: neither today's code nor the naming of an expired one.
    QCOMPARE(ask(today).value(QLatin1String("success")).toBool(), false);
    // An address that is not blocked gets EXPIRED_TOKEN for this code, as the "yesterday" row
    // shows.
    QCOMPARE(ask(today.addDays(-1)).value(QLatin1String("errMsg")).toString(), QStringLiteral("INVALID_TOKEN"));
    // Moves past the end of the block; the code refused above is then accepted.
    now += 61000;
    QCOMPARE(ask(today).value(QLatin1String("success")).toBool(), true);
    // The clock refers to the local variable now, so it has to go before this function returns.
    AccessCodeLimiter::instance().setClockForTesting({});
}

// The .moc file is included below because the Q_OBJECT class is declared in this source and not in
// a header.
OV_TEST_MAIN(TestAuthorizationHandler)
#include "tst_authorizationhandler.moc"
