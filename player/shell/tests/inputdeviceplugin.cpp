// An input device for the tests: records what the player calls, in order, and
// calls the player's handlers when the test asks it to.
#include "shell/inputplugininterface.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QStringList>

// Every overridden method appends one entry to m_calls, which the test reads through the "calls"
// property, so whole call sequences can be compared. Paths and modes are part of the entry, as in
// "setMode 2"; handlers are recorded by the setter's name alone.
class InputDevicePlugin : public QObject, public InputPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID InputPluginInterface_iid)
    Q_INTERFACES(InputPluginInterface)
    Q_PROPERTY(QStringList calls MEMBER m_calls)

public:
    bool deviceConnected() override
    {
        m_calls << QStringLiteral("deviceConnected");
        return true;
    }
    void start() override { m_calls << QStringLiteral("start"); }
    void setConfigFile(const QString &path) override { m_calls << QStringLiteral("setConfigFile ") + path; }
    void setMode(int mode) override { m_calls << QStringLiteral("setMode %1").arg(mode); }
    void setKeyHandler(KeyHandler handler) override { keep(m_key, std::move(handler), "setKeyHandler"); }
    void setSpotMessageHandler(SpotMessageHandler handler) override
    {
        keep(m_spotMessage, std::move(handler), "setSpotMessageHandler");
    }
    void setConnectionHandler(ConnectionHandler handler) override
    {
        keep(m_connection, std::move(handler), "setConnectionHandler");
    }
    void setActivityHandler(ActivityHandler handler) override
    {
        keep(m_activity, std::move(handler), "setActivityHandler");
    }

    // The handler must have been set before. The event lives on the stack, so the pointer passed
    // is valid only until the handler returns.
    Q_INVOKABLE void fireActivity(int type)
    {
        QEvent event{QEvent::Type(type)};
        m_activity(&event);
    }
    Q_INVOKABLE void fireConnection(bool connected) { m_connection(connected); }
    Q_INVOKABLE void fireKey(int key, int screenNr)
    {
        // A key press without modifiers or text; no matching release follows.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        m_key(&event, screenNr);
    }

private:
    // Records the setter's name, then moves the handler into its member. Setting a handler twice
    // keeps the later one but leaves both entries in the list.
    template<typename Handler>
    void keep(Handler &slot, Handler handler, const char *call)
    {
        m_calls << QString::fromLatin1(call);
        slot = std::move(handler);
    }

    // Not cleared here, so entries add up over the life of the plugin.
    QStringList m_calls;
    KeyHandler m_key;
    SpotMessageHandler m_spotMessage;
    ConnectionHandler m_connection;
    ActivityHandler m_activity;
};

#include "inputdeviceplugin.moc"
