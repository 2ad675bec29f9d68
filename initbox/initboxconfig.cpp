/*
 * Gives the shared settings store the wizard's module key and table name, and a single default of
 * its own that sets LOGLEVEL to NOTICE.
 */
#include "initbox/initboxconfig.h"

Q_LOGGING_CATEGORY(lcInitBoxConfig, "initboxconfig")

InitBoxConfig::InitBoxConfig(QObject *parent)
    : Config(QStringLiteral("InitBox"), QStringLiteral("ovInitBox"), parent)
{
    qCDebug(lcInitBoxConfig, "Constructor InitBoxConfig");
}

void InitBoxConfig::loadDefaults()
{
    qCDebug(lcInitBoxConfig, "Loading default settings in InitBoxConfig");
    setDefault(QStringLiteral("LOGLEVEL"), QStringLiteral("NOTICE"));
}
