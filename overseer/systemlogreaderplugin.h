#pragma once

#include "addons/qpluginaddon.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSystemLogReaderPlugin)

// The addon kind through which the watchdog finds the system-log reader
// plug-in: an addon description whose sub type is "SystemLogReaderPlugin".
// Registered with the addon factory before the addon manager is first used.
class SystemLogReaderPlugin : public QPluginAddon
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit SystemLogReaderPlugin(QObject *parent = nullptr, const QString &componentName = {},
                                               const QString &path = {}, const QString &subType = {}, int abi = 0);
};
