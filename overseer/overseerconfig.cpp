/*
 * Supplies the watchdog's default settings, turns the REBOOT_FRAME text into four cached numbers
 * and keeps reloading the store while it is not writable. The cache uses -1 for not parsed: load()
 * resets it, the next rebootFrame() call fills it under the settings mutex, and isRebootEnabled()
 * then reports what that parse decided. The retry calls itself through single-shot timers, so it
 * needs a running event loop, and it goes on until the store is writable or the given number of
 * attempts is used up.
 */
#include "overseer/overseerconfig.h"

#include <QTimer>

#include <atomic>
#include <cstdio>

Q_LOGGING_CATEGORY(lcOverseerConfig, "overseerconfig")

namespace {

std::atomic<int> retryIntervalMs{10000};

bool isValidTime(int hour, int minute)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

} // namespace

OverseerConfig::OverseerConfig()
    : Config(QStringLiteral("Overseer"), QStringLiteral("ovOverseer"))
{
    qCDebug(lcOverseerConfig, "Constructor OverseerConfig");
}

OverseerConfig *OverseerConfig::instance()
{
    // The first call creates the object and reads the settings (what load()
    // does on a fresh object); later calls open the caller's connection.
    return Config::instanceOf<OverseerConfig>();
}

void OverseerConfig::load()
{
    qCDebug(lcOverseerConfig, "Loading OverseerConfig");
    close();
    reloadConfig();
    // The cached frame is dropped only after the settings were read again. The lock pairs with the
    // one in rebootFrame(), so no caller copies out a half-reset frame.
    QMutexLocker locker(&settingsMutex());
    m_rebootStartHour = m_rebootStartMinute = m_rebootEndHour = m_rebootEndMinute = -1;
    m_rebootEnabled = true;
}

void OverseerConfig::loadDefaults()
{
    qCDebug(lcOverseerConfig, "Loading default settings in OverseerConfig");
    const QString yes = QStringLiteral("true");
    const QString no = QStringLiteral("false");
    setDefault(QStringLiteral("LOGLEVEL"), QStringLiteral("NOTICE"));
    // OverseerWorker multiplies the warn, restart and reboot limits by this for tools such as the
    // screen controller: 30, 60 and 360 become 120, 240 and 1440. The players use the plain
    // values.
    setDefault(QStringLiteral("HEARTBEAT_FACTOR"), 4);
    setDefault(QStringLiteral("HEARTBEAT_WARN"), 30);
    setDefault(QStringLiteral("HEARTBEAT_RESTART"), 60);
    setDefault(QStringLiteral("HEARTBEAT_PENALTY"), 10);
    setDefault(QStringLiteral("HEARTBEAT_MAX_PENALTY"), 20);
    setDefault(QStringLiteral("HEARTBEAT_REBOOT"), 360);
    setDefault(QStringLiteral("REBOOT_FRAME"), QStringLiteral("02:00-03:00"));
    setDefault(QStringLiteral("REBOOT"), yes);
    setDefault(QStringLiteral("CYCLE_MODE"), QStringLiteral("reboot"));
    setDefault(QStringLiteral("ENABLE_DOWNLINK"), yes);
    setDefault(QStringLiteral("ENABLE_SCREEN_CONTROLLER"), yes);
    setDefault(QStringLiteral("ENABLE_UPDATER"), yes);
    setDefault(QStringLiteral("ENABLE_PLAYER"), yes);
    setDefault(QStringLiteral("ENABLE_SERVER"), yes);
    setDefault(QStringLiteral("ENABLE_OVERLAY"), yes);
    setDefault(QStringLiteral("ENABLE_VIGIL"), no);
    setDefault(QStringLiteral("ENABLE_LIFELINE"), no);
    setDefault(QStringLiteral("ENABLE_SEEMETRIX"), no);
    setDefault(QStringLiteral("SEEMETRIX_BINARY_PATH"),
               QStringLiteral("C:\\Program Files (x86)\\Seemetrix\\seemetrix.exe"));
    setDefault(QStringLiteral("ENABLE_CROWDSIGHT"), no);
    setDefault(QStringLiteral("CROWDSIGHT_BINARY_PATH"),
               QStringLiteral("C:\\Program Files (x86)\\CrowdSight-Toolkit\\CrowdSight-Toolkit.exe"));
    setDefault(QStringLiteral("WATSON_PROCESSES"), QStringLiteral("DWWIN|WERFAULT|DW20"));
    setDefault(QStringLiteral("ONSTART_HOSTNAME_RESET"), no);
    setDefault(QStringLiteral("ENABLE_NVIDIA_HOTFIX_CHECK"), true);
}

