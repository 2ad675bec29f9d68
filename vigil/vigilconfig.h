#pragma once

#include "settings/config.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVigilConfig)

// The watcher's settings: the shared store under the module key "Vigil",
// with the stability thresholds of the window and the days the statistics
// database keeps. instance() may be called on any thread (each gets its own
// database connection).
class VigilConfig : public Config
{
    Q_OBJECT

public:
    explicit VigilConfig(QObject *parent = nullptr);

    static VigilConfig *instance() { return Config::instanceOf<VigilConfig>(); }

protected:
    void loadDefaults() override;
};
