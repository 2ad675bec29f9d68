/*
 * Fetches the service pages through real listeners and checks redirects, Basic authentication,
 * path cleaning, the tab rules and the filling of placeholders. A WebInterfaceHandler keeps the
 * set-up state and log level it found when built, but reads the box id and the password switch
 * again at each request. The cases therefore pick one of two sites built beforehand and also call
 * setBox() with the matching state. Configuration and limiter are shared by the process. The case
 * that needs a peer on another host runs itself again inside a network namespace.
 */
#include "core/accesscodelimiter.h"
#include "core/serverconfig.h"
#include "runtime/dailyaccesscode.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/rawhttp.h"
#include "testsupport/remotepeer.h"
#include "testsupport/testmain.h"
#include "web/webinterfacehandler.h"

#include <QDate>
#include <QDirIterator>
#include <QtTest>

#include <memory>

using ov::test::RawHttpAnswer;

namespace {

// The handler in a dispatcher on its own listener; it takes the box's state
// and log level when built, so each case builds one for the state it needs.
class Site
{
public:
    explicit Site(const QHostAddress &host)
    {
        m_listener = std::make_unique<ov::test::LoopbackListener>(new WebInterfaceHandler, host.toString());
    }

    bool isListening() const { return m_listener->isListening(); }

    RawHttpAnswer get(const QByteArray &path, const QByteArray &authorization = QByteArray(),
                      const QHostAddress &address = QHostAddress::LocalHost) const
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        // A null value sends no Authorization header at all, which is what the "no header" row
        // needs.
        if (!authorization.isNull())
            headers.append({QByteArrayLiteral("Authorization"), authorization});
        return ov::test::rawHttp(address, m_listener->port(), QByteArrayLiteral("GET"), path, headers);
    }

private:
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

// The first two values reach a running handler with its next request; the log level reaches only a
// handler built afterwards.
void setBox(bool initialised, bool password, const QString &logLevel = QStringLiteral("INFO"))
{
    ServerConfig *config = ServerConfig::instance();
    config->setLocalValue(QStringLiteral("BOXID"), initialised ? QStringLiteral("box-7") : QStringLiteral("init"));
    config->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), password);
    config->setLocalValue(QStringLiteral("LOGLEVEL"), logLevel);
}

QByteArray basic(const QByteArray &user, const QString &password)
{
    // The brackets make the encoding cover user, colon and password together: basic("u", "x")
    // encodes "u:x" and gives "Basic dTp4".
    return "Basic " + (user + ':' + password.toUtf8()).toBase64();
}

} // namespace

class TestWebInterfaceHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void redirects_data();
    void redirects();
    void basicAuthentication_data();
    void basicAuthentication();
    void pathsFromTheBox_data();
    void pathsFromTheBox();
    void everyFileIsServedFilledIn();
    void tabsFromAnotherHost();
    void cleanupTestCase();

private:
    // Built once each (a listener takes a while to stop): the handler of a
    // box that was set up at start and of one that was not.
    const Site &site(bool initialised) const { return initialised ? *m_initialised : *m_uninitialised; }

    std::unique_ptr<Site> m_initialised;
    std::unique_ptr<Site> m_uninitialised;
};

void TestWebInterfaceHandler::initTestCase()
{
    QVERIFY(writeAccessKey(QByteArray(71, 'k')));
    // Each setBox() has to stand before the Site it is meant for, because the handler copies the
    // state in its constructor. The configuration is left uninitialised afterwards, so the cases
    // set it themselves.
    setBox(true, false);
    m_initialised = std::make_unique<Site>(QHostAddress::LocalHost);
    setBox(false, false);
    m_uninitialised = std::make_unique<Site>(QHostAddress::LocalHost);
    QVERIFY(m_initialised->isListening() && m_uninitialised->isListening());
}

void TestWebInterfaceHandler::cleanupTestCase()
{
    m_initialised.reset();
    m_uninitialised.reset();
}

void TestWebInterfaceHandler::init()
{
    // The rows with wrong codes come from one address and would otherwise count towards a block
    // that refuses the right code as well. The configuration is not touched here.
    AccessCodeLimiter::instance().reset();
}

void TestWebInterfaceHandler::redirects_data()
{
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");

    // The missing slash is dealt with before the set-up state is looked at, so both sites give the
    // same 301.
    QTest::newRow("prefix alone") << true << QByteArray("/webinterface") << 301 << QByteArray("/webinterface/");
    QTest::newRow("prefix alone, uninitialised")
        << false << QByteArray("/webinterface") << 301 << QByteArray("/webinterface/");
    QTest::newRow("uninitialised: folder")
        << false << QByteArray("/webinterface/") << 303 << QByteArray("/webinterface/init.html");
    QTest::newRow("uninitialised: index")
        << false << QByteArray("/webinterface/index.html") << 303 << QByteArray("/webinterface/init.html");
    // The redirect target itself must be served, or an uninitialised box would send the browser
    // round in a circle.
    QTest::newRow("uninitialised: init page served")
        << false << QByteArray("/webinterface/init.html") << 200 << QByteArray();
    // Once the box is set up, the set-up page is closed and leads back to the index.
    QTest::newRow("initialised: init page")
        << true << QByteArray("/webinterface/init.html") << 303 << QByteArray("/webinterface/");
    QTest::newRow("initialised: folder is the index") << true << QByteArray("/webinterface/") << 200 << QByteArray();
}

