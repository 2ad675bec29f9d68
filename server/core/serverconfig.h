#pragma once

#include "settings/config.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServerConfig)

// The web server's settings: the shared store under the module key "Server",
// with the program's own defaults. instance() may be called on any thread
// (each gets its own database connection).
class ServerConfig : public Config
{
    Q_OBJECT

public:
    explicit ServerConfig(QObject *parent = nullptr);

    static ServerConfig *instance() { return Config::instanceOf<ServerConfig>(); }

protected:
    void loadDefaults() override;
};
