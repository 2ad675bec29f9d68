// A Qt plug-in addon for the tests, with the box's input plug-in id.
#include <QObject>
#include <QtPlugin>

class TestInputPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.orvanta.plugin.InputPluginInterface")

public:
    Q_INVOKABLE int answer() const { return 42; }
};

#include "testplugin.moc"
