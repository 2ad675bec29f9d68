/*
 * Plays Flash and web spots by turning the current spot into a page address and steering that page
 * through signals. onLoading clears the previous spot's state and, for a preloadable spot, has
 * prepareContent build and announce the address; for others this waits until onContentStarted. The
 * page's result comes back through loadFinished, which reports the load as done, ends a wait for
 * the first drawing or sets an error. Two single-shot timers watch the page: one for its
 * heartbeat, one for a page that has to draw during the hand-over.
 */
#include "content/flashplayercontroller.h"

#include "base/paths.h"
#include "content/browserbackendmanager.h"
#include "content/pepperflashhelper.h"
#include "content/spotcookiejar.h"
#include "crypto/qaesencryption.h"
#include "localdb/statswriter.h"
#include "player/core/playersettings.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/webserverports.h"
#include "stores/anmmessage.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

Q_LOGGING_CATEGORY(lcFlashPlayer, "player.controller.flash")

using ov::psdata::SpotInstance;

namespace {

// Used for both TIMEOUT_FLASH and TIMEOUT_HTML, which are in seconds while durations are in
// milliseconds.
constexpr int kDefaultTimeoutSeconds = 300;

QString localPort()
{
    return QString::number(webserverports::localPort(Config::instance()));
}

int publicPort()
{
    return webserverports::publicPort(Config::instance());
}

// Composer spots embed their Flash file in a page; Flash files play in one.
bool needsFlash(const SpotInstance &spot)
{
    return spot.spotType() == SpotInstance::Composer || spot.contentKind() == SpotInstance::FlashContent;
}

// Drops the leading # of the colour name, which would start the fragment if put into a URL: pure
// red gives ff0000. The alpha value is lost.
QString rgb(const QColor &colour)
{
    return colour.name(QColor::HexRgb).mid(1);
}

// The numbers 8 and 7 are the lengths of the two prefixes. The match is case-sensitive, and an
// address with another scheme comes back whole.
QString withoutScheme(const QString &url)
{
    if (url.startsWith(QLatin1String("https://")))
        return url.mid(8);
    if (url.startsWith(QLatin1String("http://")))
        return url.mid(7);
    return url;
}

} // namespace

FlashPlayerController::FlashPlayerController(int x, int y, int width, int height)
    : PlayerController(x, y, width, height)
{
    // Also the limit for a page that first draws during the hand-over, see onHandoffIn.
    setMaxLoadingTimeMs(7000);
    qCDebug(lcFlashPlayer, "FlashPlayer %i created.", getPlayerId());
}

FlashPlayerController::~FlashPlayerController()
{
    qCDebug(lcFlashPlayer, "FlashPlayer destroyed.");
}

bool FlashPlayerController::isASCSpot() const
{
    const int type = getCurrentSpot().spotType();
    return type == SpotInstance::HtmlComposerSpot || type == SpotInstance::WizardSpot;
}

// The listed types are accepted whatever their content; another type is accepted only if its
// content is Flash.
bool FlashPlayerController::acceptsSpot(const SpotInstance &spot)
{
    switch (int(spot.spotType())) {
    case SpotInstance::Composer:
    case SpotInstance::Url:
    case SpotInstance::Zip:
    case SpotInstance::WebsiteSpot:
    case SpotInstance::HtmlComposerSpot:
    case SpotInstance::WizardSpot:
        return true;
    default:
        return spot.contentKind() == SpotInstance::FlashContent;
    }
}

// An empty result means the spot can play; otherwise onLoading uses the text as the start of its
// error message.
QString FlashPlayerController::unplayableReason(const SpotInstance &spot) const
{
    // Without the plug-in the engine would show its own placeholder for the
    // spot's whole time (up to TIMEOUT_FLASH).
    if (needsFlash(spot) && PepperFlashHelper::instance()->getFoundPath().isEmpty())
        return QStringLiteral("No Flash plug-in to play '%1'").arg(spot.contentFileName());
    return QString();
}

// Not a plain getter: without a current spot it stops the player.
int FlashPlayerController::spotPlayingDelay()
{
    if (getCurrentSpot().isNull()) {
        stop();
        return 0;
    }
    return getCurrentSpot().spotType() == SpotInstance::Composer ? 250 : 0;
}

