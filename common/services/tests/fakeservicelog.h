#pragma once

#include "platform/servicemanager_linux.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>

// The lines fake_service appended to its event log, oldest first.
inline QStringList readFakeServiceLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Kills whatever service processes a test left running and removes every
// record, so the next test starts with an empty service folder.
inline void removeAllServices(const servicemanager::ServiceStore &services)
{
    for (const auto &name : services.names()) {
        const servicemanager::RunState state = services.runState(name);
        if (state.pid != 0)
            ::kill(state.pid, SIGKILL);
        services.remove(name);
    }
}
