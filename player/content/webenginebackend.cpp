/*
 * Brings up the web engine from the player's settings: environment first, then the engine, then
 * the default profile. prepareApplication() may start the engine early, and m_engineInitialized
 * keeps initialize() from starting it twice. Once the profile is set up, signals of the spot
 * cookie jar drive the engine's cookie store, while the store's own signals only reach the log.
 */
#include "content/webenginebackend.h"

#include "base/paths.h"
#include "content/contentlogging.h"
#include "content/pepperflashhelper.h"
#include "content/spotcookiejar.h"
#include "settings/config.h"
#include "settings/playerports.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QUrl>
#include <QtWebEngine/QQuickWebEngineProfile>
#include <QtWebEngine/qtwebengineglobal.h>
#include <QtWebEngineCore/QWebEngineCookieStore>

#include <unistd.h>

namespace {

// Domain and name are enough to follow a cookie in the log; the value is left out because it may
// be a login.
QString cookieText(const QNetworkCookie &cookie)
{
    return cookie.domain() + QLatin1Char(' ') + QString::fromUtf8(cookie.name());
}

} // namespace

WebEngineBackend::WebEngineBackend(QObject *parent)
    : BrowserBackend(parent)
{
}

WebEngineBackend::~WebEngineBackend() = default;

void WebEngineBackend::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngine::initialize();
    m_engineInitialized = true;
}

bool WebEngineBackend::initialize()
{
    // Comes before the engine and the profile are touched, because variables set after the browser
    // process has started have no effect on it.
    configureEnvironment();
    if (!Config::instance()->getBool(QStringLiteral("ENABLE_WEBSECURITY")))
        qCWarning(lcWebEngineBackend, "Web security is off: framed pages of any origin can reach the web channel, "
                                      "so web spots may not write files, send e-mail or start programs");
    if (!m_engineInitialized) {
        QtWebEngine::initialize();
        m_engineInitialized = true;
    }
    if (QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile())
        setupProfile(profile);
    m_initialized = true;
    return true;
}

QString WebEngineBackend::name()
{
    return QStringLiteral("WebEngine");
}

bool WebEngineBackend::start()
{
    return true;
}

// The default options give "--disable-pinch --enable-accelerated-mjpeg-decode
// --enable-accelerated-video " with the trailing blank. Flags are joined by blanks without
// quoting, so a Flash path must not contain one, and it must fit Latin-1.
QByteArray WebEngineBackend::chromiumFlags(const FlagOptions &options)
{
    QStringList flags;
    if (!options.flashPath.isEmpty())
        flags << QStringLiteral("--ppapi-flash-path=") + options.flashPath;
    if (!options.flashVersion.isEmpty())
        flags << QStringLiteral("--ppapi-flash-version=") + options.flashVersion;
    if (options.runningAsRoot)
        flags << QStringLiteral("--no-sandbox");
    flags << QStringLiteral("--disable-pinch");
    if (options.acceleratedVideo)
        flags << QStringLiteral("--enable-accelerated-mjpeg-decode") << QStringLiteral("--enable-accelerated-video");
    if (!options.webSecurity)
        flags << QStringLiteral("--disable-web-security");
    QByteArray text;
    for (const QString &flag : qAsConst(flags))
        text += flag.toLatin1() + ' ';
    return text;
}