int FlashPlayerController::preRenderingTime()
{
    return playerSettingInt(QStringLiteral("HANDOFF_TIME_HTML"), 1000);
}

// Uses deleteLater because timeout() calls this from the timer's own signal, where deleting the
// sender at once would be unsafe. The null pointer makes the next heartbeat create a new timer.
void FlashPlayerController::dropHeartbeat()
{
    if (m_heartbeatTimer) {
        m_heartbeatTimer->deleteLater();
        m_heartbeatTimer = nullptr;
    }
}

// The reset comes before any check, so a spot that fails below leaves no heartbeat, page wait,
// credentials or address of its predecessor behind.
void FlashPlayerController::onLoading()
{
    m_spotToSpotRegistered = false;
    dropHeartbeat();
    dropPageWait();
    if (!m_basicAuthCredentials.isEmpty()) {
        m_basicAuthCredentials.clear();
        emit basicAuthCredentialsChanged();
    }
    setContentUrl(QString());
    const SpotInstance spot = getCurrentSpot();
    // A split does not hand such a spot over (it leaves it out); should it
    // come all the same, it fails at once rather than show a placeholder.
    const QString unplayable = unplayableReason(spot);
    if (!unplayable.isEmpty()) {
        setError(unplayable + QStringLiteral(", skipping spot"));
        return;
    }
    // Without an address the spot cannot show anything: it fails now, while
    // the spot before it still plays, not once it is due.
    if (spot.spotType() == SpotInstance::Url && spot.spotTypeData1().isEmpty()) {
        setError(QStringLiteral("No url provied for url-Spot"));
        return;
    }
    // A preloadable spot reports its load later, through loadFinished. For the others there is
    // nothing to load yet, so the load counts as done at once and onContentStarted prepares the
    // page.
    if (spot.isPreloadable())
        prepareContent();
    else
        emit loadDoneSignal();
    // Comes after prepareContent, which may already have set a duration for a composer file. The
    // default of 300 seconds becomes 300000 ms; the cast to qint64 comes before the multiplication
    // so that a large setting does not overflow an int.
    if (duration() == 0) {
        const bool flash = needsFlash(spot);
        setDurationMs(qint64(playerSettingInt(flash ? QStringLiteral("TIMEOUT_FLASH") : QStringLiteral("TIMEOUT_HTML"),
                                              kDefaultTimeoutSeconds))
                      * 1000);
        if (Logger::level() > 2)
            qCInfo(lcFlashPlayer, flash ? "No duration set for flash, using maximum timeout (%.2f)!"
                                        : "No duration set for html, using maximum timeout (%.2f)!",
                   double(duration()) / 1000.0);
    }
}

// Reads the composer file as XML and checks that each file named in a "file" attribute exists in
// the media directory. One message goes out per resource and a last one for the composer file
// itself. Errors are left in the player's state, which prepareContent tests afterwards.
void FlashPlayerController::checkComposerFile(const QString &path)
{
    AnmMessage file(0, 2, 0);
    const SpotInstance spot = getCurrentSpot();
    file.setEventParameter(QString::number(spot.spotId()));
    file.setEventValues(QStringLiteral("FileName=%1").arg(QFileInfo(path).fileName()));
    file.setTableId(spot.spotId());
    QFile composer(path);
    if (!composer.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setError(QStringLiteral("File cannot be opened: ") + path);
        file.setHandled(false);
        emit writeAnmMessage(file);
        return;
    }
    file.setHandled(true);
    QXmlStreamReader xml(&composer);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QString name = xml.attributes().value(QStringLiteral("file")).toString();
        if (name.isEmpty())
            continue;
        // The name is appended without a separator, so the media directory has to end with one.
        const QString resource = QString::fromStdString(paths::getMediaDir()) + name;
        qCDebug(lcFlashPlayer, "Checking resource '%s' ...", qUtf8Printable(resource));
        AnmMessage message(0, 2, 0);
        message.setEventParameter(QString::number(spot.spotId()));
        message.setEventValues(QStringLiteral("FileName=media/%1").arg(name));
        message.setTableId(spot.spotId());
        const bool exists = QFileInfo::exists(resource);
        message.setHandled(exists);
        // The loop goes on after a missing resource, so each further one still gets its own
        // message.
        if (!exists)
            setError(QStringLiteral("Composer resource does not exist, skipping spot: ") + resource);
        emit writeAnmMessage(message);
    }
    if (xml.hasError())
        setError(QStringLiteral("Error reading file: ") + xml.errorString());
    emit writeAnmMessage(file);
}

