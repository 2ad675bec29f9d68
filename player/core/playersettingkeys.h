/*
 * Gives each setting of the player one compile-time constant, so that a misspelt key fails to
 * build instead of quietly yielding a fallback at run time. Every constant passes its own name as
 * text to settingKey; the compiler does not compare the two, so a rename has to change both. The
 * playerSetting functions take a QString, so a constant is converted on each such call. The keys
 * carry no type: the reader picks it by choosing the function for an integer, a text or a switch.
 */
#pragma once

#include "settings/settingkeys.h"

// The keys of the player's own module "Player" (LOGLEVEL is shared and comes
// from settings/settingkeys.h). Their defaults and value types are in
// PlayerConfig::loadDefaults; the boolean switches stored as the texts "true"
// and "false" read as booleans through Config::getBool.
namespace playerkeys {

// A constexpr variable at namespace scope has internal linkage, so several source files can
// include these definitions without a clash at link time. QLatin1String refers to its characters
// and does not own them, so a key has to come from text that lives as long as the program, as a
// string literal does.
constexpr QLatin1String TIMEOUT_FLASH = settingKey("TIMEOUT_FLASH");
constexpr QLatin1String TIMEOUT_HTML = settingKey("TIMEOUT_HTML");
constexpr QLatin1String TIMEOUT_IMAGE = settingKey("TIMEOUT_IMAGE");
constexpr QLatin1String TIMEOUT_PDF = settingKey("TIMEOUT_PDF");
constexpr QLatin1String TIMEOUT_SECURE_SPOT = settingKey("TIMEOUT_SECURE_SPOT");
constexpr QLatin1String HIDE_MOUSE = settingKey("HIDE_MOUSE");
constexpr QLatin1String FLASH_OUT_OF_PROCESS = settingKey("FLASH_OUT_OF_PROCESS");
constexpr QLatin1String FLASHPLAYDELAY = settingKey("FLASHPLAYDELAY");
constexpr QLatin1String HANDOFF_TIME_HTML = settingKey("HANDOFF_TIME_HTML");
constexpr QLatin1String IDLE_CLICKTHROUGH = settingKey("IDLE_CLICKTHROUGH");
constexpr QLatin1String RENDERER = settingKey("RENDERER");
constexpr QLatin1String VIDEO_HWACCEL = settingKey("VIDEO_HWACCEL");
constexpr QLatin1String VIDEO_HWACCEL_CEF = settingKey("VIDEO_HWACCEL_CEF");
constexpr QLatin1String VIDEO_AUTOPLAY_DURATION = settingKey("VIDEO_AUTOPLAY_DURATION");
constexpr QLatin1String VIDEO_PREEMPTIVE_STOP_DURATION = settingKey("VIDEO_PREEMPTIVE_STOP_DURATION");
constexpr QLatin1String VIDEO_NOTIFY_INTERVAL = settingKey("VIDEO_NOTIFY_INTERVAL");
constexpr QLatin1String RENDER_PARTIAL_SWAP = settingKey("RENDER_PARTIAL_SWAP");
constexpr QLatin1String BROWSER_BACKEND = settingKey("BROWSER_BACKEND");
constexpr QLatin1String MULTIMEDIA_BACKEND = settingKey("MULTIMEDIA_BACKEND");
constexpr QLatin1String SCREEN_MODE = settingKey("SCREEN_MODE");
constexpr QLatin1String HIDE_TITLEBAR = settingKey("HIDE_TITLEBAR");
// Read through playerSettingInt, a stored 0 or negative number comes back as it is and does not
// turn into the fallback. Any range check is left to the caller.
constexpr QLatin1String WINDOW_X = settingKey("WINDOW_X");
constexpr QLatin1String WINDOW_Y = settingKey("WINDOW_Y");
constexpr QLatin1String WINDOW_WIDTH = settingKey("WINDOW_WIDTH");
constexpr QLatin1String WINDOW_HEIGHT = settingKey("WINDOW_HEIGHT");
// A fraction does not survive playerSettingInt: the stored text "1.5" fails the conversion to int
// and gives the fallback. A scale that may be fractional needs another way of reading.
constexpr QLatin1String WINDOW_SCALE = settingKey("WINDOW_SCALE");
constexpr QLatin1String WINDOW_FORCE_TOPMOST = settingKey("WINDOW_FORCE_TOPMOST");
constexpr QLatin1String PLAYLIST_REFRESH = settingKey("PLAYLIST_REFRESH");
constexpr QLatin1String EXPOSE_WEBSITE_INTERFACES = settingKey("EXPOSE_WEBSITE_INTERFACES");
constexpr QLatin1String ENABLE_MULTITOUCH = settingKey("ENABLE_MULTITOUCH");
// The leading I_ belongs to the key's text; without it the constant would name a different
// setting.
constexpr QLatin1String I_OFFLINE_INTERVAL = settingKey("I_OFFLINE_INTERVAL");
constexpr QLatin1String OFFLINE_INDICATOR = settingKey("OFFLINE_INDICATOR");
constexpr QLatin1String CONTROL_KEYS_USER_ACTIVITY = settingKey("CONTROL_KEYS_USER_ACTIVITY");
constexpr QLatin1String KEYS_MOUSETOGGLE_ENABLE = settingKey("KEYS_MOUSETOGGLE_ENABLE");
// Read through playerSettingBool, a switch is on for "true" or "1" and off for "false" or "0",
// whatever the case and outer spaces. Any other text, such as "yes", gives the caller's fallback,
// so the fallback also decides what a mistyped value does.
constexpr QLatin1String KEYS_DEBUG_ENABLE = settingKey("KEYS_DEBUG_ENABLE");
constexpr QLatin1String KEYS_STATUS_ENABLE = settingKey("KEYS_STATUS_ENABLE");
constexpr QLatin1String KEYS_INITBOX_ENABLE = settingKey("KEYS_INITBOX_ENABLE");
constexpr QLatin1String KEYS_ADMIN_ENABLE = settingKey("KEYS_ADMIN_ENABLE");
constexpr QLatin1String KEYS_PLAYERCONTROL_ENABLE = settingKey("KEYS_PLAYERCONTROL_ENABLE");
constexpr QLatin1String KEYS_VIGIL_ENABLE = settingKey("KEYS_VIGIL_ENABLE");
constexpr QLatin1String KEYS_VIRTUAL_KEYBOARD_ENABLE = settingKey("KEYS_VIRTUAL_KEYBOARD_ENABLE");
// playerSettingString treats an empty stored text like a missing one. A caller that must tell "set
// to empty" from "not set" cannot do so through that function.
constexpr QLatin1String KEYS_INITBOX_PASSWORD = settingKey("KEYS_INITBOX_PASSWORD");
constexpr QLatin1String KEYS_ADMIN_PASSWORD = settingKey("KEYS_ADMIN_PASSWORD");
constexpr QLatin1String SEND_DEVICE_ANM = settingKey("SEND_DEVICE_ANM");
constexpr QLatin1String USE_WEBENGINE_DEBUG = settingKey("USE_WEBENGINE_DEBUG");
// The value arrives as one text; playerSettingString neither splits nor trims it.
constexpr QLatin1String WEBENGINE_WHITELIST = settingKey("WEBENGINE_WHITELIST");
constexpr QLatin1String ENABLE_WEBSECURITY = settingKey("ENABLE_WEBSECURITY");
constexpr QLatin1String ENABLE_EXECWIDGET = settingKey("ENABLE_EXECWIDGET");
constexpr QLatin1String USE_VIRTUAL_KEYBOARD = settingKey("USE_VIRTUAL_KEYBOARD");
constexpr QLatin1String VIRTUAL_KEYBOARD_FILE = settingKey("VIRTUAL_KEYBOARD_FILE");
constexpr QLatin1String VIRTUAL_KEYBOARD_DEFAULT_LAYOUT = settingKey("VIRTUAL_KEYBOARD_DEFAULT_LAYOUT");
constexpr QLatin1String ENABLE_VIRTUAL_KEYBOARD_LAYOUT_CHANGE = settingKey("ENABLE_VIRTUAL_KEYBOARD_LAYOUT_CHANGE");
constexpr QLatin1String SHOW_VIRTUAL_KEYBOARD_ICON = settingKey("SHOW_VIRTUAL_KEYBOARD_ICON");
constexpr QLatin1String VIRTUAL_KEYBOARD_SCALE_FACTOR = settingKey("VIRTUAL_KEYBOARD_SCALE_FACTOR");
constexpr QLatin1String VIRTUAL_KEYBOARD_POSITION_RESET_TIMEOUT = settingKey("VIRTUAL_KEYBOARD_POSITION_RESET_TIMEOUT");
constexpr QLatin1String VIRTUAL_KEYBOARD_DEFAULT_X = settingKey("VIRTUAL_KEYBOARD_DEFAULT_X");
constexpr QLatin1String VIRTUAL_KEYBOARD_DEFAULT_Y = settingKey("VIRTUAL_KEYBOARD_DEFAULT_Y");
constexpr QLatin1String VIRTUAL_KEYBOARD_DRAG_ENABLED = settingKey("VIRTUAL_KEYBOARD_DRAG_ENABLED");
constexpr QLatin1String ENABLE_VIRTUAL_KEYBOARD_WEB_JAVASCRIPT = settingKey("ENABLE_VIRTUAL_KEYBOARD_WEB_JAVASCRIPT");
constexpr QLatin1String ENABLE_WEB_CACHING = settingKey("ENABLE_WEB_CACHING");
constexpr QLatin1String ENABLE_WEB_SCROLLBARS = settingKey("ENABLE_WEB_SCROLLBARS");
constexpr QLatin1String ALLOW_WEB_GEOLOCATION = settingKey("ALLOW_WEB_GEOLOCATION");
constexpr QLatin1String ALLOW_WEB_MEDIACAPTURE = settingKey("ALLOW_WEB_MEDIACAPTURE");
constexpr QLatin1String ALLOW_WEB_DESKTOPCAPTURE = settingKey("ALLOW_WEB_DESKTOPCAPTURE");
constexpr QLatin1String RELOAD_WEBSITES_ON_PLAY = settingKey("RELOAD_WEBSITES_ON_PLAY");
constexpr QLatin1String SYNC_MASTER_PRIORITY = settingKey("SYNC_MASTER_PRIORITY");
constexpr QLatin1String SYNC_MASTER_SCREEN = settingKey("SYNC_MASTER_SCREEN");
constexpr QLatin1String SYNC_MASTER_SPLIT = settingKey("SYNC_MASTER_SPLIT");
constexpr QLatin1String SYNC_MULTICAST_IP = settingKey("SYNC_MULTICAST_IP");
constexpr QLatin1String SYNC_MASTER_ALGORITHM = settingKey("SYNC_MASTER_ALGORITHM");
constexpr QLatin1String SYNC_ENABLE_SYNCED_SWITCH = settingKey("SYNC_ENABLE_SYNCED_SWITCH");
constexpr QLatin1String SYNC_ENABLE_SYNCTAGS = settingKey("SYNC_ENABLE_SYNCTAGS");
// The unit is part of the key's text here. The TIMEOUT_ keys at the top have none in theirs, so
// check the reading code before changing such a value.
constexpr QLatin1String SYNC_HEARTBEAT_INTERVAL_MS = settingKey("SYNC_HEARTBEAT_INTERVAL_MS");
constexpr QLatin1String SYNC_HEARTBEAT_TIMEOUT_MS = settingKey("SYNC_HEARTBEAT_TIMEOUT_MS");
constexpr QLatin1String SYNC_GROUP = settingKey("SYNC_GROUP");
// playerSettingInt lets any int through, for example 70000, although a UDP port ends at 65535.
constexpr QLatin1String SYNC_UDP_PORT = settingKey("SYNC_UDP_PORT");
// Spelt SYNCTAG_ without an underscore after SYNC, so a search for the prefix SYNC_ does not find
// this key.
constexpr QLatin1String SYNCTAG_PRELOAD_THRESHOLD = settingKey("SYNCTAG_PRELOAD_THRESHOLD");
constexpr QLatin1String DISABLE_SYNC_FOR_EVENTS = settingKey("DISABLE_SYNC_FOR_EVENTS");
constexpr QLatin1String SKIP_SYNCTAGS_ON_DISABLED_SYNC = settingKey("SKIP_SYNCTAGS_ON_DISABLED_SYNC");
constexpr QLatin1String SYNC_DISTRIBUTE_LIVETAGS = settingKey("SYNC_DISTRIBUTE_LIVETAGS");

} // namespace playerkeys
