/*
 * Tests the web server's shared answers, policy file, access code check and debug dump by sending
 * real HTTP requests over loopback. initTestCase() starts two listeners: one with the fixed files
 * and the ProbeHandler, which exposes serverresponses and isAuthorized() as readable bodies, and
 * one with the public policy. Most tests send through get(), which returns once the reply has
 * finished or its wait has run out. ServerConfig and AccessCodeLimiter are single instances shared
 * by all tests, so a test that changes them sets what it needs first and puts the box ID back to
 * "init" at its end.
 */
#include "core/accesscodelimiter.h"
#include "core/hardcodedfileshandler.h"
#include "core/iapirequesthandler.h"
#include "core/localserverhandler.h"
#include "core/serverconfig.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "runtime/dailyaccesscode.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/testmain.h"

#include <QDate>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

namespace {

// Answers at "/status/<code>" with sendStatus and a detail that carries
// markup, at "/params" with requestParameters as JSON-ish text, and at
// "/auth" with whether isAuthorized() holds.
class ProbeHandler : public IApiRequestHandler
{
public:
    bool canHandleRequest(const HttpRequest &request) override
    {
        return request.getPath().startsWith("/status/") || request.getPath() == "/params"
            || request.getPath() == "/auth";
    }
    void handleRequest(HttpRequest &request, HttpResponse &response) override
    {
        const QByteArray path = request.getPath();
        if (path.startsWith("/status/")) {
            // "/status/" is 8 characters long, so "/status/404" leaves "404"; a rest that is no
            // number gives 0.
            const int code = path.mid(8).toInt();
            // The page is requested for every code, so that a missing page below 400 is the doing
            // of sendStatus() and not of this handler.
            serverresponses::sendStatus(response, code, QStringLiteral("File not found"),
                                        request.getParameter("detail").isEmpty()
                                            ? QString()
                                            : QString::fromUtf8(request.getParameter("detail")),
                                        true);
        } else if (path == "/params") {
            // Without the withinLimit argument, a request nested too deep shows up here merely as
            // an empty map, and so as an empty body.
            const QVariantMap map = serverresponses::requestParameters(request);
            QByteArray text;
            // A QVariantMap iterates in key order, so the text does not depend on the order of the
            // parameters in the request.
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                text += it.key().toUtf8() + ':' + it.value().typeName() + ';';
            response.write(text, true);
        } else {
            response.write(isAuthorized(request) ? "yes" : "no", true);
        }
    }
    bool canHandleCommand(const QString &) override { return false; }
    ApiStatus handleCommand(const QString &, const QString &, const QJsonObject &, QJsonObject &,
                            const QHostAddress &) override
    {
        return ApiStatus(501);
    }
};

} // namespace

class TestLocalServerHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void preflightToAnyPath();
    void unknownPathIs501WithTheBoxHeaders();
    void errorPage_data();
    void errorPage();
    void policyFile_data();
    void policyFile();
    void requestParameters();
    void authorization_data();
    void authorization();
    void limiterBlocksAndEnds();
    void debugDumpMasksSecrets();

private:
    // Sends a request to m_listener, not to the public one. The caller owns the reply and has to
    // delete it.
    QNetworkReply *get(const QString &path, const QByteArray &method = QByteArrayLiteral("GET"),
                       const QList<QPair<QByteArray, QByteArray>> &headers = {});

    QNetworkAccessManager m_network;
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
    std::unique_ptr<ov::test::LoopbackListener> m_publicListener;
};

// A check that fails in here makes Qt Test skip all the test functions, so none of them has to ask
// whether the listeners are up.
void TestLocalServerHandler::initTestCase()
{
    QVERIFY(ServerConfig::instance());
    QVERIFY(writeAccessKey(QByteArray(71, 'k')));
    // "/crossdomain.xml" is for the first handler and the probe's paths are for the second; a path
    // that neither takes ends as a 501.
    m_listener = std::make_unique<ov::test::LoopbackListener>(
        QList<QSharedPointer<IRequestHandler>>{QSharedPointer<IRequestHandler>(new HardcodedFilesHandler(false)),
                                               QSharedPointer<IRequestHandler>(new ProbeHandler)});
    QVERIFY(m_listener->isListening());
    m_publicListener = std::make_unique<ov::test::LoopbackListener>(new HardcodedFilesHandler(true));
    QVERIFY(m_publicListener->isListening());
}

