/*
 * Requests composer pages over loopback and checks which template comes back, how its placeholders
 * were filled and which requests are refused. pages() runs the rows of pages_data against one
 * listener shared by the whole class, and compares text that the answer must and must not contain.
 * The last test loads a page with markup in its player parameter in a real browser, where a text
 * comparison alone could not show whether script runs. The ports are set in the configuration
 * before the first request, because the handler reads them while it fills a page.
 */
#include "core/serverconfig.h"
#include "spots/composerhandler.h"
#include "testsupport/browsertest.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/testmain.h"

#include <QProcessEnvironment>
#include <QUrl>
#include <QtTest>

#include <memory>

using ov::test::RawHttpAnswer;

namespace {

// Written unescaped into an attribute, the quote and bracket would end the attribute and its tag,
// and the script element after them would run.
const QByteArray kInjection = QByteArrayLiteral("\"><script>alert(1)</script>");

// Encodes everything outside the unreserved characters, so a value cannot break up the query it is
// put into: '"' becomes %22, '<' becomes %3C and '$' becomes %24.
QByteArray percentEncoded(const QByteArray &value)
{
    return QUrl::toPercentEncoding(QString::fromUtf8(value));
}

} // namespace

// "/composer" behind a real dispatcher on loopback; the box's local port
// is 9191, its public one 8181.
class TestComposerHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();
    void markupRunsNoScriptInABrowser();

private:
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

void TestComposerHandler::initTestCase()
{
    // Both numbers are only looked for in the page text. The listener under test has a port of its
    // own, which the browser test asks it for.
    ServerConfig::instance()->setLocalValue(QStringLiteral("LOCAL_PORT"), 9191);
    ServerConfig::instance()->setLocalValue(QStringLiteral("PUBLIC_PORT"), 8181);
    m_listener = std::make_unique<ov::test::LoopbackListener>(new ComposerHandler);
    QVERIFY(m_listener->isListening());
}

void TestComposerHandler::cleanupTestCase()
{
    m_listener.reset();
}

void TestComposerHandler::pages_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    // For a status other than 200 this column is compared with the reason phrase and the title of
    // the error page.
    QTest::addColumn<QString>("page"); // "plain", "webengine", or the reason phrase
    QTest::addColumn<QByteArrayList>("contains");
    QTest::addColumn<QByteArrayList>("lacks");

    // One unbroken piece of the page that covers both ports and three defaults together. It is
    // spelled with &amp; because it is compared with the HTML source, not with the decoded
    // address.
    const QByteArray defaults("http://127.0.0.1:9191/media/x.swf?sourcefile=none&amp;usePreload=false&amp;siID=0"
                              "&amp;udcWsPath=http://127.0.0.1:8181/");
    const QByteArrayList none;
    // Not one of these may be left in a filled page; a new placeholder in a template belongs in
    // this list too.
    const QByteArrayList placeholders{"$PORT$", "$PLAYER$", "$BGCOLOR$", "$WIDTH$", "$HEIGHT$", "$USEPRELOAD$",
                                      "$SOURCEFILE$", "$SIID$", "$UDCWSPATH$"};
    QTest::newRow("only the player: the defaults")
        << QByteArray("/composer?player=media/x.swf") << 200 << "plain"
        << QByteArrayList{defaults, "background-color:#000000", "width=1920, height=1080"} << placeholders;
    QTest::newRow("slash") << QByteArray("/composer/?player=media/x.swf") << 200 << "plain"
                           << QByteArrayList{defaults} << none;
    QTest::newRow("index.html") << QByteArray("/composer/index.html?player=media/x.swf") << 200 << "plain"
                                << QByteArrayList{defaults} << none;
    QTest::newRow("index.htm/") << QByteArray("/composer/index.htm/?player=media/x.swf") << 200 << "plain"
                                << QByteArrayList{defaults} << none;
    // The colour must come back in the letter case it was sent in, and no default may replace a
    // valid value.
    QTest::newRow("every parameter")
        << QByteArray("/composer?player=media/y.swf&bgcolor=A0b1C2&width=800&height=600&usePreload=true"
                      "&sourcefile=udc/src.xml&siid=42")
        << 200 << "plain"
        << QByteArrayList{"background-color:#A0b1C2", "width=800, height=600",
                          "http://127.0.0.1:9191/media/y.swf?sourcefile=udc/src.xml&amp;usePreload=true&amp;siID=42"}
        << none;
    QTest::newRow("web engine") << QByteArray("/composer?player=media/x.swf&composertype=composer_webengine") << 200
                                << "webengine" << QByteArrayList{defaults} << placeholders;
    // This row and the next spell the same page with the suffix and with the resource prefix; both
    // must lead to the web engine's template.
    QTest::newRow("web engine, .html") << QByteArray("/composer?player=p&composertype=composer_webengine.html") << 200
                                       << "webengine" << none << none;
    QTest::newRow("web engine, :/") << QByteArray("/composer?player=p&composertype=:/composer_webengine") << 200
                                    << "webengine" << none << none;
    QTest::newRow("plain page by name") << QByteArray("/composer?player=p&composertype=composer") << 200 << "plain"
                                        << none << none;
    // Becomes ":/webinterface/index.html", which is neither composer page.
    QTest::newRow("another resource") << QByteArray("/composer?player=p&composertype=webinterface/index") << 500
                                      << "Internal Server error" << none << none;
    // The prefix is already there but the suffix is not, so the name becomes
    // ":/crossdomain.xml.html" and is refused.
    QTest::newRow("a policy file") << QByteArray("/composer?player=p&composertype=:/crossdomain.xml") << 500
                                   << "Internal Server error" << none << none;
    // The player is missing as well; 500 instead of 400 shows that the page name is judged first.
    QTest::newRow("other page before the player check") << QByteArray("/composer?composertype=nothing") << 500
                                                        << "Internal Server error" << none << none;
    QTest::newRow("other path") << QByteArray("/composer/x?player=p") << 501 << "Not implemented" << none << none;
    QTest::newRow("index in capitals") << QByteArray("/composer/INDEX.HTML?player=p") << 501 << "Not implemented"
                                       << none << none;
    QTest::newRow("no player") << QByteArray("/composer") << 400 << "Bad request" << none << none;
    // An empty player counts as none, whatever valid parameters come with it.
    QTest::newRow("empty player") << QByteArray("/composer?player=&bgcolor=ffffff") << 400 << "Bad request" << none
                                  << none;
    // The leading slash in the expected text is the one after the port, where the page puts the
    // player's path.
    QTest::newRow("markup as the player")
        << QByteArray("/composer?player=" + percentEncoded(kInjection)) << 200 << "plain"
        << QByteArrayList{"/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;?sourcefile="}
        << QByteArrayList{"<script>alert"};
    // Single quotes must be escaped like double ones, or this value could end an attribute written
    // in single quotes and add another.
    QTest::newRow("markup as the source file")
        << QByteArray("/composer?player=p&sourcefile=" + percentEncoded("x' onload='alert(2)")) << 200 << "plain"
        << QByteArrayList{"sourcefile=x&#39; onload=&#39;alert(2)&amp;"} << QByteArrayList{"x' onload"};
    // Five values miss their form, each in its own way: a word for the colour, "100%" once
    // decoded, a sign on the height, "yes" for a flag, and "1 or 1" as the id. The page is still
    // served, with the default for each.
    QTest::newRow("typed values out of form: defaults")
        << QByteArray("/composer?player=p&bgcolor=red;x&width=100%25&height=-5&usePreload=yes&siid=1%20or%201")
        << 200 << "plain"
        << QByteArrayList{"background-color:#000000", "width=1920, height=1080", "usePreload=false&amp;siID=0&amp;"}
        << QByteArrayList{"red;x", "yes"};
    // Six valid digits and one more: the pattern has to cover the whole value, as a search within
    // it would accept the first six.
    QTest::newRow("colour with a seventh character")
        << QByteArray("/composer?player=p&bgcolor=ffffff0") << 200 << "plain"
        << QByteArrayList{"background-color:#000000"} << none;
    // Were the '$' left as it is, the later replacement of $SIID$ would also hit the inserted
    // player and give "/5?".
    QTest::newRow("a placeholder in a value stays text")
        << QByteArray("/composer?player=" + percentEncoded("$SIID$") + "&siid=5") << 200 << "plain"
        << QByteArrayList{"/&#36;SIID&#36;?"} << QByteArrayList{"/5?"};
}

