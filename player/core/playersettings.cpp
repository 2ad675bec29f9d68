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
    return value.isValid() && ok ? number : fallback;
}
