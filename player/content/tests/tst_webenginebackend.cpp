/*
 * Tests how the web engine backend turns settings into Chromium flags, environment variables and a
 * profile, and how cookies pass from the spot cookie jar into the engine's store. The flag tests
 * compare exact strings, while the environment tests run configureEnvironment() and read the
 * variables back. The last two tests set up real profiles, one of them with a page loaded so that
 * the store opens. Settings, environment and cookie jar belong to the whole process, so tests put
 * changed variables and settings back before their first check can end them.
 */
#include "base/paths.h"
#include "content/spotcookiejar.h"
#include "content/webenginebackend.h"
#include "testconfig.h"
#include "xvfbtestmain.h"

#include <QNetworkCookie>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>
#include <QtTest>
#include <QtWebEngine/QQuickWebEngineProfile>
#include <QtWebEngine/qtwebengineglobal.h>
#include <QtWebEngineCore/QWebEngineCookieStore>

#include <unistd.h>

namespace {

// A null value removes the variable, while an empty one sets it to nothing. The two differ for the
// backend, as presetFlagsStay() shows, so they must not be merged here.
void setEnvironment(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

QByteArray environment(const char *name)
{
    // The counterpart of setEnvironment(): null stands for unset, so a saved value can be put back
    // exactly, including the case that there was none.
    return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
}

} // namespace

// Tests share the process environment, so each one saves what it changes; the baseline for the
// settings comes from initTestCase().
class tst_WebEngineBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // These values are a baseline that the expected strings rely on: with accelerated video
        // and web security on, the defaults contain both video flags and no
        // --disable-web-security. Tests that change a setting return to it.
        setPlayerSetting(QStringLiteral("USE_WEBENGINE_DEBUG"), false);
        setPlayerSetting(QStringLiteral("WEBENGINE_DEBUG_ADDRESS"), QStringLiteral("127.0.0.1"));
        setPlayerSetting(QStringLiteral("VIDEO_HWACCEL_CEF"), true);
        setPlayerSetting(QStringLiteral("ENABLE_WEBSECURITY"), true);
        setPlayerSetting(QStringLiteral("ENABLE_WEB_CACHING"), false);
    }

    // The strings are compared exactly, so order and spacing count: every flag is followed by a
    // space, the last one too. --no-sandbox comes before --disable-pinch, and the video or
    // security flags come after it.
    void flags_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("acceleratedVideo");
        QTest::addColumn<bool>("webSecurity");
        QTest::addColumn<QString>("flashVersion");
        QTest::addColumn<QByteArray>("flags");

        QTest::newRow("defaults-as-root")
            << true << true << true << QString()
            << QByteArray("--no-sandbox --disable-pinch --enable-accelerated-mjpeg-decode --enable-accelerated-video ");
        QTest::newRow("defaults-not-root")
            << false << true << true << QString()
            << QByteArray("--disable-pinch --enable-accelerated-mjpeg-decode --enable-accelerated-video ");
        QTest::newRow("no-security-no-acceleration-as-root")
            << true << false << false << QString() << QByteArray("--no-sandbox --disable-pinch --disable-web-security ");
        QTest::newRow("no-security-no-acceleration-not-root")
            << false << false << false << QString() << QByteArray("--disable-pinch --disable-web-security ");
        // Only a version is given, and its flag still appears, at the front.
        QTest::newRow("flash-version-without-path")
            << false << false << true << QStringLiteral("32.0.0.465")
            << QByteArray("--ppapi-flash-version=32.0.0.465 --disable-pinch ");
    }

    void flags()
    {
        QFETCH(bool, root);
        QFETCH(bool, acceleratedVideo);
        QFETCH(bool, webSecurity);
        QFETCH(QString, flashVersion);
        QFETCH(QByteArray, flags);
        // Being root is passed in as an option instead of being asked from the system, so the rows
        // for root and for other users can both run under any account.
        WebEngineBackend::FlagOptions options;
        options.runningAsRoot = root;
        options.acceleratedVideo = acceleratedVideo;
        options.webSecurity = webSecurity;
        options.flashVersion = flashVersion;
        QCOMPARE(WebEngineBackend::chromiumFlags(options), flags);
    }

    void presetFlagsStay_data()
    {
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<QByteArray>("expected");
        // Unlike flags(), this goes through configureEnvironment(), which looks at the real user,
        // so the expected text has to depend on it as well.
        const QByteArray sandbox = ::geteuid() == 0 ? QByteArray("--no-sandbox ") : QByteArray();
        QTest::newRow("unset") << QByteArray()
                               << sandbox + "--disable-pinch --enable-accelerated-mjpeg-decode --enable-accelerated-video ";
        // A variable that is set but empty counts as a choice and stays empty; only an unset one
        // receives the defaults.
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("own-flags") << QByteArray("--single-process") << QByteArray("--single-process");
    }

    void presetFlagsStay()
    {
        QFETCH(QByteArray, preset);
        QFETCH(QByteArray, expected);
        const QByteArray saved = environment("QTWEBENGINE_CHROMIUM_FLAGS");
        setEnvironment("QTWEBENGINE_CHROMIUM_FLAGS", preset);
        WebEngineBackend backend;
        backend.configureEnvironment();
        const QByteArray result = environment("QTWEBENGINE_CHROMIUM_FLAGS");
        // The old value is restored before the checks, because a failing check leaves the function
        // at once.
        setEnvironment("QTWEBENGINE_CHROMIUM_FLAGS", saved);
        // An empty and a null byte array compare equal, so QCOMPARE alone would accept a variable
        // that was removed in the row "empty".
        QVERIFY(!result.isNull());
        QCOMPARE(result, expected);
    }

    void remoteDebugging_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("warns");
        // With debugging off, the variable is not touched, so the value that the test put there
        // beforehand must still be found.
        QTest::newRow("off-leaves-variable") << false << QStringLiteral("127.0.0.1") << 1 << QByteArray("before") << false;
        QTest::newRow("first-screen") << true << QStringLiteral("127.0.0.1") << 1 << QByteArray("127.0.0.1:23654") << false;
        QTest::newRow("second-screen") << true << QString() << 2 << QByteArray("127.0.0.1:23655") << false;
        QTest::newRow("all-interfaces-warns") << true << QStringLiteral("0.0.0.0") << 2 << QByteArray("0.0.0.0:23655")
                                              << true;
    }

    void remoteDebugging()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, address);
        QFETCH(int, screen);
        QFETCH(QByteArray, variable);
        QFETCH(bool, warns);
        const QByteArray savedFlags = environment("QTWEBENGINE_CHROMIUM_FLAGS");
        // Flags that are already set, even to nothing, are left as they are, so this keeps them
        // out of the test.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "");
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "before");
        setPlayerSetting(QStringLiteral("USE_WEBENGINE_DEBUG"), enabled);
        setPlayerSetting(QStringLiteral("WEBENGINE_DEBUG_ADDRESS"), address);
        // Must be installed before the backend runs. It also makes the warning compulsory: Qt Test
        // fails the row if the announced message does not come.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 "Remote debugging listens on '0.0.0.0', which is not a loopback address");
        WebEngineBackend backend;
        // The number goes into the port, so it is set before the environment is configured.
        backend.setScreenNumber(screen);
        backend.configureEnvironment();
        const QByteArray result = environment("QTWEBENGINE_REMOTE_DEBUGGING");
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
        setEnvironment("QTWEBENGINE_CHROMIUM_FLAGS", savedFlags);
        setPlayerSetting(QStringLiteral("USE_WEBENGINE_DEBUG"), false);
        QCOMPARE(result, variable);
    }

    // One real profile: its storage and cache, and the jar's changes arriving
    // in the engine's cookie store while the engine's own cookies stay there.
    void profileAndCookies()
    {
        // The earlier tests put this variable back, also to unset, so a value found here was not
        // left by them. Root needs --no-sandbox for Chromium to start at all.
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox" : "");
        // Declared before the backend and the QML engine, so it is destroyed after them; the view
        // in the window uses it until then.
        QQuickWebEngineProfile profile;
        // An off-the-record profile keeps nothing on disk, and the storage path and cookies are
        // tested here.
        profile.setOffTheRecord(false);
        WebEngineBackend backend;
        backend.setupProfile(&profile);
        QWebEngineCookieStore *store = profile.cookieStore();
        // The spies are connected before the first cookie is inserted, so no signal can be missed.
        QSignalSpy added(store, &QWebEngineCookieStore::cookieAdded);
        QSignalSpy removed(store, &QWebEngineCookieStore::cookieRemoved);
        // Without an expiry date this is a session cookie.
        const auto spotCookie = [](const QByteArray &name, const QByteArray &value) {
            QNetworkCookie cookie(name, value);
            cookie.setDomain(QStringLiteral("spot.example"));
            cookie.setPath(QStringLiteral("/"));
            return cookie;
        };
        // Searches all recorded signals by cookie name, for the places where others may have been
        // reported as well.
        const auto named = [](const QSignalSpy &spy, const QByteArray &name) {
            for (const QList<QVariant> &arguments : spy)
                if (arguments.at(0).value<QNetworkCookie>().name() == name)
                    return true;
            return false;
        };
        // A session cookie copied while the engine still sets the profile up
        // (a spot's login at start) stays in the store.
        const QNetworkCookie early = spotCookie("early", "at-start");
        QVERIFY(SpotCookieJar::instance()->insertCookie(early));
        // The engine opens a profile's cookie store with its first page.
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("testProfile"), &profile);
        engine.loadData(QByteArrayLiteral("import QtQuick 2.0; import QtQuick.Window 2.0; import QtWebEngine 1.10\n"
                                          "Window { visible: true; width: 200; height: 100\n"
                                          "WebEngineView { objectName: \"view\"; anchors.fill: parent; profile: testProfile;"
                                          " url: \"about:blank\" } }"));
        // Errors in the QML text show up here as a missing root object.
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject *view = engine.rootObjects().first()->findChild<QObject *>(QStringLiteral("view"));
        QVERIFY(view);
        // Both waits are needed, as in the time before loading starts the view does not report
        // that it is loading.
        QTRY_COMPARE_WITH_TIMEOUT(view->property("loadProgress").toInt(), 100, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool(), 20000);
        const QString storage = QString::fromStdString(paths::getCacheSubDir("ovPlayer"));
        QCOMPARE(profile.storageName(), QStringLiteral("WebEngineShared"));
        // Both paths are cleaned, so that a trailing slash on one side makes no difference.
        QCOMPARE(QDir::cleanPath(profile.persistentStoragePath()), QDir::cleanPath(storage));
        QCOMPARE(profile.httpCacheType(), QQuickWebEngineProfile::NoCache);

        QTRY_VERIFY_WITH_TIMEOUT(named(added, "early"), 20000);
        // Emptied so that the next entry to be taken is the one for "login".
        added.clear();

        QNetworkCookie cookie = spotCookie("login", "first");
        QVERIFY(SpotCookieJar::instance()->insertCookie(cookie));
        QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 20000);
        QNetworkCookie arrived = added.takeFirst().at(0).value<QNetworkCookie>();
        QCOMPARE(arrived.name(), QByteArrayLiteral("login"));
        QCOMPARE(arrived.value(), QByteArrayLiteral("first"));
        QCOMPARE(arrived.domain(), QStringLiteral(".spot.example")); // a domain cookie

        // An update reaches the store as a removal and the new value.
        cookie.setValue(QByteArrayLiteral("second"));
        QVERIFY(SpotCookieJar::instance()->updateCookie(cookie));
        // The entry for the first value was taken out above, so anything in the list now comes
        // from the update.
        QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 20000);
        QCOMPARE(added.takeFirst().at(0).value<QNetworkCookie>().value(), QByteArrayLiteral("second"));

        QVERIFY(SpotCookieJar::instance()->deleteCookie(cookie));
        QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), 20000);

        // What the engine sets itself is not copied back into the jar.
        QNetworkCookie own(QByteArrayLiteral("page"), QByteArrayLiteral("x"));
        own.setDomain(QStringLiteral("page.example"));
        own.setPath(QStringLiteral("/"));
        // Set in the store directly, past the jar, to stand for a cookie that a page has set.
        store->setCookie(own, QUrl(QStringLiteral("https://page.example/")));
        QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 20000);
        // Asked only after the store has reported the cookie; before that, an empty jar would
        // prove nothing.
        QVERIFY(SpotCookieJar::instance()->cookiesForUrl(QUrl(QStringLiteral("https://page.example/"))).isEmpty());

        // Only a cookie the store still holds is reported removed.
        removed.clear();
        // The removal signal thus shows that "early" had stayed in the store through the loading
        // of the page and all the changes since. It is looked for by name, as other removals may
        // still arrive.
        QVERIFY(SpotCookieJar::instance()->deleteCookie(early));
        QTRY_VERIFY_WITH_TIMEOUT(named(removed, "early"), 20000);
    }

    void cachingSetting()
    {
        setPlayerSetting(QStringLiteral("ENABLE_WEB_CACHING"), true);
        QQuickWebEngineProfile profile;
        profile.setOffTheRecord(false);
        WebEngineBackend backend;
        backend.setupProfile(&profile);
        // Set back before the checks, which may end the function. The profile must keep its disk
        // cache all the same, so the setting has to take effect within setupProfile().
        setPlayerSetting(QStringLiteral("ENABLE_WEB_CACHING"), false);
        QCOMPARE(profile.httpCacheType(), QQuickWebEngineProfile::DiskHttpCache);
        QCOMPARE(QDir::cleanPath(profile.cachePath()),
                 QDir::cleanPath(QString::fromStdString(paths::getCacheSubDir("ovPlayer"))));
    }
};

OV_TEST_XVFB_MAIN_WITH(tst_WebEngineBackend, [] {
    // No Chromium flags are set in this function; profileAndCookies() adds what root needs before
    // it creates its profile.
    WebEngineBackend().prepareApplication();
})
#include "tst_webenginebackend.moc"