void TestLocalServerHandler::cleanupTestCase()
{
    m_listener.reset();
    m_publicListener.reset();
}

QNetworkReply *TestLocalServerHandler::get(const QString &path, const QByteArray &method,
                                          const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // The path goes in last: its percent escapes, such as the %3C of an encoded "<", look like
    // place markers to a later .arg().
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_listener->port()).arg(path)));
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished emits no further signal, and waiting for one would cost
    // the full 10 seconds. After a timeout the unfinished reply is returned all the same; its
    // status then reads as 0 and fails the caller's comparison.
    if (!reply->isFinished())
        finished.wait(10000);
    return reply;
}

// The path belongs to no handler, and a GET for such a path gets a 501, yet OPTIONS must succeed.
// The header names the client asks for come back unchanged, and the body stays empty.
void TestLocalServerHandler::preflightToAnyPath()
{
    std::unique_ptr<QNetworkReply> reply(
        get(QStringLiteral("/no/such/thing"), "OPTIONS", {{"Access-Control-Request-Headers", "token, x-custom"}}));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(reply->rawHeader("Allow"), QByteArray("POST, GET, OPTIONS"));
    QCOMPARE(reply->rawHeader("Access-Control-Allow-Methods"), QByteArray("POST, GET, OPTIONS"));
    QCOMPARE(reply->rawHeader("Access-Control-Allow-Headers"), QByteArray("token, x-custom"));
    QCOMPARE(reply->readAll(), QByteArray());
}

void TestLocalServerHandler::unknownPathIs501WithTheBoxHeaders()
{
    std::unique_ptr<QNetworkReply> reply(get(QStringLiteral("/REST/x")));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 501);
    const QByteArray page = reply->readAll();
    QVERIFY2(page.contains("<title>501 Not implemented</title>"), page.constData());
    QCOMPARE(reply->rawHeader("Box-Version"), QByteArray("11.3.2"));
    QCOMPARE(reply->rawHeader("Box-Type"), QByteArray("Ardel Player"));
    // The box ID is "init" here, which is why the tests that set BOXID restore that value.
    QCOMPARE(reply->rawHeader("Box-ID"), QByteArray("init"));
    QCOMPARE(reply->rawHeader("Server"), QByteArray("Orvanta ovServer"));
    QCOMPARE(reply->rawHeader("Access-Control-Allow-Origin"), QByteArray("*"));
}

void TestLocalServerHandler::errorPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not-found-empty-detail")
        << QStringLiteral("/status/404") << 404
        << QByteArray("<!DOCTYPE html><html><head><title>404 File not found</title></head><body><h1>File not found"
                      "</h1><p>The server responded with a status of 404.</p><p></p><hr><address>Orvanta Web "
                      "Services - Server</address></body></html>");
    // The query decodes to <script>x</script>, and the page must carry it as
    // &lt;script&gt;x&lt;/script&gt;. The expected bodies are whole pages, so a change to the
    // page's wording has to be made here too.
    QTest::newRow("markup-in-the-detail-is-escaped")
        << QStringLiteral("/status/400?detail=%3Cscript%3Ex%3C/script%3E") << 400
        << QByteArray("<!DOCTYPE html><html><head><title>400 File not found</title></head><body><h1>File not found"
                      "</h1><p>The server responded with a status of 400.</p><p>&lt;script&gt;x&lt;/script&gt;</p>"
                      "<hr><address>Orvanta Web Services - Server</address></body></html>");
    // The probe asks for a page here as well, but 302 is below 400 and the body must be empty.
    QTest::newRow("below-400-no-page") << QStringLiteral("/status/302") << 302 << QByteArray();
}