// Chooses the address by kind of spot: the composer page for Flash, the description file for a
// website spot, a local page with its own query for the types of isASCSpot, and otherwise the zip
// or URL address with the spot parameters appended. It works on the current spot and runs once per
// play, from onLoading or from onContentStarted.
void FlashPlayerController::prepareContent()
{
    m_whitelist.clear();
    const SpotInstance spot = getCurrentSpot();
    const int type = spot.spotType();
    const bool composer = needsFlash(spot);
    if (composer) {
        // Starts with an ampersand because buildComposerUrl puts this text behind a query that has
        // already begun.
        QString extra = spot.parameterString().isEmpty() ? QString() : QStringLiteral("&") + spot.parameterString();
        if (spot.isPreloadable())
            extra += QStringLiteral("&usePreload=true");
        const QStringList parts = spot.parameterString().split(QLatin1Char('&'));
        // Only the first sourcefile parameter counts. The text is cut at the first equals sign, so
        // "sourcefile=a=b.xml" names the file a=b.xml. Finding one replaces the spot's own
        // duration with TIMEOUT_FLASH.
        for (const QString &part : parts) {
            const QString name = part.section(QLatin1Char('='), 0, 0);
            if (name.compare(QLatin1String("sourcefile"), Qt::CaseInsensitive) != 0)
                continue;
            setDurationMs(qint64(playerSettingInt(QStringLiteral("TIMEOUT_FLASH"), kDefaultTimeoutSeconds)) * 1000);
            checkComposerFile(QString::fromStdString(paths::getMediaBaseDir()) + part.section(QLatin1Char('='), 1));
            break;
        }
        setContentUrl(buildComposerUrl(spot.contentFileName(), extra));
    } else if (type == SpotInstance::WebsiteSpot) {
        // Credentials and cookies are set before contentUrlChanged is emitted below, so they are
        // in place when the view learns the address.
        m_basicAuthCredentials = readBasicAuthCredentials(
            spot.mediaFilePath(), Config::instance()->getString(QStringLiteral("WEBSITE_PASSWORD_KEY")));
        if (!m_basicAuthCredentials.isEmpty())
            emit basicAuthCredentialsChanged();
        applyAuthCookies();
        QFile description(spot.mediaFilePath());
        if (description.open(QIODevice::ReadOnly)) {
            QXmlStreamReader xml(&description);
            // Elements are matched by name at any depth. A later url element replaces an earlier
            // one, while the entry elements add up in the whitelist.
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("url"))
                    setContentUrl(xml.readElementText());
                else if (xml.name() == QLatin1String("entry"))
                    m_whitelist << xml.readElementText();
            }
        }
    } else if (isASCSpot()) {
        setContentUrl(buildAscUrl());
    } else {
        if (type == SpotInstance::Zip) {
            setContentUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(localPort(), QStringLiteral("ZipSpots/"))
                          + spot.contentFileName() + QStringLiteral("/index.html"));
        } else if (type == SpotInstance::Url) {
            if (spot.spotTypeData1().isEmpty()) {
                setError(QStringLiteral("No url provied for url-Spot"));
                return;
            }
            setContentUrl(spot.spotTypeData1());
            // The data field is read as a query string. The value is decoded before it is split,
            // since the separator may be percent-encoded; "a_|_b" gives the two entries a and b.
            const QUrlQuery data(spot.data1());
            if (data.hasQueryItem(QStringLiteral("whitelist")))
                m_whitelist += data.queryItemValue(QStringLiteral("whitelist"), QUrl::FullyDecoded)
                                   .split(QStringLiteral("_|_"));
        }
        // Needs the content URL set above, which it extends. The other branches do not call it:
        // composer and isASCSpot addresses carry their own parameters, and website spots get none.
        appendSpotParameters();
    }
    if (!composer && type != SpotInstance::WebsiteSpot)
        qCDebug(lcFlashPlayer).noquote() << QStringLiteral("currentFile: ") + getContentUrl();
    // Reached with an error when checkComposerFile failed; returning here keeps the address from
    // being announced to the view.
    if (getPlayerState() == m_error) {
        qCDebug(lcFlashPlayer, "Loading error occured.");
        return;
    }
    qCDebug(lcFlashPlayer, "Loading '%s' in %s (%i) ...", qUtf8Printable(getContentUrl()), metaObject()->className(),
            getPlayerId());
    // The order of signals matters: the old whitelist goes, the new one is added, and only then is
    // the address announced, so the page does not start under the previous spot's list.
    emit clearWhitelist();
    // An empty list is not sent at all. Otherwise the spot's own page must be on it too: for
    // "host/a/b.html" both that text and its folder "host/a" are added, without the scheme.
    if (!m_whitelist.isEmpty()) {
        const QString bare = withoutScheme(getContentUrl());
        m_whitelist << bare;
        if (!bare.endsWith(QLatin1Char('/')))
            m_whitelist << bare.left(bare.lastIndexOf(QLatin1Char('/')));
        qCDebug(lcFlashPlayer) << "adding to whitelist" << m_whitelist;
        emit addToWhitelist(m_whitelist);
    }
    emit contentUrlChanged();
    if (Logger::level() > 2)
        qCInfo(lcFlashPlayer, "contentUrlChanged(%s)", qUtf8Printable(getContentUrl()));
}

