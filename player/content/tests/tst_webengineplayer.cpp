/*
 * Loads pages from loopback HTTP servers into the WebEnginePlayer item and checks what its fake
 * controller is told and which title the view ends up with. initTestCase fixes the settings and
 * fills two servers that most tests share; the authentication and certificate tests start servers
 * of their own. Tests usually call show(), which builds an item, makes it visible and sets the
 * URL, and then poll, since loading is asynchronous. The lambda handed to the main macro runs
 * before the application object exists, because QtWebEngine has to be set up by then.
 */
#include "content/webenginebackend.h"
#include "fakesplit.h"
#include "fakewebcontroller.h"
#include "loopbackhttpserver.h"
#include "playeritemharness.h"
#include "testconfig.h"
#include "xvfbtestmain.h"

#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

using Reply = LoopbackHttpServer::Reply;

// A page that reports whether it got the channel in its title, uses the spot
// library of the given version and, once it has the channel, sends "Select"
// and 300 ms later "InitComplete".
QByteArray spotPage(const QByteArray &version)
{
    // With an empty version the page has no library at all, so there is no getVersion to ask; the
    // plain pages are made this way.
    QByteArray library;
    if (!version.isEmpty())
        library = "var ZEZezeDidu = { getVersion: function() { return '" + version + "'; } };";
    // The probe starts 500 ms after the load event. If CallFromJavaScript is there, it reports the
    // channel and sends both calls; if there is no qt object either, it reports that none was
    // given. With qt present but the function still missing, the channel is being set up, so it
    // tries again every 20 ms.
    return "<html><head><title>page</title><script>" + library +
           "function probe() {"
           "  if (window.external && window.external.CallFromJavaScript) {"
           "    document.title = 'channel';"
           "    window.external.CallFromJavaScript('Select', 'before');"
           "    setTimeout(function() { window.external.CallFromJavaScript('InitComplete', ''); }, 300);"
           "  } else if (typeof qt === 'undefined') {"
           // The channel script's text alone (its QWebChannel) is as much
           // a leak to a page that may not have the channel as the channel.
           "    document.title = typeof QWebChannel === 'undefined' ? 'nochannel' : 'channel script without channel';"
           "  } else { setTimeout(probe, 20); }"
           "}"
           "window.addEventListener('load', function() { setTimeout(probe, 500); });"
           "</script></head><body>spot</body></html>";
}

} // namespace

class tst_WebEnginePlayer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopbackHttpServer> m_local;
    std::unique_ptr<LoopbackHttpServer> m_remote;

    // The harness is given pointers to the controller and the split, so it is declared last:
    // members are destroyed in reverse order, and the item goes while both still exist.
    struct Shown {
        FakeWebController controller{400, 300};
        FakeSplit split;
        std::unique_ptr<PlayerItemHarness> harness;
        // Both accessors need a harness that has been created. title() reads the property anew on
        // each call, so the QTRY macros can poll it.
        QObject *view() const { return harness->contentItem(); }
        QString title() const { return view()->property("title").toString(); }
    };

    std::unique_ptr<Shown> show(const QString &url)
    {
        auto shown = std::make_unique<Shown>();
        shown->harness = std::make_unique<PlayerItemHarness>(QStringLiteral("WebEnginePlayer"), &shown->controller,
                                                             &shown->split);
        // A harness that failed to load only gives a warning here; a test that wants a clear
        // failure checks isReady() itself.
        if (!shown->harness->isReady())
            qWarning("%s", qPrintable(shown->harness->errorString()));
        emit shown->controller.visibleChanged(true);
        shown->controller.setContentUrl(url);
        return shown;
    }

