#pragma once

#include "addons/addon.h"

// A placeholder: always loaded, does nothing.
class NopAddon : public Addon
{
    Q_OBJECT

public:
    NopAddon(QObject *parent, const QString &name, const QString &file, const QString &subType);

protected:
    bool loadAddonImplementation() override { return true; }
};