// Leaves the address untouched when the page may not have the player's interfaces. The spot's own
// parameters go last, after those of the player.
void FlashPlayerController::appendSpotParameters()
{
    if (!m_ifaceDecision.canExposeInterfaces(getContentUrl()))
        return;
    const SpotInstance spot = getCurrentSpot();
    QString url = getContentUrl();
    // Only the first parameter needs this choice: "page" becomes "page?siID=7", while "page?x=1"
    // becomes "page?x=1&siID=7".
    url += (url.contains(QLatin1Char('?')) ? QStringLiteral("&siID=") : QStringLiteral("?siID="))
           + QString::number(spot.spotInstanceId());
    url += QStringLiteral("&screen=%1").arg(screenNr());
    url += QStringLiteral("&split=%1").arg(splitNr());
    url += QStringLiteral("&width=%1").arg(getWidth());
    url += QStringLiteral("&height=%1").arg(getHeight());
    url += QStringLiteral("&bgcolor=%1").arg(rgb(getBackgroundColor()));
    url += QStringLiteral("&udcWsPath=%1").arg(QStringLiteral("http://127.0.0.1:%1/UdcWs/").arg(publicPort()));
    url += QStringLiteral("&webserviceRoot=%1").arg(QStringLiteral("http://127.0.0.1:%1/").arg(publicPort()));
    if (spot.isPreloadable())
        url += QStringLiteral("&usePreload=true");
    if (!spot.parameterString().isEmpty())
        url += QStringLiteral("&") + spot.parameterString();
    setContentUrl(url);
}

// The extra text must be empty or begin with an ampersand, as it is appended directly after the
// player parameter.
QString FlashPlayerController::buildComposerUrl(const QString &playerFile, const QString &extra) const
{
    QString file = playerFile;
    const QString mediaBase = QString::fromStdString(paths::getMediaBaseDir());
    // The composer page gets the path relative to the media base: with the base "/m/",
    // "/m/spots/a.swf" becomes "spots/a.swf". A path outside the base stays as it is.
    if (file.startsWith(mediaBase))
        file = file.mid(mediaBase.size());
    QString url = QStringLiteral("http://127.0.0.1:%1/%2").arg(localPort(), QStringLiteral("composer"));
    url += QStringLiteral("?player=%1").arg(file) + extra;
    url += QStringLiteral("&width=%1").arg(getWidth()) + QStringLiteral("&height=%1").arg(getHeight());
    url += QStringLiteral("&siid=%1").arg(getCurrentSpot().spotInstanceId());
    if (BrowserBackendManager::instance()->getBackendType() == BrowserBackendManager::WebEngine)
        url += QStringLiteral("&composertype=composer_webengine");
    url += QStringLiteral("&bgcolor=%1").arg(rgb(getBackgroundColor()));
    return url;
}

