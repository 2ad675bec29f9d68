#pragma once

#include "addons/addon.h"

#include <QLoggingCategory>

class QPluginLoader;

Q_DECLARE_LOGGING_CATEGORY(lcQPluginAddon)

// A Qt plug-in the tool loads when it needs it (not at creation). A program
// derives a class per plug-in interface and registers it with AddonFactory
// under its class name; a description's SubType names it. A derived class
// keeps the invokable constructor's signature. Main thread only.
class QPluginAddon : public Addon
{
    Q_OBJECT

public:
    // path is the description's file without suffix; the plug-in is path
    // with ".so" appended.
    Q_INVOKABLE explicit QPluginAddon(QObject *parent = nullptr, const QString &componentName = {},
                                      const QString &path = {}, const QString &subType = {}, int abi = 0);

    int abi() const { return m_abi; }
    // The plug-in file exists and is a loadable library; otherwise the
    // factory creates no addon.
    bool hasPluginFile() const { return m_loader != nullptr; }

    // The plug-in's root object once loaded (null before or on failure).
    QObject *instance();

protected:
    // Loads the plug-in; its error is a debug line.
    bool loadAddonImplementation() override;

private:
    int m_abi;
    QPluginLoader *m_loader = nullptr;
};
