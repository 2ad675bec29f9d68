#pragma once

#include <QString>
#include <QtPlugin>

#include <functional>

class QEvent;
class QKeyEvent;

// What an input-device Qt plug-in offers the player (the plug-in comes from
// outside; only this call order and these arguments are fixed): the window
// controller sets the mode and the settings file, hands over its four
// handlers, reads whether the device is connected and then starts it. The
// plug-in calls the handlers on the GUI thread.
class InputPluginInterface
{
public:
    using KeyHandler = std::function<void(QKeyEvent *event, int screenNr)>;
    using SpotMessageHandler = std::function<void(const QString &uniqueID, const QString &value)>;
    using ConnectionHandler = std::function<void(bool connected)>;
    using ActivityHandler = std::function<void(QEvent *event)>;

    virtual ~InputPluginInterface() = default;

    virtual bool deviceConnected() = 0;
    virtual void start() = 0;
    virtual void setConfigFile(const QString &path) = 0;
    virtual void setMode(int mode) = 0;
    virtual void setKeyHandler(KeyHandler handler) = 0;
    virtual void setSpotMessageHandler(SpotMessageHandler handler) = 0;
    virtual void setConnectionHandler(ConnectionHandler handler) = 0;
    virtual void setActivityHandler(ActivityHandler handler) = 0;
};

#define InputPluginInterface_iid "com.orvanta.plugin.InputPluginInterface"
Q_DECLARE_INTERFACE(InputPluginInterface, InputPluginInterface_iid)