void TestLocalServerHandler::errorPage()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QByteArray, body);
    std::unique_ptr<QNetworkReply> reply(get(path));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), code);
    QCOMPARE(reply->readAll(), body);
}

void TestLocalServerHandler::policyFile_data()
{
    QTest::addColumn<bool>("publicPolicy");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("contains");
    QTest::newRow("local-policy") << false << QStringLiteral("/crossdomain.xml") << 200
                                  << QByteArray("domain=\"127.0.0.1\"");
    QTest::newRow("public-policy") << true << QStringLiteral("/crossdomain.xml") << 200
                                   << QByteArray("domain=\"*\"");
    // Paths are matched with their letter case, so neither handler takes this one; the "501"
    // looked for is in the title of the error page.
    QTest::newRow("other-letter-case-not-taken") << false << QStringLiteral("/CrossDomain.xml") << 501
                                                 << QByteArray("501");
}

void TestLocalServerHandler::policyFile()
{
    QFETCH(bool, publicPolicy);
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QByteArray, contains);
    const int port = publicPolicy ? m_publicListener->port() : m_listener->port();
    // get() is tied to the port of m_listener, so this test sends its request itself to reach
    // either listener.
    QNetworkReply *raw = m_network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
    std::unique_ptr<QNetworkReply> reply(raw);
    QSignalSpy finished(raw, &QNetworkReply::finished);
    QVERIFY(raw->isFinished() || finished.wait(10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), code);
    QVERIFY(reply->readAll().contains(contains));
    // The 501 row is answered with an HTML page, so the XML type is expected of the policy file
    // alone.
    if (code == 200)
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/xml"));
}

void TestLocalServerHandler::requestParameters()
{
    // Decoded, list is [1,2] and obj is {}, which become a JSON array and object; abc stays text,
    // and the two values of twice become a list. The expected types stand in key order, not in the
    // order of the query.
    std::unique_ptr<QNetworkReply> reply(get(QStringLiteral("/params?list=%5B1,2%5D&twice=a&twice=b&text=abc&obj=%7B%7D")));
    QCOMPARE(reply->readAll(), QByteArray("list:QJsonArray;obj:QJsonObject;text:QString;twice:QVariantList;"));
}

void TestLocalServerHandler::authorization_data()
{
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("boxId");
    QTest::addColumn<int>("tokenDay");   // 0 today, -1 yesterday, 1: no token
    QTest::addColumn<bool>("authorized");
    QTest::newRow("todays-code") << true << QStringLiteral("box-7") << 0 << true;
    QTest::newRow("yesterdays-code") << true << QStringLiteral("box-7") << -1 << false;
    QTest::newRow("no-token") << true << QStringLiteral("box-7") << 1 << false;
    // With the password off, or with the box ID still "init" as in the next row, a request without
    // a token is let in.
    QTest::newRow("password-off") << false << QStringLiteral("box-7") << 1 << true;
    QTest::newRow("uninitialised") << true << QStringLiteral("init") << 1 << true;
}

void TestLocalServerHandler::authorization()
{
    QFETCH(bool, password);
    QFETCH(QString, boxId);
    QFETCH(int, tokenDay);
    QFETCH(bool, authorized);
    // The rows with a wrong or absent code must not add up in the shared limiter and block a later
    // row.
    AccessCodeLimiter::instance().reset();
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), password);
    ServerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), boxId);
    QList<QPair<QByteArray, QByteArray>> headers;
    // A tokenDay of 1 leaves the header out altogether, which is a different case from sending a
    // wrong code.
    if (tokenDay <= 0)
        headers.append({"token", dailyAccessCode(QDate::currentDate().addDays(tokenDay)).toUtf8()});
    std::unique_ptr<QNetworkReply> reply(get(QStringLiteral("/auth"), "GET", headers));
    QCOMPARE(reply->readAll(), authorized ? QByteArray("yes") : QByteArray("no"));
    // Later tests would otherwise run as "box-7", for which a token is demanded while the password
    // is on.
    ServerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("init"));
}

