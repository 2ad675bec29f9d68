#pragma once

#include <QString>

// A whole-number setting of the player (its own module), read from the
// process's settings object; fallback when the key has no value there.
int playerSettingInt(const QString &key, int fallback);

// The same for a text and a switch ("true"/"false" or a number).
QString playerSettingString(const QString &key, const QString &fallback);
bool playerSettingBool(const QString &key, bool fallback);
