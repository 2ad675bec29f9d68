#pragma once

#include "settings/config.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcInitBoxConfig)

// The setup wizard's settings: the shared store under the module key
// "InitBox". Everything the wizard edits (server, box id, proxy) is a common
// setting; its own table only quietens the log.
class InitBoxConfig : public Config
{
    Q_OBJECT

public:
    explicit InitBoxConfig(QObject *parent = nullptr);

    static InitBoxConfig *instance() { return Config::instanceOf<InitBoxConfig>(); }

protected:
    void loadDefaults() override;
};