// Runs the limiter on a clock that only this test moves. At 1000000, 20 wrong codes are each
// refused, and the right code after them is refused too; at 1060000 the same right code is
// accepted, without the test having to wait.
void TestLocalServerHandler::limiterBlocksAndEnds()
{
    qint64 now = 1000000;
    AccessCodeLimiter::instance().reset();
    // The lambda refers to the local variable now, so raising now moves the limiter's clock at
    // once.
    AccessCodeLimiter::instance().setClockForTesting([&now] { return now; });
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), true);
    ServerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("box-7"));
    const QByteArray today = dailyAccessCode(QDate::currentDate()).toUtf8();
    for (int i = 0; i < 20; ++i) {
        std::unique_ptr<QNetworkReply> wrong(get(QStringLiteral("/auth"), "GET", {{"token", "wrong"}}));
        QCOMPARE(wrong->readAll(), QByteArray("no"));
    }
    // Blocked: even today's code fails, uncompared.
    std::unique_ptr<QNetworkReply> blocked(get(QStringLiteral("/auth"), "GET", {{"token", today}}));
    QCOMPARE(blocked->readAll(), QByteArray("no"));
    now += 60000;
    std::unique_ptr<QNetworkReply> after(get(QStringLiteral("/auth"), "GET", {{"token", today}}));
    QCOMPARE(after->readAll(), QByteArray("yes"));
    // The lambda must not outlive now, so it is replaced before the function returns; the reset
    // then drops what was counted on the false clock.
    AccessCodeLimiter::instance().setClockForTesting({});
    AccessCodeLimiter::instance().reset();
    ServerConfig::instance()->setLocalValue(QStringLiteral("BOXID"), QStringLiteral("init"));
}

namespace {
// A Qt message handler is a plain function and cannot capture anything, so the lines it collects
// need a place outside the test.
QStringList s_dump;
void collectDump(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The QByteArray makes this a comparison of the characters rather than of two pointers.
    // Messages of other categories are dropped while the handler is installed.
    if (QByteArray(context.category) == "irequest.baselocalserverhandler")
        s_dump.append(message);
}
} // namespace

void TestLocalServerHandler::debugDumpMasksSecrets()
{
    // The rules in the environment take precedence over setFilterRules(), so they could keep the
    // dump switched off and fail the test without cause.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QSKIP("QT_LOGGING_RULES overrides the rule this test sets");
    QLoggingCategory::setFilterRules(QStringLiteral("irequest.baselocalserverhandler.debug=true"));
    s_dump.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDump);
    std::unique_ptr<QNetworkReply> reply(get(QStringLiteral("/params?proxyPass=hunter2&name=visible"), "GET",
                                             {{"token", "Secret1"}, {"Authorization", "Basic c2VjcmV0"}}));
    // A failing check leaves the function at once, so the handler and the rules are put back
    // before the first one.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    const QString dump = s_dump.join(QLatin1Char('\n'));
    // The harmless parameter has to appear in clear: it proves that a dump was caught, since the
    // checks for absent secrets further down would also pass on an empty one.
    QVERIFY2(dump.contains(QLatin1String("name=visible")), qPrintable(dump));
    QVERIFY2(dump.contains(QLatin1String("proxyPass=***")), qPrintable(dump));
    QVERIFY2(dump.contains(QLatin1String("token=***")), qPrintable(dump));
    // The header was sent as "Authorization" but is dumped in lower case.
    QVERIFY2(dump.contains(QLatin1String("authorization=***")), qPrintable(dump));
    // A masked entry does not rule out the same value elsewhere in the dump, in a logged URL for
    // instance, so the values themselves are searched for as well.
    QVERIFY(!dump.contains(QLatin1String("hunter2")));
    QVERIFY(!dump.contains(QLatin1String("Secret1")));
    QVERIFY(!dump.contains(QLatin1String("c2VjcmV0")));
}

OV_TEST_MAIN(TestLocalServerHandler)
#include "tst_localserverhandler.moc"
