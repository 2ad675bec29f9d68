/*
 * Passes the addon's description on to QPluginAddon unchanged and adds only a debug line with the
 * abi number, under a logging category of its own.
 */
#include "overseer/systemlogreaderplugin.h"

Q_LOGGING_CATEGORY(lcSystemLogReaderPlugin, "plugins.systemlogreader")

SystemLogReaderPlugin::SystemLogReaderPlugin(QObject *parent, const QString &componentName, const QString &path,
                                             const QString &subType, int abi)
    : QPluginAddon(parent, componentName, path, subType, abi)
{
    qCDebug(lcSystemLogReaderPlugin, "SystemLogReaderPlugin::SystemLogReaderPlugin(), abi: %d", abi);
}
