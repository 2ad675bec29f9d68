/*
 * Passes the addon's description on to the Qt plug-in base class and logs the ABI number it was
 * created with.
 */
#include "shell/inputplugin.h"

Q_LOGGING_CATEGORY(lcInputPlugin, "plugins.input")

InputPlugin::InputPlugin(QObject *parent, const QString &componentName, const QString &path,
                         const QString &subType, int abi)
    : QPluginAddon(parent, componentName, path, subType, abi)
{
    qCDebug(lcInputPlugin) << "InputPlugin::InputPlugin(), abi: " << abi;
}
