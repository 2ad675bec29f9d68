#pragma once

#include <QLatin1String>
#include <QString>

#include <cstddef>

// A key constant with its length taken from the literal, so that it is a
// constant expression on every compiler (QLatin1String's pointer constructor
// needs strlen, which not every compiler evaluates at compile time).
template <std::size_t N>
constexpr QLatin1String settingKey(const char (&text)[N])
{
    return QLatin1String(text, int(N - 1));
}

// The names of the settings: one constant per key, named after the key. Keys
// are compared exactly (letter case counts). A key's value type follows from
// the getter its readers use, its default from the defaults table of the
// program that owns it (Config::loadDefaults). The other programs define the
// keys of their own modules beside their defaults tables.
//
// The constants are constant-initialised, so static initialisers of any
// translation unit may use them. They convert to QString where a getter takes
// one.

// Switches the logger to its child mode when "true" at start (an environment
// variable, not a setting).
constexpr QLatin1String OV_LOGSLAVE = settingKey("OV_LOGSLAVE");

// Shared by every program. Config::isCommonKey tells which of them are always
// stored under the module key "common"; the others each program keeps under
// its own module key.
constexpr QLatin1String BOXID = settingKey("BOXID");
constexpr QLatin1String BOX_MODE = settingKey("BOX_MODE");
constexpr QLatin1String DOWNLOAD_LIMIT = settingKey("DOWNLOAD_LIMIT");
constexpr QLatin1String DOWNLOAD_LIMIT_SLOT = settingKey("DOWNLOAD_LIMIT_SLOT");
constexpr QLatin1String HTTPS = settingKey("HTTPS");
constexpr QLatin1String IGNORE_SSL_ERRORS = settingKey("IGNORE_SSL_ERRORS");
constexpr QLatin1String LOGLEVEL = settingKey("LOGLEVEL");
constexpr QLatin1String LOGRULES = settingKey("LOGRULES");
constexpr QLatin1String OFFLINE_PLAYER = settingKey("OFFLINE_PLAYER");
constexpr QLatin1String PROXY = settingKey("PROXY");
constexpr QLatin1String SOAP_MAX_REPLY_BYTES = settingKey("SOAP_MAX_REPLY_BYTES");
constexpr QLatin1String SOAP_MAX_REPLY_DEPTH = settingKey("SOAP_MAX_REPLY_DEPTH");
constexpr QLatin1String PROXY_USER = settingKey("PROXY_USER");
constexpr QLatin1String PROXY_PASS = settingKey("PROXY_PASS");
// Seconds a SOAP call to the server may go without moving a byte.
constexpr QLatin1String SOAP_TIMEOUT = settingKey("SOAP_TIMEOUT");
constexpr QLatin1String SERVER = settingKey("SERVER");
constexpr QLatin1String UPDATE_HOSTS_TABLE = settingKey("UPDATE_HOSTS_TABLE");
constexpr QLatin1String USE_CMSPROXY_AS_WEBPROXY = settingKey("USE_CMSPROXY_AS_WEBPROXY");
constexpr QLatin1String WEBPROXY = settingKey("WEBPROXY");
constexpr QLatin1String WEBPROXY_USER = settingKey("WEBPROXY_USER");
constexpr QLatin1String WEBPROXY_PASS = settingKey("WEBPROXY_PASS");

// The agent's own keys (module key "Downlink").

// Clean-up of old content.
constexpr QLatin1String CLEANUP_AGE = settingKey("CLEANUP_AGE");
constexpr QLatin1String CLEANUP_ENABLED = settingKey("CLEANUP_ENABLED");
constexpr QLatin1String CLEANUP_EXCLUDE = settingKey("CLEANUP_EXCLUDE");

// Intervals in seconds; each of the agent's schedules is named after its key.
constexpr QLatin1String I_ACTION_LIST = settingKey("I_ACTION_LIST");
constexpr QLatin1String I_CHART_CLEANUP = settingKey("I_CHART_CLEANUP");
constexpr QLatin1String I_CHART_REFRESH_SYS = settingKey("I_CHART_REFRESH_SYS");
constexpr QLatin1String I_CHART_SEND = settingKey("I_CHART_SEND");
constexpr QLatin1String I_CHART_WIFI = settingKey("I_CHART_WIFI");
constexpr QLatin1String I_COLLECT_ANM = settingKey("I_COLLECT_ANM");
constexpr QLatin1String I_COLLECT_STATUS = settingKey("I_COLLECT_STATUS");
constexpr QLatin1String I_CONFIGUPLOAD = settingKey("I_CONFIGUPLOAD");
constexpr QLatin1String I_HUB_SENDREPORTS = settingKey("I_HUB_SENDREPORTS");
constexpr QLatin1String I_PLAYERDETAILS = settingKey("I_PLAYERDETAILS");
constexpr QLatin1String I_PLAYTIMES = settingKey("I_PLAYTIMES");
constexpr QLatin1String I_SCREENSTATUS = settingKey("I_SCREENSTATUS");
constexpr QLatin1String I_SEND_ANM = settingKey("I_SEND_ANM");
constexpr QLatin1String I_SEND_PLAYER_HEARTBEAT = settingKey("I_SEND_PLAYER_HEARTBEAT");
constexpr QLatin1String I_SEND_STATUS = settingKey("I_SEND_STATUS");
constexpr QLatin1String I_SENDLOG_CHECK = settingKey("I_SENDLOG_CHECK");
constexpr QLatin1String I_SENDLOG_NORMAL = settingKey("I_SENDLOG_NORMAL");
constexpr QLatin1String I_SENDLOG_QUICK = settingKey("I_SENDLOG_QUICK");
constexpr QLatin1String I_SPOT_PLAYTIMES = settingKey("I_SPOT_PLAYTIMES");
constexpr QLatin1String I_SPOT_STATISTICS = settingKey("I_SPOT_STATISTICS");
constexpr QLatin1String I_TIME = settingKey("I_TIME");
constexpr QLatin1String I_UDC_CLEANUP = settingKey("I_UDC_CLEANUP");
constexpr QLatin1String I_UPLOAD = settingKey("I_UPLOAD");

