#pragma once

#include "settings/config.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayerConfig)

// The player's settings: Config with the module key "Player" and the player's
// defaults (PlayerConfig::loadDefaults, keys in core/playersettingkeys.h).
//
// instance() is the process-wide object; the first call must come from the
// main thread during start-up, before other threads exist (it takes no lock).
// Every later call opens the calling thread's settings connection first. The
// public constructor builds a free-standing, fully loaded object over the same
// store: the QML type "Config" creates one per QML instance.
class PlayerConfig : public Config
{
    Q_OBJECT

public:
    explicit PlayerConfig(QObject *parent = nullptr);

    static PlayerConfig *instance();

    // RENDERER without regard to case: 1 "opengl", 2 "auto" or "opengles",
    // 3 "software"; anything else warns and answers 2.
    int getRenderer();

protected:
    void loadDefaults() override;
};
