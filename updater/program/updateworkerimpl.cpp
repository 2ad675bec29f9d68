/*
 * Passes the update id and package path to the installer engine.
 */
#include "updater/program/updateworkerimpl.h"

UpdateWorkerImpl::UpdateWorkerImpl(int updateId, const QString &packagePath)
    : UpdaterWorker(updateId, packagePath, 0)
{
    setObjectName(QStringLiteral("UpdateWorker"));
}
