/*
 * Provides the player's settings on top of Config: the module key and program name it is built
 * with, a default for each setting, and the translation of the renderer name into a number. The
 * defaults are the place to look for what a box does when nothing has been configured.
 */
#include "core/playerconfig.h"

#include "core/playersettingkeys.h"
#include "settings/playerports.h"

Q_LOGGING_CATEGORY(lcPlayerConfig, "playerconfig")

namespace {

const QString playerModuleKey = QStringLiteral("Player");
const QString playerProgramName = QStringLiteral("ovPlayer");

} // namespace

PlayerConfig::PlayerConfig(QObject *parent)
    : Config(playerModuleKey, playerProgramName, parent)
{
    qCDebug(lcPlayerConfig, "Constructor PlayerConfig");
    // Runs here because, while the Config constructor executes, a virtual call would not yet reach
    // this class's loadDefaults.
    reloadConfig();
}

// instanceOf() runs reloadConfig() once more on the new object; the second
// pass reads the same rows again and changes nothing.
PlayerConfig *PlayerConfig::instance()
{
    return Config::instanceOf<PlayerConfig>();
}

// Only the comparison is in lower case; the warning shows the value as it was written. An empty
// value matches no name either, so it warns and gives 2.
int PlayerConfig::getRenderer()
{
    const QString renderer = getString(playerkeys::RENDERER);
    const QString lower = renderer.toLower();
    if (lower == QLatin1String("opengl"))
        return 1;
    if (lower == QLatin1String("auto") || lower == QLatin1String("opengles"))
        return 2;
    if (lower == QLatin1String("software"))
        return 3;
    qCWarning(lcPlayerConfig, "Invalid renderer backend '%s' found in configuration, using 'auto' instead",
              renderer.toUtf8().constData());
    return 2;
}

