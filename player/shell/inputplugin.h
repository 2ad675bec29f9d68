#pragma once

#include "addons/qpluginaddon.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcInputPlugin)

// An input-device Qt plug-in as an addon (SubType "InputPlugin" of a "Qtlib"
// description). Loading is the Qt plug-in loading of the base; the window
// controller loads and connects it.
class InputPlugin : public QPluginAddon
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit InputPlugin(QObject *parent = nullptr, const QString &componentName = {},
                                     const QString &path = {}, const QString &subType = {}, int abi = -1);
};
