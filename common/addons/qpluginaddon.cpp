/*
 * Wraps a Qt plug-in: the constructor checks the file and prepares a loader, and the plug-in's
 * code is loaded only on a later call. Without a usable file m_loader stays null, and those calls
 * report failure.
 */
#include "addons/qpluginaddon.h"

#include "addons/addonmetadata.h"

#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>

Q_LOGGING_CATEGORY(lcQPluginAddon, "addon.impl.qplugin")

QPluginAddon::QPluginAddon(QObject *parent, const QString &componentName, const QString &path,
                           const QString &subType, int abi)
    : Addon(Qtlib, parent, componentName, path, subType)
    , m_abi(abi)
{
    const QString pluginFile = path + QLatin1String(addonmetadata::librarySuffix);
    const QString absolute = QFileInfo(pluginFile).absoluteFilePath();
    // isLibrary judges by the file name's suffix, not by the content; a bad file shows only on
    // loading.
    if (!QFileInfo::exists(pluginFile) || !QLibrary::isLibrary(pluginFile)) {
        qCDebug(lcQPluginAddon) << "failed to load file" << absolute;
        return;
    }
    qCDebug(lcQPluginAddon) << "QPluginAddon:" << absolute;
    m_loader = new QPluginLoader(pluginFile, this);
}

QObject *QPluginAddon::instance()
{
    // QPluginLoader loads the plug-in itself here if that has not happened yet.
    return m_loader ? m_loader->instance() : nullptr;
}

bool QPluginAddon::loadAddonImplementation()
{
    if (!m_loader)
        return false;
    if (m_loader->load())
        return true;
    qCDebug(lcQPluginAddon) << "QPluginAddon error:" << m_loader->errorString();
    return false;
}