void TestComposerHandler::pages()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, page);
    QFETCH(QByteArrayList, contains);
    QFETCH(QByteArrayList, lacks);
    const RawHttpAnswer answer = m_listener->request("GET", target);
    QCOMPARE(answer.status, status);
    // Holds for the error answers too, so it is checked before the two kinds part.
    QCOMPARE(answer.headers.value("content-type"), QByteArray("text/html"));
    // Rows with an error leave the two text lists empty, so the reason and the title are all there
    // is to compare.
    if (status != 200) {
        QCOMPARE(answer.reason, page.toUtf8());
        QVERIFY(answer.body.contains("<title>" + QByteArray::number(status) + ' ' + page.toUtf8() + "</title>"));
        return;
    }
    // Each template is known by a piece of script that the other lacks. Comparing both results
    // with the expected page also fails an answer that holds both pieces or neither.
    QCOMPARE(answer.body.contains("app.sendMessage(channel, args)"), page == QLatin1String("plain"));
    QCOMPARE(answer.body.contains("callSpotBaseFunction(name"), page == QLatin1String("webengine"));
    for (const QByteArray &text : contains)
        QVERIFY2(answer.body.contains(text), text.constData());
    for (const QByteArray &text : lacks)
        QVERIFY2(!answer.body.contains(text), text.constData());
}

// The page with markup as its player parameter, loaded in chromium (node's
// test runner drives it; its report is printed when it fails).
void TestComposerHandler::markupRunsNoScriptInABrowser()
{
    // Extends the inherited environment instead of starting empty, so that the runner keeps
    // settings such as PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The encoded text has to be the last argument: it contains sequences such as %22 and %3C, and
    // a further arg() call would take %22 for a place marker.
    environment.insert(QStringLiteral("OV_COMPOSER_URL"),
                       QStringLiteral("http://127.0.0.1:%1/composer?player=%2")
                           .arg(m_listener->port())
                           .arg(QString::fromLatin1(percentEncoded(kInjection))));
    // The same value without the encoding, as the page's script-side test would have to compare it
    // after decoding.
    environment.insert(QStringLiteral("OV_PLAYER"), QString::fromUtf8(kInjection));
    QByteArray report;
    // The test script and the module folder come in as string macros, which have to be defined
    // when this source is compiled.
    QVERIFY2(ov::test::runBrowserTest(QStringLiteral(OV_BROWSER_TEST), QStringLiteral(OV_NODE_MODULES), environment,
                                      &report),
             report.constData());
}

// As the test class is defined in this source file, its moc output is included after it.
OV_TEST_MAIN(TestComposerHandler)
#include "tst_composerhandler.moc"
