/*
 * Reads the display controller's settings for a given screen and supplies their defaults. Callers
 * pass the plain key and the screen number; the name is completed here before the general getters
 * look it up.
 */
#include "screencontroller/screencontrollerconfig.h"

Q_LOGGING_CATEGORY(lcScreenControllerConfig, "screencontrollerconfig")

ScreenControllerConfig::ScreenControllerConfig()
    : Config(QStringLiteral("ScreenController"), QStringLiteral("ovScreenController"))
{
    qCDebug(lcScreenControllerConfig, "Constructor ScreenControllerConfig");
}

ScreenControllerConfig *ScreenControllerConfig::instance()
{
    return Config::instanceOf<ScreenControllerConfig>();
}

QString ScreenControllerConfig::screenKey(const QString &key, int screenNumber)
{
    // Every number but 1 gets the suffix: ORIENTATION stays as it is for screen 1 and becomes
    // ORIENTATION_2 for screen 2, but also for 3 or 0.
    return screenNumber == 1 ? key : key + QStringLiteral("_2");
}

QString ScreenControllerConfig::screenString(const QString &key, int screenNumber)
{
    return getString(screenKey(key, screenNumber));
}

int ScreenControllerConfig::screenInt(const QString &key, int screenNumber)
{
    return getInt(screenKey(key, screenNumber));
}

void ScreenControllerConfig::loadDefaults()
{
    qCDebug(lcScreenControllerConfig, "Loading default settings in ScreenControllerConfig");
    const QString undefined = QStringLiteral("Undefined");
    const QString off = QStringLiteral("OFF");
    // A per-screen setting needs a default under both names, since screenKey picks exactly one of
    // them and never tries the other.
    setDefault(QStringLiteral("ORIENTATION"), 0);
    setDefault(QStringLiteral("ORIENTATION_2"), 0);
    setDefault(QStringLiteral("SCREEN_CONTROL_TYPE"), undefined);
    setDefault(QStringLiteral("SCREEN_CONTROL_TYPE_2"), undefined);
    setDefault(QStringLiteral("VCP_POWER_OFF"), off);
    setDefault(QStringLiteral("VCP_POWER_OFF_2"), off);
    setDefault(QStringLiteral("LOGLEVEL"), QStringLiteral("NOTICE"));
    setDefault(QStringLiteral("SCREEN_DEVICE"), QString());
    setDefault(QStringLiteral("SCREEN_DEVICE_2"), QString());
    setDefault(QStringLiteral("NR_OF_SCREENS"), 2);
    setDefault(QStringLiteral("ENABLE_AUTOSCREEN"), true);
}