private slots:
    void initTestCase()
    {
        // Set before any item is created, so the tests start from the same values. Only
        // WEBENGINE_WHITELIST is changed later, by selfSignedCertificate.
        setPlayerSetting(QStringLiteral("EXPOSE_WEBSITE_INTERFACES"), false);
        setPlayerSetting(QStringLiteral("USE_VIRTUAL_KEYBOARD"), false);
        setPlayerSetting(QStringLiteral("ENABLE_VIRTUAL_KEYBOARD_WEB_JAVASCRIPT"), true);
        setPlayerSetting(QStringLiteral("ENABLE_MULTITOUCH"), false);
        setPlayerSetting(QStringLiteral("ENABLE_WEB_SCROLLBARS"), true);
        setPlayerSetting(QStringLiteral("WEBENGINE_WHITELIST"), QString());
        setPlayerSetting(QStringLiteral("LOGLEVEL"), QStringLiteral("INFO"));
        m_local = std::make_unique<LoopbackHttpServer>(QHostAddress(QStringLiteral("127.0.0.1")));
        m_remote = std::make_unique<LoopbackHttpServer>(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(m_local->isListening());
        QVERIFY(m_remote->isListening());
        m_local->setReply("/v2.html", Reply{200, {}, spotPage("2.0.0.2")});
        m_local->setReply("/v15.html", Reply{200, {}, spotPage("1.5")});
        m_local->setReply("/plain.html", Reply{200, {}, spotPage(QByteArray())});
        m_remote->setReply("/plain.html", Reply{200, {}, spotPage(QByteArray())});
        m_local->setReply("/missing.html", Reply{404, {}, QByteArray("<html><body>gone</body></html>")});
        // The Location header carries the remote server's full URL, so m_remote must already be
        // listening when this reply is put together. Header lines in a Reply bring their own line
        // ending.
        m_local->setReply("/redirect.html",
                          Reply{302, "Location: " + m_remote->url("/plain.html").toUtf8() + "\r\n", QByteArray()});
    }

    void handshakeByVersion_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("order"); // of the controller's calls
        QTest::newRow("version-2-waits-for-init-complete")
            << QStringLiteral("/v2.html")
            << QStringList{QStringLiteral("extIntSelect before"), QStringLiteral("loadFinished true")};
        QTest::newRow("version-1.5-ready-after-load")
            << QStringLiteral("/v15.html")
            << QStringList{QStringLiteral("loadFinished true"), QStringLiteral("extIntSelect before")};
    }

    void handshakeByVersion()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, order);
        auto shown = show(m_local->url(path.toUtf8()));
        QVERIFY(shown->harness->isReady());
        QTRY_VERIFY_WITH_TIMEOUT(shown->controller.calls.contains(QStringLiteral("loadFinished true"))
                                     && shown->controller.calls.contains(QStringLiteral("extIntSelect before")),
                                 20000);
        // Keeps the first occurrence of each expected call, in the order they were made. Calls of
        // "loadFinished true", "extIntSelect before", "loadFinished true" give just the first two,
        // so repeats and unrelated calls don't disturb the comparison.
        QStringList relevant;
        for (const QString &call : qAsConst(shown->controller.calls)) {
            if (order.contains(call) && !relevant.contains(call))
                relevant << call;
        }
        QCOMPARE(relevant, order);
    }

    void errorCodeFailsTheSpot()
    {
        // Announced before the page is shown, as the warning may come at any time after that. Qt
        // Test also fails the test if the message never arrives.
        QTest::ignoreMessage(QtWarningMsg, "Skipping web spot due to error code 404");
        auto shown = show(m_local->url("/missing.html"));
        QTRY_VERIFY_WITH_TIMEOUT(shown->controller.calls.contains(QStringLiteral("loadFinished false")), 20000);
        // The 404 reply has a body that can be displayed, so success must be ruled out as well as
        // failure seen.
        QVERIFY(!shown->controller.calls.contains(QStringLiteral("loadFinished true")));
    }

    void channelOnlyForLocalPages_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("local-page") << false << QStringLiteral("/plain.html") << QStringLiteral("channel");
        QTest::newRow("remote-page") << true << QStringLiteral("/plain.html") << QStringLiteral("nochannel");
        // Only the redirect's target is remote, so this row checks that the decision follows the
        // page finally loaded, not the URL that was set.
        QTest::newRow("redirect-to-remote") << false << QStringLiteral("/redirect.html") << QStringLiteral("nochannel");
    }

    void channelOnlyForLocalPages()
    {
        QFETCH(bool, remote);
        QFETCH(QString, path);
        QFETCH(QString, title);
        auto shown = show((remote ? m_remote : m_local)->url(path.toUtf8()));
        // The three titles the probe can set all end in "channel", while the initial "page" does
        // not. The wait therefore ends on any outcome, and the comparison below shows at once
        // which one it was.
        QTRY_VERIFY_WITH_TIMEOUT(shown->title().endsWith(QStringLiteral("channel")), 20000);
        QCOMPARE(shown->title(), title);
        // Ready either way: a page without the channel counts as inspected.
        QTRY_VERIFY_WITH_TIMEOUT(shown->controller.calls.contains(QStringLiteral("loadFinished true")), 20000);
    }

    void titleNamesThePlayer()
    {
        // "My Page" is expected to gain a prefix with the split and player, while a title that
        // already begins with "ovPlayer" must stay as it is.
        m_local->setReply("/titled.html", Reply{200, {}, QByteArray("<html><head><title>My Page</title></head></html>")});
        m_local->setReply("/named.html",
                          Reply{200, {}, QByteArray("<html><head><title>ovPlayer own</title></head></html>")});
        auto titled = show(m_local->url("/titled.html"));
        auto named = show(m_local->url("/named.html"));
        QTRY_COMPARE_WITH_TIMEOUT(titled->title(), QStringLiteral("ovPlayer: Split 1 - Player #3 - My Page"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(named->title(), QStringLiteral("ovPlayer own"), 20000);
    }

    void basicAuthentication()
    {
        // These servers belong to this test alone, so the requests counted below are its own. They
        // are declared before the items and so outlive them.
        LoopbackHttpServer local(QHostAddress(QStringLiteral("127.0.0.1")));
        LoopbackHttpServer other(QHostAddress(QStringLiteral("127.0.0.2")));
        const Reply challenge{401, "WWW-Authenticate: Basic realm=\"spot\"\r\n", QByteArray("no")};
        local.setReply("/secret.html", challenge);
        other.setReply("/secret.html", challenge);
        local.setReply("/framed.html",
                       Reply{200, {}, "<html><body><iframe src=\"" + other.url("/secret.html").toUtf8()
                                          + "\"></iframe></body></html>"});

        // Wrong credentials keep the peer asking: six answers, then no more.
        {
            // Built by hand instead of with show(), because the credentials have to be in the
            // controller before the harness is created.
            auto shown = std::make_unique<Shown>();
            shown->controller.credentials = {{QStringLiteral("username"), QStringLiteral("spot")},
                                             {QStringLiteral("password"), QStringLiteral("wrong")}};
            shown->harness = std::make_unique<PlayerItemHarness>(QStringLiteral("WebEnginePlayer"),
                                                                 &shown->controller, &shown->split);
            QVERIFY(shown->harness->isReady());
            shown->controller.setContentUrl(local.url("/secret.html"));
            // Seven requests are the first one, sent without credentials, and six answers to the
            // challenge. The extra 500 ms gives a seventh answer time to arrive, which would raise
            // the count below above 6.
            QTRY_VERIFY_WITH_TIMEOUT(local.requestsFor("/secret.html").size() >= 7, 20000);
            QTest::qWait(500);
            int withCredentials = 0;
            for (const QByteArray &head : local.requestsFor("/secret.html"))
                withCredentials += head.contains("Authorization: Basic") ? 1 : 0;
            QCOMPARE(withCredentials, 6);
        }
        // A frame of another host gets none.
        {
            auto shown = std::make_unique<Shown>();
            shown->controller.credentials = {{QStringLiteral("username"), QStringLiteral("spot")},
                                             {QStringLiteral("password"), QStringLiteral("secret")}};
            shown->harness = std::make_unique<PlayerItemHarness>(QStringLiteral("WebEnginePlayer"),
                                                                 &shown->controller, &shown->split);
            shown->controller.setContentUrl(local.url("/framed.html"));
            // The frame's first request carries no credentials in any case; the wait after it
            // leaves time for a second one that would.
            QTRY_VERIFY_WITH_TIMEOUT(!other.requestsFor("/secret.html").isEmpty(), 20000);
            QTest::qWait(500);
            for (const QByteArray &head : other.requestsFor("/secret.html"))
                QVERIFY2(!head.contains("Authorization"), head.constData());
        }
    }

    void selfSignedCertificate_data()
    {
        QTest::addColumn<QString>("whitelist");
        QTest::addColumn<bool>("loads");
        QTest::newRow("rejected") << QString() << false;
        QTest::newRow("match-later-in-url-rejected") << QStringLiteral("127\\.0\\.0\\.1") << false;
        QTest::newRow("whitelisted") << QStringLiteral("https://127\\.0\\.0\\.1") << true;
    }

    void selfSignedCertificate()
    {
        QFETCH(QString, whitelist);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        QProcess openssl;
        // Needs the openssl tool on the path. -nodes writes the key without a passphrase, so that
        // QSslKey can read it below without one.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                       QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile certificateFile(dir.filePath(QStringLiteral("cert.pem")));
        QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
        QVERIFY(certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        LoopbackHttpServer tls(QHostAddress(QStringLiteral("127.0.0.1")));
        tls.setTls(QSslCertificate(certificateFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa));
        tls.setReply("/tls.html", Reply{200, {}, spotPage("1.5")});

        setPlayerSetting(QStringLiteral("WEBENGINE_WHITELIST"), whitelist);
        const QString url = tls.url("/tls.html");
        // Announced only for the rejecting rows: an expected message that doesn't appear would
        // fail the row that loads.
        if (!loads)
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Rejecting erroneous certificate for url: ") + url));
        auto shown = show(url);
        QTRY_VERIFY_WITH_TIMEOUT(!shown->controller.callsStartingWith(QStringLiteral("loadFinished")).isEmpty(), 20000);
        // Reset before the comparison, because a failing QCOMPARE leaves the function at once.
        setPlayerSetting(QStringLiteral("WEBENGINE_WHITELIST"), QString());
        QCOMPARE(shown->controller.callsStartingWith(QStringLiteral("loadFinished")).first(),
                 loads ? QStringLiteral("loadFinished true") : QStringLiteral("loadFinished false"));
    }
};

OV_TEST_XVFB_MAIN_WITH(tst_WebEnginePlayer, [] {
    // Chromium refuses to run as root with its sandbox on, so root gets the flag and other users
    // an empty value. Flags already set in the environment are kept.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox" : "");
    WebEngineBackend().prepareApplication();
})
#include "tst_webengineplayer.moc"