void TestWebInterfaceHandler::redirects()
{
    QFETCH(bool, initialised);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    // Keeps the values read at each request in step with the state the chosen site was built with.
    setBox(initialised, false);
    const RawHttpAnswer answer = site(initialised).get(path);
    QCOMPARE(answer.status, status);
    // The 200 rows expect an empty location, which is what value() gives for a header that was not
    // sent.
    QCOMPARE(answer.headers.value("location"), location);
    if (status == 200)
        QVERIFY(answer.body.startsWith("<!DOCTYPE html>"));
}

void TestWebInterfaceHandler::basicAuthentication_data()
{
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");

    const QDate today = QDate::currentDate();
    const QString code = dailyAccessCode(today);
    QTest::newRow("no header") << true << true << QByteArray() << 401;
    QTest::newRow("today's code, any user") << true << true << basic("whoever", code) << 200;
    QTest::newRow("today's code, no user") << true << true << basic("", code) << 200;
    // mid(6) cuts "Basic " off the finished value, so the credentials follow three blanks; the
    // empty parts between blanks must be skipped.
    QTest::newRow("blanks between the parts")
        << true << true << QByteArray("Basic   ") + basic("u", code).mid(6) << 200;
    // Here an expired code is simply refused; the pages do not name it as expired the way
    // "/REST/auth/" does.
    QTest::newRow("yesterday's code") << true << true << basic("u", dailyAccessCode(today.addDays(-1))) << 401;
    // The decoded text is the code, a colon and nothing more, so the right code stands where the
    // user name is ignored and the password part does not match.
    QTest::newRow("code as user name") << true << true << basic(code.toUtf8(), QString()) << 401;
    // Without a colon the decoded text has a single part and is refused before a code is compared.
    QTest::newRow("no colon") << true << true << "Basic " + code.toUtf8().toBase64() << 401;
    // The credentials are right; the row fails on the scheme alone, which is compared with its
    // capital letter.
    QTest::newRow("other scheme") << true << true << "basic " + ("u:" + code.toUtf8()).toBase64() << 401;
    QTest::newRow("scheme alone") << true << true << QByteArray("Basic") << 401;
    QTest::newRow("password off") << true << false << QByteArray() << 200;
    // The switch is on, yet the pages stay open, since an uninitialised box asks for no code.
    QTest::newRow("uninitialised, password on") << false << true << QByteArray() << 200;
}

void TestWebInterfaceHandler::basicAuthentication()
{
    QFETCH(bool, initialised);
    QFETCH(bool, password);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    setBox(initialised, password);
    // This tab is served in both set-up states and to any peer, so the status depends on the
    // authorization alone. The index would answer 303 on the uninitialised site.
    const RawHttpAnswer answer = site(initialised).get("/webinterface/tabs/home.html", authorization);
    QCOMPARE(answer.status, status);
    if (status == 401) {
        QCOMPARE(answer.headers.value("www-authenticate"), QByteArray("Basic realm=\"Daily Password\""));
        QVERIFY2(answer.body.contains("Access denied. Ask your Orvanta partner for the daily password."),
                 answer.body.constData());
    } else {
        QVERIFY(answer.body.contains("Orvanta Qt Webservices"));
    }
}

void TestWebInterfaceHandler::pathsFromTheBox_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");

    // The requests come from loopback, so the three player tabs are open although the log level is
    // INFO.
    for (const char *tab : {"home", "details", "control", "channel"})
        QTest::newRow(tab) << QByteArray("/webinterface/tabs/") + tab + ".html" << 200;
    QTest::newRow("hubdevices: nobody") << QByteArray("/webinterface/tabs/hubdevices.html") << 403;
    // The path cleans to "tabs/hubdevices.html". A 403 and not a 200 shows that the tab rule sees
    // the cleaned form.
    QTest::newRow("hubdevices by a detour") << QByteArray("/webinterface/js/../tabs/hubdevices.html") << 403;
    // "%2e%2e" is ".." in percent encoding, so this must end like the row above.
    QTest::newRow("hubdevices, encoded detour") << QByteArray("/webinterface/js/%2e%2e/tabs/hubdevices.html") << 403;
    QTest::newRow("missing page") << QByteArray("/webinterface/none.html") << 404;
    QTest::newRow("missing tab") << QByteArray("/webinterface/tabs/none.html") << 404;
    // The folder exists among the resources, but only files are served.
    QTest::newRow("a folder") << QByteArray("/webinterface/tabs") << 404;
    QTest::newRow("leaving the pages") << QByteArray("/webinterface/../crossdomain.xml") << 404;
    QTest::newRow("leaving, encoded") << QByteArray("/webinterface/%2e%2e/crossdomain.xml") << 404;
    // The handler matches the bare prefix and so takes this path too; it then looks for a page
    // named "x" and finds none.
    QTest::newRow("same letters, other name") << QByteArray("/webinterfacex") << 404;
}

