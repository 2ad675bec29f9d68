/*
 * Supplies the fallback values of the updater's settings and the one object per process through
 * which they are read. Offline and unverified updates both start switched off, so a box allows
 * either only once its setting says so.
 */
#include "updater/program/updaterconfig.h"

Q_LOGGING_CATEGORY(lcUpdaterConfig, "updaterconfig")

UpdaterConfig::UpdaterConfig(QObject *parent)
    : Config(QStringLiteral("Updater"), QStringLiteral("ovUpdater"), parent)
{
    qCDebug(lcUpdaterConfig, "Constructor UpdaterConfig");
}

UpdaterConfig *UpdaterConfig::instance()
{
    return Config::instanceOf<UpdaterConfig>();
}

void UpdaterConfig::loadDefaults()
{
    qCDebug(lcUpdaterConfig, "Loading default settings in UpdaterConfig");
    setDefault(DOWNLOAD_LIMIT, 0);
    setDefault(DOWNLOAD_LIMIT_SLOT, QString());
    setDefault(I_UPDATE, 60);
    setDefault(I_UPDATE_APPLY, 60);
    setDefault(ENABLE_OFFLINE_UPDATES, false);
    setDefault(ALLOW_UNVERIFIED_UPDATES, false);
    setDefault(LOGLEVEL, QStringLiteral("NOTICE"));
}