// Builds the query with QUrlQuery rather than by joining text. The spot's own parameters come
// first, and addQueryItem does not replace an item of the same name, so a name used by both
// appears twice. Without a current spot the result is empty.
QString FlashPlayerController::buildAscUrl() const
{
    const SpotInstance spot = getCurrentSpot();
    if (spot.isNull())
        return QString();
    QUrl url(QStringLiteral("http://127.0.0.1:%1/%2").arg(localPort(), spot.contentFileName()));
    QUrlQuery query(spot.parameterString());
    query.addQueryItem(QStringLiteral("callerType"), QStringLiteral("ArdelPlayer"));
    query.addQueryItem(QStringLiteral("siid"), QString::number(spot.spotInstanceId()));
    // A colour that is not fully opaque is left out, because rgb() cannot express its alpha.
    if (getBackgroundColor().alphaF() == 1.0)
        query.addQueryItem(QStringLiteral("bgcolor"), rgb(getBackgroundColor()));
    query.addQueryItem(QStringLiteral("duration"), QString::number(spot.duration()));
    query.addQueryItem(QStringLiteral("screen"), QString::number(screenNr()));
    query.addQueryItem(QStringLiteral("split"), QString::number(splitNr()));
    query.addQueryItem(QStringLiteral("webserviceRoot"), QStringLiteral("http://127.0.0.1:%1/").arg(publicPort()));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// Returns an empty map unless the file parses, the type is exactly "Basic" and user name, password
// and ivString are all present. Callers take the empty map as "no credentials".
QVariantMap FlashPlayerController::readBasicAuthCredentials(const QString &descriptionFile, const QString &keyText)
{
    QFile file(descriptionFile);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return {};
    // A missing element yields a null element, whose children are null as well, so the chain needs
    // no checks until the test below.
    const QDomElement authentication = document.documentElement()
                                           .firstChildElement(QStringLiteral("data"))
                                           .firstChildElement(QStringLiteral("website"))
                                           .firstChildElement(QStringLiteral("authentication"));
    const QDomElement type = authentication.firstChildElement(QStringLiteral("type"));
    const QDomElement user = authentication.firstChildElement(QStringLiteral("username"));
    const QDomElement password = authentication.firstChildElement(QStringLiteral("password"));
    const QDomElement iv = authentication.firstChildElement(QStringLiteral("ivString"));
    if (type.isNull() || type.text() != QLatin1String("Basic") || user.isNull() || password.isNull() || iv.isNull())
        return {};
    // SHA-256 turns a key text of any length into the 32 bytes that AES-256 needs.
    const QByteArray key = QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha256);
    QAESEncryption aes(QAESEncryption::Aes256, QAESEncryption::CBC, QAESEncryption::Pkcs7);
    // Undoes the encoding from the outside in: Base64, then AES in CBC mode with the file's own
    // initialisation vector, then the padding. The result is read as UTF-8.
    const QByteArray plain = aes.removePadding(
        aes.decode(QByteArray::fromBase64(password.text().toLatin1()), key, QByteArray::fromBase64(iv.text().toLatin1())));
    return {{QStringLiteral("username"), user.text()}, {QStringLiteral("password"), QString::fromUtf8(plain)}};
}

// Each entry is text in the form of a Set-Cookie header and may hold several cookies. They go into
// the one cookie jar shared through instance().
void FlashPlayerController::applyAuthCookies()
{
    const SpotInstance spot = getCurrentSpot();
    if (spot.isNull())
        return;
    const QVariantList entries = spot.value(QStringLiteral("authcookies")).toList();
    for (const QVariant &entry : entries) {
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(entry.toString().toUtf8());
        for (const QNetworkCookie &cookie : cookies)
            SpotCookieJar::instance()->insertCookie(cookie);
    }
}

