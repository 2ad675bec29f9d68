#pragma once

#include <QLatin1String>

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
constexpr QLatin1String OV_LOGSLAVE("OV_LOGSLAVE");

// Shared by every program. Config::isCommonKey tells which of them are always
// stored under the module key "common"; the others each program keeps under
// its own module key.
constexpr QLatin1String BOXID("BOXID");
constexpr QLatin1String BOX_MODE("BOX_MODE");
constexpr QLatin1String DOWNLOAD_LIMIT("DOWNLOAD_LIMIT");
constexpr QLatin1String DOWNLOAD_LIMIT_SLOT("DOWNLOAD_LIMIT_SLOT");
constexpr QLatin1String HTTPS("HTTPS");
constexpr QLatin1String IGNORE_SSL_ERRORS("IGNORE_SSL_ERRORS");
constexpr QLatin1String LOGLEVEL("LOGLEVEL");
constexpr QLatin1String LOGRULES("LOGRULES");
constexpr QLatin1String OFFLINE_PLAYER("OFFLINE_PLAYER");
constexpr QLatin1String PROXY("PROXY");
constexpr QLatin1String PROXY_USER("PROXY_USER");
constexpr QLatin1String PROXY_PASS("PROXY_PASS");
constexpr QLatin1String SERVER("SERVER");
constexpr QLatin1String UPDATE_HOSTS_TABLE("UPDATE_HOSTS_TABLE");
constexpr QLatin1String USE_CMSPROXY_AS_WEBPROXY("USE_CMSPROXY_AS_WEBPROXY");
constexpr QLatin1String WEBPROXY("WEBPROXY");
constexpr QLatin1String WEBPROXY_USER("WEBPROXY_USER");
constexpr QLatin1String WEBPROXY_PASS("WEBPROXY_PASS");

// The agent's own keys (module key "Downlink").

// Clean-up of old content.
constexpr QLatin1String CLEANUP_AGE("CLEANUP_AGE");
constexpr QLatin1String CLEANUP_ENABLED("CLEANUP_ENABLED");
constexpr QLatin1String CLEANUP_EXCLUDE("CLEANUP_EXCLUDE");

// Intervals in seconds; each of the agent's schedules is named after its key.
constexpr QLatin1String I_ACTION_LIST("I_ACTION_LIST");
constexpr QLatin1String I_CHART_CLEANUP("I_CHART_CLEANUP");
constexpr QLatin1String I_CHART_REFRESH_SYS("I_CHART_REFRESH_SYS");
constexpr QLatin1String I_CHART_SEND("I_CHART_SEND");
constexpr QLatin1String I_CHART_WIFI("I_CHART_WIFI");
constexpr QLatin1String I_COLLECT_ANM("I_COLLECT_ANM");
constexpr QLatin1String I_COLLECT_STATUS("I_COLLECT_STATUS");
constexpr QLatin1String I_CONFIGUPLOAD("I_CONFIGUPLOAD");
constexpr QLatin1String I_HUB_SENDREPORTS("I_HUB_SENDREPORTS");
constexpr QLatin1String I_PLAYERDETAILS("I_PLAYERDETAILS");
constexpr QLatin1String I_PLAYTIMES("I_PLAYTIMES");
constexpr QLatin1String I_SCREENSTATUS("I_SCREENSTATUS");
constexpr QLatin1String I_SEND_ANM("I_SEND_ANM");
constexpr QLatin1String I_SEND_PLAYER_HEARTBEAT("I_SEND_PLAYER_HEARTBEAT");
constexpr QLatin1String I_SEND_STATUS("I_SEND_STATUS");
constexpr QLatin1String I_SENDLOG_CHECK("I_SENDLOG_CHECK");
constexpr QLatin1String I_SENDLOG_NORMAL("I_SENDLOG_NORMAL");
constexpr QLatin1String I_SENDLOG_QUICK("I_SENDLOG_QUICK");
constexpr QLatin1String I_SPOT_PLAYTIMES("I_SPOT_PLAYTIMES");
constexpr QLatin1String I_SPOT_STATISTICS("I_SPOT_STATISTICS");
constexpr QLatin1String I_TIME("I_TIME");
constexpr QLatin1String I_UDC_CLEANUP("I_UDC_CLEANUP");
constexpr QLatin1String I_UPLOAD("I_UPLOAD");

