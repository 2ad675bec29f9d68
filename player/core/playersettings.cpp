/*
 * Reads single settings from the process's Config and returns the caller's fallback when there is
 * no Config or no usable value.
 */
#include "player/core/playersettings.h"

#include "settings/config.h"

int playerSettingInt(const QString &key, int fallback)
{
    Config *config = Config::instance();
    if (!config)
        return fallback;
    const QVariant value = config->value(key);
    bool ok = false;
    const int number = value.toInt(&ok);
    // A stored 0 is a value and is returned; text that is no whole number clears ok and gives the
    // fallback.
    return value.isValid() && ok ? number : fallback;
}

QString playerSettingString(const QString &key, const QString &fallback)
{
    Config *config = Config::instance();
    if (!config)
        return fallback;
    const QVariant value = config->value(key);
    // An empty stored text counts as no value.
    return value.isValid() && !value.toString().isEmpty() ? value.toString() : fallback;
}

bool playerSettingBool(const QString &key, bool fallback)
{
    Config *config = Config::instance();
    if (!config)
        return fallback;
    // " TRUE " becomes "true" here; "yes" or "2" matches neither list and gives the fallback.
    const QString text = config->value(key).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}