void TestWebInterfaceHandler::pathsFromTheBox()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    setBox(true, false);
    QCOMPARE(site(true).get(path).status, status);
}

void TestWebInterfaceHandler::everyFileIsServedFilledIn()
{
    // In this state no code is asked for and init.html is open; the price is that index.html
    // redirects, which the loop allows for.
    setBox(false, false);
    const Site &site = this->site(false);
    QStringList files;
    // The resources can be listed because the handlers built in initTestCase() registered them.
    // ":/webinterface/js/script.js" is kept as "js/script.js".
    QDirIterator it(QStringLiteral(":/webinterface"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(QStringLiteral(":/webinterface/").size()));
    // The libraries from the npm registry are compiled in with the pages.
    for (const char *library :
         {"js/jquery.min.js", "js/bootstrap.min.js", "js/datatables.min.js", "css/bootstrap.min.css",
          "css/datatables.min.css", "fonts/glyphicons-halflings-regular.woff2"})
        QVERIFY2(files.contains(QLatin1String(library)), library);
    // Exact types for one file of each of these kinds; the other files only need to have a type at
    // all.
    const QMap<QString, QByteArray> types{{QStringLiteral("index.html"), "text/html"},
                                          {QStringLiteral("js/script.js"), "application/javascript"},
                                          {QStringLiteral("css/style.css"), "text/css"},
                                          {QStringLiteral("img/mark.svg"), "image/svg+xml"}};
    for (const QString &file : qAsConst(files)) {
        // This tab answers 403 to everybody, so its content cannot be fetched.
        if (file == QLatin1String("tabs/hubdevices.html"))
            continue;
        const RawHttpAnswer answer = site.get("/webinterface/" + file.toUtf8());
        QCOMPARE(answer.status, file == QLatin1String("index.html") ? 303 : 200);
        if (answer.status != 200)
            continue;
        // A placeholder left in a body means that the handler did not replace it in that file.
        for (const char *placeholder : {"$OS$", "$PLAYERVERSION$", "$PLAYERTYPE$"})
            QVERIFY2(!answer.body.contains(placeholder), qPrintable(file));
        QVERIFY2(!answer.headers.value("content-type").isEmpty(), qPrintable(file));
        if (types.contains(file))
            QCOMPARE(answer.headers.value("content-type"), types.value(file));
    }
    // The loop shows that the placeholders are gone; these lines check what was put in their
    // place.
    const QByteArray home = site.get("/webinterface/tabs/home.html").body;
    QVERIFY(home.contains("data-os=\"LINUX\""));
    QVERIFY(home.contains("Ardel Player 11.3.2"));
    QVERIFY(site.get("/webinterface/init.html").body.contains("<title>Orvanta Ardel Player InitBox</title>"));
}

void TestWebInterfaceHandler::tabsFromAnotherHost()
{
    // The first run is outside the namespace: it starts this one case again inside and takes over
    // the result, with the output shown on failure. The second run finds itself inside and goes on
    // to the real checks.
    if (!ov::test::inRemotePeerNamespace()) {
        if (!ov::test::canRunRemotePeer())
            QSKIP("a peer other than loopback needs a network namespace (root, unshare, ip)");
        const ov::test::ProcessResult result =
            ov::test::rerunInRemotePeerNamespace(QStringLiteral("tabsFromAnotherHost"));
        QVERIFY2(result.finished && result.exitCode == 0, (result.standardOutput + result.standardError).constData());
        return;
    }
    const QHostAddress remote = ov::test::remotePeerAddress();
    struct Row
    {
        const char *tab;
        int remote;
        int remoteDebug;
    };
    // Status for a remote peer at INFO and at DEBUG. Home is open at both levels, the three player
    // tabs open up with DEBUG, and hubdevices stays closed.
    const Row rows[] = {{"home", 200, 200},
                        {"details", 403, 200},
                        {"control", 403, 200},
                        {"channel", 403, 200},
                        {"hubdevices", 403, 403}};
    for (const bool debug : {false, true}) {
        setBox(true, false, debug ? QStringLiteral("DEBUG") : QStringLiteral("INFO"));
        // Built after setBox() and once per level, because the level is read in the constructor.
        // It listens on any address, since the shared sites are bound to loopback and a remote
        // peer could not reach them.
        Site site(QHostAddress::Any);
        QVERIFY(site.isListening());
        for (const Row &row : rows) {
            const QByteArray path = QByteArray("/webinterface/tabs/") + row.tab + ".html";
            QCOMPARE(site.get(path, QByteArray(), remote).status, debug ? row.remoteDebug : row.remote);
            // For loopback the log level makes no difference, so the table has no column for it.
            QCOMPARE(site.get(path, QByteArray(), QHostAddress::LocalHost).status,
                     row.tab == QByteArray("hubdevices") ? 403 : 200);
        }
    }
}

OV_TEST_MAIN(TestWebInterfaceHandler)
#include "tst_webinterfacehandler.moc"