// Loads the page now if it was not preloaded, then tells the page to play in the way its kind
// understands. Flash that was not preloaded matches none of the branches and gets no command from
// here.
void FlashPlayerController::onContentStarted()
{
    const SpotInstance spot = getCurrentSpot();
    if (spot.isNull())
        return;
    int delay = playerSettingInt(QStringLiteral("FLASHPLAYDELAY"), 0);
    bool ok = false;
    // The environment variable wins over the setting, but only if it holds a valid integer; 0
    // counts as one.
    const int overridden = qEnvironmentVariableIntValue("OV_PLAYER_FLASHPLAYDELAY", &ok);
    if (ok)
        delay = overridden;
    // The script looks for the Flash object every 100 ms until it offers PlayCommand, without a
    // limit on the tries. The delay starts only once the object is found.
    const QString js = QStringLiteral(
                           "(function playFlash() {var o = document.getElementById('flash');if (o && typeof "
                           "o.PlayCommand === 'function') {    setTimeout(function(){ o.PlayCommand('Play'); }, %1);} "
                           "else {     setTimeout(playFlash, 100); }})();")
                           .arg(delay);
    if (!spot.isPreloadable())
        prepareContent();
    // A load begun less than two seconds ago counts as recent: Flash then gets 100 ms more before
    // the script runs, and a website is not reloaded.
    const bool recent = loadElapsed() < 2000;
    if (needsFlash(spot) && spot.isPreloadable()) {
        // With this object as context the call is dropped if the controller is destroyed first.
        // Even a delay of 0 runs only from the event loop.
        QTimer::singleShot(recent ? 100 : 0, this, [this, js] { emit executeJS(js); });
    } else if (isASCSpot()) {
        emit sendPlayCommand(true);
    } else if (spot.isPreloadable()) {
        const int type = spot.spotType();
        if ((type == SpotInstance::Url || type == SpotInstance::WebsiteSpot) && !recent
            && Config::instance()->getBool(QStringLiteral("RELOAD_WEBSITES_ON_PLAY")))
            emit reloadPage();
        // Tested again here because a page that may not have the interfaces still plays, just
        // without a play command.
        if (m_ifaceDecision.canExposeInterfaces(getContentUrl()))
            emit sendPlayCommand(true);
    }
}

void FlashPlayerController::extIntSelect(const QString &statdata)
{
    const SpotInstance spot = getCurrentSpot();
    StatsWriter::instance()->writeSelectStatistic(int(screenNr()), spot.spotId(), spot.spotFilename(), statdata);
}

// The heartbeat is dropped first, so that it cannot run out and stop the player as well while the
// request is pending.
void FlashPlayerController::fscQuit()
{
    dropHeartbeat();
    emit requestStop();
}

// The first call starts the watch, so a page that does not call is not watched. Each further call
// restarts the timer with a tenth of slack: an interval of 1000 ms allows 1100 ms until the next
// call.
void FlashPlayerController::heartbeat(int interval_ms)
{
    if (!m_heartbeatTimer) {
        m_heartbeatTimer = new QTimer(this);
        m_heartbeatTimer->setSingleShot(true);
        connect(m_heartbeatTimer, &QTimer::timeout, this, &FlashPlayerController::timeout);
    }
    m_heartbeatTimer->start(int(interval_ms * 1.1));
}

void FlashPlayerController::timeout()
{
    // A null timer means the watch has been dropped in the meantime. Outside the playing state the
    // missed heartbeat is ignored, and the single-shot timer stays idle until the page calls
    // again.
    if (!m_heartbeatTimer || getPlayerState() != m_playing)
        return;
    dropHeartbeat();
    qCDebug(lcFlashPlayer, "Spot heartbeat timed out");
    if (Logger::level() > 2)
        qCInfo(lcFlashPlayer, "Spot heartbeat for SIID '%d' timed out", getCurrentSpot().spotInstanceId());
    stop();
}

void FlashPlayerController::registerSpotToSpot()
{
    m_spotToSpotRegistered = true;
}