void WebEngineBackend::configureEnvironment()
{
    Config *config = Config::instance();
    if (config->getBool(QStringLiteral("USE_WEBENGINE_DEBUG"))) {
        // DevTools run script in spots and read their cookies, unauthenticated:
        // loopback unless a setting names another address.
        QString address = config->getString(QStringLiteral("WEBENGINE_DEBUG_ADDRESS")).trimmed();
        if (address.isEmpty())
            address = QStringLiteral("127.0.0.1");
        // QHostAddress parses numeric addresses only. A host name gives a null address that is not
        // loopback, which is why "localhost" is compared as text.
        const QHostAddress host(address);
        if (!(host.isLoopback() || address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
            qCWarning(lcWebEngineBackend, "Remote debugging listens on '%s', which is not a loopback address",
                      qUtf8Printable(address));
        // Each screen gets its own port, so several players can be debugged at once: screen 2
        // listens on 23655.
        const QString value =
            address + QLatin1Char(':') + QString::number(playerports::kRemoteDebuggingBasePort + m_screenNumber);
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", value.toLatin1());
    }
    // A value already in the environment replaces the whole flag list; nothing from the settings
    // is merged into it. A second call also ends here, since the first one has set the variable.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        return;
    FlagOptions options;
    PepperFlashHelper *flash = PepperFlashHelper::instance();
    options.flashPath = flash->getFoundPath();
    options.flashVersion = flash->getFoundVersion();
    // Chromium looks at the effective user, so a program started with raised rights counts as root
    // too.
    options.runningAsRoot = ::geteuid() == 0;
    options.acceleratedVideo = config->getBool(QStringLiteral("VIDEO_HWACCEL_CEF"));
    options.webSecurity = config->getBool(QStringLiteral("ENABLE_WEBSECURITY"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags(options));
}

// Call it once for a profile: every call connects the cookie signals again, and each jar change
// would then be copied more than once.
void WebEngineBackend::setupProfile(QQuickWebEngineProfile *profile)
{
    Config *config = Config::instance();
    const QString storage = QString::fromStdString(paths::getCacheSubDir("ovPlayer"));
    profile->setPersistentStoragePath(storage);
    profile->setStorageName(QStringLiteral("WebEngineShared"));
    if (config->getBool(QStringLiteral("ENABLE_WEB_CACHING"))) {
        profile->setCachePath(storage);
        profile->setHttpCacheType(QQuickWebEngineProfile::DiskHttpCache);
    } else if (profile->httpCacheType() != QQuickWebEngineProfile::NoCache) {
        // Switching a disk profile to no cache makes the engine clear the
        // cache in the background and then replace the profile's network
        // context, and with it every session cookie the store holds: login
        // cookies copied from the jar meanwhile would be lost. Off the
        // record the switch clears nothing; the profile's old cache folder
        // is the program's own to clean.
        const bool offTheRecord = profile->isOffTheRecord();
        // The former state is put back after the switch, so the profile stays persistent if it was
        // before.
        profile->setOffTheRecord(true);
        profile->setHttpCacheType(QQuickWebEngineProfile::NoCache);
        profile->setOffTheRecord(offTheRecord);
    }

    QWebEngineCookieStore *store = profile->cookieStore();
    if (!store)
        return;
    // The store itself is the context object, so these log connections end with it.
    connect(store, &QWebEngineCookieStore::cookieAdded, store, [](const QNetworkCookie &cookie) {
        qCDebug(lcWebEngineBackend) << "browser added cookie" << cookieText(cookie);
    }, Qt::DirectConnection);
    connect(store, &QWebEngineCookieStore::cookieRemoved, store, [](const QNetworkCookie &cookie) {
        qCDebug(lcWebEngineBackend) << "browser removed cookie" << cookieText(cookie);
    }, Qt::DirectConnection);

    // Only changes from here on are copied; connecting does not replay what the jar already holds.
    SpotCookieJar *jar = SpotCookieJar::instance();
    connect(jar, &SpotCookieJar::cookieAdded, this, [store](const QNetworkCookie &cookie) {
        qCDebug(lcWebEngineBackend) << "backend adds cookie" << cookieText(cookie);
        store->setCookie(cookie, QUrl());
    });
    connect(jar, &SpotCookieJar::cookieUpdated, this, [store](const QNetworkCookie &cookie) {
        qCDebug(lcWebEngineBackend) << "backend updates cookie" << cookieText(cookie);
        store->setCookie(cookie, QUrl());
    });
    connect(jar, &SpotCookieJar::cookieDeleted, this, [store](const QNetworkCookie &cookie) {
        qCDebug(lcWebEngineBackend) << "backend removes cookie" << cookieText(cookie);
        store->deleteCookie(cookie, QUrl());
    });
}