void PlayerConfig::loadDefaults()
{
    using namespace playerkeys;
    qCDebug(lcPlayerConfig, "Loading default settings in PlayerConfig");
    // TIMEOUT_IMAGE and TIMEOUT_PDF are in seconds, as their players multiply them by 1000. Their
    // values, 10 and 5, equal the fallback constants in those players, so change both places
    // together.
    setDefault(TIMEOUT_FLASH, 300);
    setDefault(TIMEOUT_HTML, 300);
    setDefault(TIMEOUT_IMAGE, 10);
    setDefault(TIMEOUT_PDF, 5);
    setDefault(TIMEOUT_SECURE_SPOT, 1800);
    // Some switches are given as the text "true" or "false" and others as a C++ bool. Keep the
    // form a key already has when you change its value, since its readers may depend on it.
    setDefault(HIDE_MOUSE, QStringLiteral("true"));
    setDefault(LOGLEVEL, QStringLiteral("NOTICE"));
    setDefault(FLASH_OUT_OF_PROCESS, QStringLiteral("false"));
    setDefault(FLASHPLAYDELAY, 0);
    setDefault(HANDOFF_TIME_HTML, 1000);
    setDefault(IDLE_CLICKTHROUGH, false);
    // Has to be a name that getRenderer knows, or an unconfigured box would log its warning;
    // "auto" gives 2.
    setDefault(RENDERER, QStringLiteral("auto"));
    setDefault(VIDEO_HWACCEL, QStringLiteral("true"));
    setDefault(VIDEO_HWACCEL_CEF, QStringLiteral("true"));
    setDefault(VIDEO_AUTOPLAY_DURATION, 16);
    setDefault(VIDEO_PREEMPTIVE_STOP_DURATION, 80);
    setDefault(VIDEO_NOTIFY_INTERVAL, 100);
    setDefault(RENDER_PARTIAL_SWAP, QStringLiteral("false"));
    setDefault(BROWSER_BACKEND, QStringLiteral("Webengine"));
    setDefault(MULTIMEDIA_BACKEND, QStringLiteral("auto"));
    setDefault(SCREEN_MODE, QStringLiteral("Fullscreen"));
    setDefault(HIDE_TITLEBAR, QStringLiteral("true"));
    setDefault(WINDOW_X, 0);
    setDefault(WINDOW_Y, 0);
    setDefault(WINDOW_WIDTH, 1920);
    setDefault(WINDOW_HEIGHT, 1080);
    setDefault(WINDOW_SCALE, 100);
    setDefault(WINDOW_FORCE_TOPMOST, true);
    setDefault(PLAYLIST_REFRESH, QStringLiteral("ALWAYS"));
    setDefault(EXPOSE_WEBSITE_INTERFACES, QStringLiteral("false"));
    setDefault(ENABLE_MULTITOUCH, false);
    setDefault(I_OFFLINE_INTERVAL, 10);
    setDefault(OFFLINE_INDICATOR, QStringLiteral("true"));
    setDefault(CONTROL_KEYS_USER_ACTIVITY, QStringLiteral("true"));
    setDefault(KEYS_MOUSETOGGLE_ENABLE, QStringLiteral("true"));
    setDefault(KEYS_DEBUG_ENABLE, QStringLiteral("true"));
    setDefault(KEYS_STATUS_ENABLE, QStringLiteral("true"));
    setDefault(KEYS_INITBOX_ENABLE, QStringLiteral("true"));
    setDefault(KEYS_ADMIN_ENABLE, QStringLiteral("true"));
    setDefault(KEYS_PLAYERCONTROL_ENABLE, QStringLiteral("true"));
    // The only one of the KEYS_..._ENABLE switches that is off by default.
    setDefault(KEYS_VIGIL_ENABLE, QStringLiteral("false"));
    setDefault(KEYS_VIRTUAL_KEYBOARD_ENABLE, QStringLiteral("true"));
    // These two key groups are enabled above and have a password switch as well, which is on by
    // default.
    setDefault(KEYS_INITBOX_PASSWORD, QStringLiteral("true"));
    setDefault(KEYS_ADMIN_PASSWORD, QStringLiteral("true"));
    setDefault(SEND_DEVICE_ANM, QStringLiteral("false"));
    setDefault(USE_WEBENGINE_DEBUG, QStringLiteral("false"));
    setDefault(WEBENGINE_WHITELIST, QString());
    setDefault(ENABLE_WEBSECURITY, true);
    setDefault(ENABLE_EXECWIDGET, false);
    setDefault(USE_VIRTUAL_KEYBOARD, QStringLiteral("false"));
    setDefault(VIRTUAL_KEYBOARD_FILE, QStringLiteral("virt_keyboard.xml"));
    setDefault(VIRTUAL_KEYBOARD_DEFAULT_LAYOUT, QStringLiteral("en"));
    setDefault(ENABLE_VIRTUAL_KEYBOARD_LAYOUT_CHANGE, QStringLiteral("false"));
    setDefault(SHOW_VIRTUAL_KEYBOARD_ICON, QStringLiteral("true"));
    setDefault(VIRTUAL_KEYBOARD_SCALE_FACTOR, 100);
    setDefault(VIRTUAL_KEYBOARD_POSITION_RESET_TIMEOUT, 10000);
    setDefault(VIRTUAL_KEYBOARD_DEFAULT_X, -1);
    setDefault(VIRTUAL_KEYBOARD_DEFAULT_Y, -1);
    setDefault(VIRTUAL_KEYBOARD_DRAG_ENABLED, QStringLiteral("true"));
    setDefault(ENABLE_VIRTUAL_KEYBOARD_WEB_JAVASCRIPT, QStringLiteral("true"));
    setDefault(ENABLE_WEB_CACHING, false);
    setDefault(ENABLE_WEB_SCROLLBARS, true);
    // Location, media capture and desktop capture are off for web content unless a setting turns
    // them on.
    setDefault(ALLOW_WEB_GEOLOCATION, false);
    setDefault(ALLOW_WEB_MEDIACAPTURE, false);
    setDefault(ALLOW_WEB_DESKTOPCAPTURE, false);
    setDefault(RELOAD_WEBSITES_ON_PLAY, false);
    setDefault(SYNC_MASTER_PRIORITY, 5);
    setDefault(SYNC_MASTER_SCREEN, -1);
    setDefault(SYNC_MASTER_SPLIT, -1);
    // The IPv4 limited broadcast address, not a multicast group: routers do not forward it, so
    // datagrams sent there stay on the local network.
    setDefault(SYNC_MULTICAST_IP, QStringLiteral("255.255.255.255"));
    setDefault(SYNC_MASTER_ALGORITHM, QStringLiteral("ID-ELECTION"));
    setDefault(SYNC_ENABLE_SYNCED_SWITCH, false);
    setDefault(SYNC_ENABLE_SYNCTAGS, true);
    // Interval and time-out belong together: three intervals of 200 ms make 600 ms and still fit
    // into 700 ms. Raising the interval alone would use up that margin.
    setDefault(SYNC_HEARTBEAT_INTERVAL_MS, 200);
    setDefault(SYNC_HEARTBEAT_TIMEOUT_MS, 700);
    // Group and port come from the shared constants in settings/playerports.h; change them there
    // so that other users of the constants stay in step.
    setDefault(SYNC_GROUP, playerports::kNoSyncGroup);
    setDefault(SYNC_UDP_PORT, playerports::kSyncUdpPort);
    setDefault(SYNCTAG_PRELOAD_THRESHOLD, 4000);
    setDefault(DISABLE_SYNC_FOR_EVENTS, true);
    setDefault(SKIP_SYNCTAGS_ON_DISABLED_SYNC, false);
    setDefault(SYNC_DISTRIBUTE_LIVETAGS, false);
}