// Warning and critical thresholds of system values.
constexpr QLatin1String L_CPU_WARN("L_CPU_WARN");
constexpr QLatin1String L_CPU_CRITICAL("L_CPU_CRITICAL");
constexpr QLatin1String L_DISK_WARN("L_DISK_WARN");
constexpr QLatin1String L_DISK_CRITICAL("L_DISK_CRITICAL");
constexpr QLatin1String L_GPU_WARN("L_GPU_WARN");
constexpr QLatin1String L_GPU_CRITICAL("L_GPU_CRITICAL");
constexpr QLatin1String L_SPACE_WARN("L_SPACE_WARN");
constexpr QLatin1String L_SPACE_CRITICAL("L_SPACE_CRITICAL");
constexpr QLatin1String L_SYS_WARN("L_SYS_WARN");
constexpr QLatin1String L_SYS_CRITICAL("L_SYS_CRITICAL");

// Limits and other integers.
constexpr QLatin1String MAX_FAILED_SOAP_CHECKS("MAX_FAILED_SOAP_CHECKS");
constexpr QLatin1String MAX_LOGFILE_AGE("MAX_LOGFILE_AGE");
constexpr QLatin1String MAX_OFFLINE_TIME("MAX_OFFLINE_TIME");
constexpr QLatin1String HEARTBEAT_COMM_TIMEOUT("HEARTBEAT_COMM_TIMEOUT");
constexpr QLatin1String I_HUB_REPORT_LIMIT("I_HUB_REPORT_LIMIT");
constexpr QLatin1String TIMESYNC_BEHAVIOUR("TIMESYNC_BEHAVIOUR");

// Switches.
constexpr QLatin1String FULL_PLAYLIST_ONLY("FULL_PLAYLIST_ONLY");
constexpr QLatin1String ONLY_RESTART_AT_CONFSYNC("ONLY_RESTART_AT_CONFSYNC");
constexpr QLatin1String SEND_ANM("SEND_ANM");
constexpr QLatin1String SEND_EXTENDED_LOGFOLDERS("SEND_EXTENDED_LOGFOLDERS");
constexpr QLatin1String SPOT_PLAYTIMES("SPOT_PLAYTIMES");

// A log-level word as for LOGLEVEL.
constexpr QLatin1String EXTENDED_LOGS_LOGLEVEL("EXTENDED_LOGS_LOGLEVEL");

// The screen keys (module key "ScreenController"): the agent writes the control
// types and the number of screens, the display controller reads them all, the
// setup wizard uses the orientations and ENABLE_AUTOSCREEN.
constexpr QLatin1String ENABLE_AUTOSCREEN("ENABLE_AUTOSCREEN");
constexpr QLatin1String NR_OF_SCREENS("NR_OF_SCREENS");
constexpr QLatin1String ORIENTATION("ORIENTATION");
constexpr QLatin1String ORIENTATION_2("ORIENTATION_2");
constexpr QLatin1String SCREEN_CONTROL_TYPE("SCREEN_CONTROL_TYPE");
constexpr QLatin1String SCREEN_CONTROL_TYPE_2("SCREEN_CONTROL_TYPE_2");
constexpr QLatin1String SCREEN_DEVICE("SCREEN_DEVICE");
constexpr QLatin1String SCREEN_DEVICE_2("SCREEN_DEVICE_2");
constexpr QLatin1String VCP_POWER_OFF("VCP_POWER_OFF");
constexpr QLatin1String VCP_POWER_OFF_2("VCP_POWER_OFF_2");
