#pragma once

#include "updater/updaterworker.h"

// The installer engine as the updater runs it: on a thread of its own, for a
// package that is always a zip file.
class UpdateWorkerImpl : public UpdaterWorker
{
    Q_OBJECT

public:
    UpdateWorkerImpl(int updateId, const QString &packagePath);
};