// A page gets messages only after it has registered, and onLoading takes the registration back for
// each spot. Earlier messages are dropped, not queued.
void FlashPlayerController::handleSpotMessage(const QString &uniqueID, const QString &value)
{
    if (m_spotToSpotRegistered) {
        emit sendMessageToSpot(uniqueID, value);
        qCDebug(lcFlashPlayer) << "Player" << getPlayerId() << "received Spot Message: " << uniqueID << value;
    } else {
        qCDebug(lcFlashPlayer) << "Player" << getPlayerId() << "ignored Spot Message: " << uniqueID << value;
    }
}

// Neither timer may run on into the time after the spot.
void FlashPlayerController::onIdle()
{
    dropHeartbeat();
    dropPageWait();
}

void FlashPlayerController::onError()
{
    // Stops the wait before the base class handles the error, so its timer cannot report a timeout
    // for a spot that has already failed.
    dropPageWait();
    PlayerController::onError();
}

void FlashPlayerController::onHandoffIn()
{
    // A preloaded page has drawn while the spot before it played; one that
    // starts loading only now would show the view's blank white first. The
    // item reports such a page once it has drawn (loadFinished).
    const SpotInstance spot = getCurrentSpot();
    // An empty address has nothing to draw, so waiting would only end in the timeout.
    if (spot.isNull() || spot.isPreloadable() || getContentUrl().isEmpty()) {
        PlayerController::onHandoffIn();
        return;
    }
    // Created once and reused for later spots; dropPageWait only stops it.
    if (!m_pageWait) {
        m_pageWait = new QTimer(this);
        m_pageWait->setSingleShot(true);
        connect(m_pageWait, &QTimer::timeout, this, [this] {
            qCWarning(lcFlashPlayer, "Page '%s' has not drawn in %d ms", qUtf8Printable(getContentUrl()),
                      maxLoadingTimeMs());
            // Clears the waiting flag before the timeout is reported, so a late loadFinished is no
            // longer taken as the end of this wait.
            dropPageWait();
            // The time it waited unseen is no play time for the statistics.
            restartPlayTime();
            loadTimedOut();
        });
    }
    // The base class's hand-over step is held back from here on; endPageWait makes up for it once
    // the page has drawn.
    m_awaitingPage = true;
    m_pageWait->start(maxLoadingTimeMs());
}

// Does nothing unless a wait is on, so a repeated report does no harm.
void FlashPlayerController::endPageWait()
{
    if (!m_awaitingPage)
        return;
    dropPageWait();
    // The hand-over goes on from here: the time the page took to draw does
    // not count towards the limit of the transition state.
    holdOnScreen();
    // The player may have left the hand-over state during the wait; the step is then no longer
    // due.
    if (getPlayerState() == m_handoffIn)
        PlayerController::onHandoffIn();
}

void FlashPlayerController::dropPageWait()
{
    m_awaitingPage = false;
    if (m_pageWait)
        m_pageWait->stop();
}

// Success has two meanings: during a page wait the page has drawn, otherwise a preload is
// complete. A failure sets an error in either case.
void FlashPlayerController::loadFinished(bool status)
{
    // No loadDoneSignal here: onLoading already sent it for a spot that is not preloadable.
    if (status && m_awaitingPage) {
        endPageWait();
        return;
    }
    if (status) {
        // Ignores reports that come outside loading, such as after reloadPage during play, and
        // those that come after the load has timed out.
        if (getPlayerState() != m_loading || isLoadTimedOut())
            return;
        emit loadDoneSignal();
        qCDebug(lcFlashPlayer, "load finished for '%s', status: %d", qUtf8Printable(getContentUrl()), int(status));
        qCDebug(lcFlashPlayer, "Flash/web loaded in %i ms, max. duration %.1f seconds.", int(loadElapsed()),
                double(duration()) / 1000.0);
        return;
    }
    qCDebug(lcFlashPlayer, "Load ERROR state in flash player");
    // Read before setError, since onError clears the flag. As with the timeout, the unseen wait
    // must not count as play time.
    if (m_awaitingPage)
        restartPlayTime();
    setError(QStringLiteral("Loading flash/web failed: ") + getContentUrl());
}
