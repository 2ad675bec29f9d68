/*
 * Binds the watcher to its settings store and supplies the defaults: log level NOTICE, stability
 * thresholds of 10 seconds for red and 60 for yellow, and 3 days for the log maximum.
 */
#include "vigil/vigilconfig.h"

Q_LOGGING_CATEGORY(lcVigilConfig, "vigilconfig")

VigilConfig::VigilConfig(QObject *parent)
    : Config(QStringLiteral("Vigil"), QStringLiteral("ovVigil"), parent)
{
    qCDebug(lcVigilConfig, "Constructor VigilConfig");
}

void VigilConfig::loadDefaults()
{
    qCDebug(lcVigilConfig, "Loading default settings in VigilConfig");
    setDefault(QStringLiteral("LOGLEVEL"), QStringLiteral("NOTICE"));
    setDefault(QStringLiteral("VIGIL_STABILITY_RED_THRESHOLD_SECONDS"), 10);
    setDefault(QStringLiteral("VIGIL_STABILITY_YELLOW_THRESHOLD_SECONDS"), 60);
    setDefault(QStringLiteral("VIGIL_LOG_MAX_DAYS"), 3);
}
