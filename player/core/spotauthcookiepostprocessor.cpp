/*
 * Fetches session cookies for website spots by running an external helper program. For each such
 * spot, handleSpot reads the helper's name from the XML spot file, has the addon loaded, runs it
 * with the file and the proxy settings, and turns the JSON array it prints into cookie texts
 * stored on the spot. Loading the helper and reading its output are both reported through the
 * statistics writer, whether they worked or not. A spot without cookie authentication is left
 * alone and reports nothing.
 */
#include "player/core/spotauthcookiepostprocessor.h"

#include "addons/addonmanager.h"
#include "addons/helperbinaryaddon.h"
#include "player/core/statsdbwriter.h"
#include "playlist/playlist.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "stores/anmmessage.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QProcess>
#include <QStringList>

#include <atomic>

Q_LOGGING_CATEGORY(lcSpotAuthCookies, "file.spotauthcookiepostprocessor", QtInfoMsg)

using ov::psdata::SpotInstance;

namespace {

// Atomic because the thread that sets it need not be the pool thread that reads it.
std::atomic<int> helperTimeoutMs{30000};

constexpr qint32 playerModule = 0;
constexpr qint32 helperLoadedEvent = 8;
constexpr qint32 helperOutputEvent = 9;
constexpr qint32 warningSeverity = 10;

// Success and failure go out under the same event code and spot id and differ only in the handled
// flag, so that a good run can solve what an earlier one reported.
void notify(const SpotInstance &spot, qint32 eventCode, bool handled)
{
    AnmMessage message(playerModule, eventCode, warningSeverity);
    message.setEventParameter(QString::number(spot.spotId()));
    message.setEventValues(QStringLiteral("FileName=%1").arg(spot.spotFilename()));
    message.setTableId(spot.spotId());
    message.setHandled(handled);
    StatsDbWriter::instance()->writeAnmMessage(message);
}

QDomElement child(const QDomNode &parent, const QString &name)
{
    // A missing element gives a null one, whose children are null again, so lookups can be chained
    // without checks in between.
    return parent.namedItem(name).toElement();
}

// The helper's name when the spot file asks for cookie authentication,
// otherwise empty.
QString cookieHelperName(const QString &spotFile)
{
    QFile file(spotFile);
    if (spotFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    QDomDocument document;
    if (!document.setContent(&file))
        return QString();
    const QDomElement authentication = child(
        child(child(document.documentElement(), QStringLiteral("data")), QStringLiteral("website")),
        QStringLiteral("authentication"));
    const QDomElement type = child(authentication, QStringLiteral("type"));
    if (type.isNull() || type.text() != QLatin1String("Cookie"))
        return QString();
    const QDomElement cookieType = child(authentication, QStringLiteral("cookieType"));
    return cookieType.isNull() ? QString() : cookieType.text();
}

QStringList helperArguments(const QString &spotFile)
{
    QStringList arguments{QStringLiteral("--file"), spotFile};
    Config *config = Config::instance();
    if (!config)
        return arguments;
    const std::pair<QLatin1String, QLatin1String> options[] = {
        {PROXY, QLatin1String("--proxy")},
        {PROXY_USER, QLatin1String("--proxyUser")},
        {PROXY_PASS, QLatin1String("--proxyPass")},
    };
    for (const auto &[key, option] : options) {
        const QString value = config->getString(key);
        // Empty settings add nothing: with only a proxy set, the result is --file, the path,
        // --proxy and its value.
        if (!value.isEmpty())
            arguments << option << value;
    }
    return arguments;
}

// What the helper printed until it ended or ran out of time. A helper still
// running then is killed and reaped here, so that none outlives the read.
QByteArray runHelper(const HelperBinaryAddon &helper, const QStringList &arguments)
{
    QProcess process;
    helper.configureProcess(process, arguments);
    // The helper's error output goes to the player's own, so that the bytes read back hold only
    // standard output, which has to parse as JSON.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QIODevice::ReadOnly);
    // waitForFinished is also false when the process could not start; the state check keeps that
    // case out, and it ends below with empty output.
    if (!process.waitForFinished(helperTimeoutMs) && process.state() != QProcess::NotRunning) {
        qCInfo(lcSpotAuthCookies, "Cookie helper addon '%s' did not finish in time and was stopped",
               qUtf8Printable(helper.name()));
        process.kill();
        // kill does not wait for the process to end, so this does, without a limit. Whatever was
        // printed until then is dropped.
        process.waitForFinished(-1);
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QNetworkCookie cookieFrom(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    QNetworkCookie cookie(object.value(QLatin1String("Name")).toString().toUtf8(),
                          object.value(QLatin1String("Value")).toString().toUtf8());
    cookie.setDomain(object.value(QLatin1String("Domain")).toString());
    cookie.setPath(object.value(QLatin1String("Path")).toString());
    cookie.setHttpOnly(object.value(QLatin1String("HttpOnly")).toBool(false));
    cookie.setSecure(object.value(QLatin1String("Secure")).toBool(false));
    const QDateTime expires =
        QDateTime::fromString(object.value(QLatin1String("Expires")).toString(), Qt::ISODateWithMs);
    // A missing or unreadable date leaves the expiry unset, which makes this a session cookie.
    if (expires.isValid())
        cookie.setExpirationDate(expires);
    return cookie;
}

} // namespace

void SpotAuthCookiePostProcessor::setHelperTimeoutForTesting(int milliseconds)
{
    helperTimeoutMs = milliseconds;
}

HelperBinaryAddon *SpotAuthCookiePostProcessor::findHelperAddon(const QString &name)
{
    auto *helper = qobject_cast<HelperBinaryAddon *>(AddonManager::instance()->getAddon(name));
    if (!helper || helper->kind() != Addon::Helper)
        return nullptr;
    // Loading comes last, so that an addon of another kind is not loaded from here.
    return helper->ensureLoaded() ? helper : nullptr;
}

bool SpotAuthCookiePostProcessor::process(ov::psdata::Playlist &playlist)
{
    if (!playlist.isValid())
        return false;
    playlist.updateSpotInstances([this](SpotInstance &spot) {
        if (spot.spotType() == SpotInstance::WebsiteSpot)
            handleSpot(spot);
    });
    return true;
}

void SpotAuthCookiePostProcessor::handleSpot(SpotInstance &spot)
{
    qCDebug(lcSpotAuthCookies, "Checking website spot with siid %d", spot.spotInstanceId());
    const QString spotFile = spot.mediaFilePath();
    const QString helperName = cookieHelperName(spotFile);
    if (helperName.isEmpty())
        return;
    qCDebug(lcSpotAuthCookies, "Spot with siid %d needs auth addon '%s'", spot.spotInstanceId(),
            qUtf8Printable(helperName));

    HelperBinaryAddon *helper = findHelperAddon(helperName);
    notify(spot, helperLoadedEvent, helper != nullptr);
    if (!helper) {
        qCInfo(lcSpotAuthCookies, "Could not load authentication addon '%s' needed for spot '%s' (siid: %d)",
               qUtf8Printable(helperName), qUtf8Printable(spot.spotName()), spot.spotInstanceId());
        return;
    }

    // Empty or broken output parses to a null document, which is not an array, so a helper stopped
    // at the time-out ends in the same report as one that printed bad data. An empty array counts
    // as good and stores an empty list.
    const QJsonDocument output = QJsonDocument::fromJson(runHelper(*helper, helperArguments(spotFile)));
    notify(spot, helperOutputEvent, output.isArray());
    if (!output.isArray()) {
        qCInfo(lcSpotAuthCookies, "Returned data from cookie helper addon '%s' has wrong format",
               qUtf8Printable(helperName));
        return;
    }
    QStringList cookies;
    // The full form keeps the attributes with the value: name sid, value a1, path / and the secure
    // flag give "sid=a1; secure; path=/".
    for (const QJsonValue &entry : output.array())
        cookies << QString::fromUtf8(cookieFrom(entry).toRawForm(QNetworkCookie::Full));
    spot.setValue(QStringLiteral("authcookies"), cookies);
}
