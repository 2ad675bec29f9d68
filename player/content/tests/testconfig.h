#pragma once

#include "settings/config.h"

#include <QString>
#include <QVariant>

// The player's settings object of a test, with the given values on top.
inline Config *playerTestConfig()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
    return Config::instance();
}

inline void setPlayerSetting(const QString &key, const QVariant &value)
{
    playerTestConfig()->setLocalValue(key, value);
}
