// The display controller's information object as far as the watchdog reads
// it: claims "com.orvanta.tools.ovScreenController" and serves the property
// firstDisplayIsPlayer2 with the value of the first argument ("true" or
// "false"). Prints "ready" once the name is claimed.
#include "bus/dbusutils.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

class Info : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovScreenController.Info")
    Q_PROPERTY(bool firstDisplayIsPlayer2 READ firstDisplayIsPlayer2)
public:
    explicit Info(bool value)
        : m_value(value)
    {
    }
    bool firstDisplayIsPlayer2() const { return m_value; }

private:
    bool m_value;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Info info(QCoreApplication::arguments().value(1) == QLatin1String("true"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/"), &info, QDBusConnection::ExportAllProperties)
        || !bus.registerService(DBusUtils::toolBusName(QStringLiteral("ovScreenController"))))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_screencontroller.moc"