void OverseerConfig::rebootFrame(int &startHour, int &startMinute, int &endHour, int &endMinute)
{
    QMutexLocker locker(&settingsMutex());
    // A frame with an unreadable or out-of-range part leaves a -1 behind, so it is parsed, and its
    // error logged, again on each call.
    if (m_rebootStartHour == -1 || m_rebootStartMinute == -1 || m_rebootEndHour == -1
        || m_rebootEndMinute == -1)
        parseRebootFrame();
    startHour = m_rebootStartHour;
    startMinute = m_rebootStartMinute;
    endHour = m_rebootEndHour;
    endMinute = m_rebootEndMinute;
}

void OverseerConfig::parseRebootFrame()
{
    // Starts out enabled; the checks below can only switch it off, so one failure is enough
    // whatever the later ones find.
    m_rebootEnabled = true;
    m_rebootStartHour = m_rebootStartMinute = m_rebootEndHour = m_rebootEndMinute = -1;

    const QString frame = getString(QStringLiteral("REBOOT_FRAME"));
    const QByteArray text = frame.toUtf8();
    int startHour = -1, startMinute = -1, endHour = -1, endMinute = -1;
    // All four numbers must be read: "02:00-03:00" gives 4, "02:00" only 2. Leading zeros are
    // optional, and text after the last number is ignored.
    const int read = std::sscanf(text.constData(), "%d:%d-%d:%d", &startHour, &startMinute, &endHour, &endMinute);
    if (read < 4) {
        qCCritical(lcOverseerConfig, "Invalid time frame (need 'hh:mm-hh:mm') but got '%s'.", text.constData());
        m_rebootEnabled = false;
    } else {
        if (!isValidTime(startHour, startMinute)) {
            qCCritical(lcOverseerConfig, "Invalid time value (need 'hh:mm') but got '%s'.", text.constData());
            m_rebootEnabled = false;
        } else {
            m_rebootStartHour = startHour;
            m_rebootStartMinute = startMinute;
            qCDebug(lcOverseerConfig, "Read reboot start time '%02d:%02d' from config file.", startHour,
                    startMinute);
        }
        if (!isValidTime(endHour, endMinute)) {
            qCCritical(lcOverseerConfig, "Invalid time value (need 'hh:mm') but got '%s'.", text.constData());
            m_rebootEnabled = false;
        } else {
            m_rebootEndHour = endHour;
            m_rebootEndMinute = endMinute;
            qCDebug(lcOverseerConfig, "Read reboot end time '%02d:%02d' from config file.", endHour, endMinute);
        }
        // The end must be later on the same day: 23:00-01:00 and 02:00-02:00 are refused. The
        // hours and minutes stored above stay, so callers must ask isRebootEnabled() as well.
        if (endHour < startHour || (endHour == startHour && endMinute <= startMinute)) {
            qCCritical(lcOverseerConfig, "Invalid reboot time frame. End time is before start time!");
            m_rebootEnabled = false;
        }
    }
    // Checked last and on its own, so a valid frame is still parsed and handed out when REBOOT is
    // off.
    if (!getBool(QStringLiteral("REBOOT"))) {
        qCDebug(lcOverseerConfig, "Reboot disabled via config");
        m_rebootEnabled = false;
    }
    qCDebug(lcOverseerConfig, "Reboot enabled: %s", m_rebootEnabled ? "YES" : "NO");
}

bool OverseerConfig::isShutdownMode()
{
    return getString(QStringLiteral("CYCLE_MODE")).compare(QLatin1String("shutdown"), Qt::CaseInsensitive) == 0;
}

// The first attempt happens in the call itself, the others from the timer. With maxTries 30 and
// the 10000 ms pause, attempt 30 comes about 290 s after the first. The counter is not reset after
// a recovery.
void OverseerConfig::retryReloadingOnCorruptConfig(int maxTries)
{
    if (isWritable())
        return;
    ++m_reloadAttempts;
    load();
    if (isWritable()) {
        qCInfo(lcOverseerConfig, "Recovered from corrupt/unreadable config database");
        emit recoveredFromFilesystemError();
        return;
    }
    if (m_reloadAttempts < maxTries) {
        qCWarning(lcOverseerConfig, "Cannot create/open config db with write permissions. Continuing with "
                                    "fallback/default config and retrying in 10 seconds...");
        // Passing this as the context drops the pending call if the object is destroyed first.
        QTimer::singleShot(retryIntervalMs.load(), this, [this, maxTries] { retryReloadingOnCorruptConfig(maxTries); });
    } else {
        qCCritical(lcOverseerConfig, "Cannot create/open config db with write permissions. Giving up...");
    }
}

void OverseerConfig::setRetryIntervalForTesting(int milliseconds)
{
    retryIntervalMs = milliseconds;
}