// Warning and critical thresholds of system values.
constexpr QLatin1String L_CPU_WARN = settingKey("L_CPU_WARN");
constexpr QLatin1String L_CPU_CRITICAL = settingKey("L_CPU_CRITICAL");
constexpr QLatin1String L_DISK_WARN = settingKey("L_DISK_WARN");
constexpr QLatin1String L_DISK_CRITICAL = settingKey("L_DISK_CRITICAL");
constexpr QLatin1String L_GPU_WARN = settingKey("L_GPU_WARN");
constexpr QLatin1String L_GPU_CRITICAL = settingKey("L_GPU_CRITICAL");
constexpr QLatin1String L_SPACE_WARN = settingKey("L_SPACE_WARN");
constexpr QLatin1String L_SPACE_CRITICAL = settingKey("L_SPACE_CRITICAL");
constexpr QLatin1String L_SYS_WARN = settingKey("L_SYS_WARN");
constexpr QLatin1String L_SYS_CRITICAL = settingKey("L_SYS_CRITICAL");

// Limits and other integers.
constexpr QLatin1String MAX_FAILED_SOAP_CHECKS = settingKey("MAX_FAILED_SOAP_CHECKS");
constexpr QLatin1String MAX_LOGFILE_AGE = settingKey("MAX_LOGFILE_AGE");
constexpr QLatin1String MAX_OFFLINE_TIME = settingKey("MAX_OFFLINE_TIME");
// The session id (a GUID) of the agent's calls to the server's mail service;
// empty by default, and then no mail is sent.
constexpr QLatin1String MAIL_SESSION_ID = settingKey("MAIL_SESSION_ID");
constexpr QLatin1String HEARTBEAT_COMM_TIMEOUT = settingKey("HEARTBEAT_COMM_TIMEOUT");
constexpr QLatin1String I_HUB_REPORT_LIMIT = settingKey("I_HUB_REPORT_LIMIT");
constexpr QLatin1String TIMESYNC_BEHAVIOUR = settingKey("TIMESYNC_BEHAVIOUR");

// Switches.
constexpr QLatin1String FULL_PLAYLIST_ONLY = settingKey("FULL_PLAYLIST_ONLY");
constexpr QLatin1String ONLY_RESTART_AT_CONFSYNC = settingKey("ONLY_RESTART_AT_CONFSYNC");
constexpr QLatin1String SEND_ANM = settingKey("SEND_ANM");
constexpr QLatin1String SEND_EXTENDED_LOGFOLDERS = settingKey("SEND_EXTENDED_LOGFOLDERS");
constexpr QLatin1String SPOT_PLAYTIMES = settingKey("SPOT_PLAYTIMES");

// A log-level word as for LOGLEVEL.
constexpr QLatin1String EXTENDED_LOGS_LOGLEVEL = settingKey("EXTENDED_LOGS_LOGLEVEL");

// The screen keys (module key "ScreenController"): the agent writes the control
// types and the number of screens, the display controller reads them all, the
// setup wizard uses the orientations and ENABLE_AUTOSCREEN.
constexpr QLatin1String ENABLE_AUTOSCREEN = settingKey("ENABLE_AUTOSCREEN");
constexpr QLatin1String NR_OF_SCREENS = settingKey("NR_OF_SCREENS");
constexpr QLatin1String ORIENTATION = settingKey("ORIENTATION");
constexpr QLatin1String ORIENTATION_2 = settingKey("ORIENTATION_2");
constexpr QLatin1String SCREEN_CONTROL_TYPE = settingKey("SCREEN_CONTROL_TYPE");
constexpr QLatin1String SCREEN_CONTROL_TYPE_2 = settingKey("SCREEN_CONTROL_TYPE_2");
constexpr QLatin1String SCREEN_DEVICE = settingKey("SCREEN_DEVICE");
constexpr QLatin1String SCREEN_DEVICE_2 = settingKey("SCREEN_DEVICE_2");
constexpr QLatin1String VCP_POWER_OFF = settingKey("VCP_POWER_OFF");
constexpr QLatin1String VCP_POWER_OFF_2 = settingKey("VCP_POWER_OFF_2");

// The password settings: their values never reach a log line, and editors
// show them without echo.
inline bool isPasswordKey(const QString &key)
{
    return key == PROXY_PASS || key == WEBPROXY_PASS;
}
