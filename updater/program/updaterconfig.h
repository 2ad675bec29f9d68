#pragma once

#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdaterConfig)

// The updater's own keys (module key "Updater").
constexpr QLatin1String I_UPDATE = settingKey("I_UPDATE");
constexpr QLatin1String I_UPDATE_APPLY = settingKey("I_UPDATE_APPLY");
constexpr QLatin1String ENABLE_OFFLINE_UPDATES = settingKey("ENABLE_OFFLINE_UPDATES");
// "true" lets a box that talks plain HTTP and has no signing key install
// packages anyway; an operator sets it on purpose, never the server's default.
constexpr QLatin1String ALLOW_UNVERIFIED_UPDATES = settingKey("ALLOW_UNVERIFIED_UPDATES");

// The updater's settings: the shared store under the module key "Updater"
// with the updater's defaults. One object per process, made on first use.
class UpdaterConfig : public Config
{
    Q_OBJECT

public:
    explicit UpdaterConfig(QObject *parent = nullptr);

    static UpdaterConfig *instance();

protected:
    void loadDefaults() override;
};
