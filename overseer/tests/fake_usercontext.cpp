// The session program's command object as far as the watchdog uses it:
// claims "com.orvanta.tools.ovUserContext" and serves setMainWindowPosition
// at "/Cmd", printing each call as a line
//   "setMainWindowPosition <pid> <topMost> <fullscreen> <x> <y> <width> <height>"
// and answering true. Prints "ready" once the name is claimed. With
// "fail <n>" the first n calls get an error reply without any text (as when
// the bus connection is down).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>

#include <QStringList>

#include <cstdio>

class Cmd : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovUserContext.Cmd")
public:
    int failures = 0;

public slots:
    bool setMainWindowPosition(int pid, bool topMost, bool fullscreen, int x, int y, int width, int height)
    {
        if (failures > 0) {
            --failures;
            std::printf("failed setMainWindowPosition %d\n", pid);
            std::fflush(stdout);
            sendErrorReply(QStringLiteral("com.orvanta.tools.ovUserContext.Busy"), QString());
            return false;
        }
        std::printf("setMainWindowPosition %d %d %d %d %d %d %d\n", pid, topMost ? 1 : 0, fullscreen ? 1 : 0, x, y,
                    width, height);
        std::fflush(stdout);
        return true;
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Cmd cmd;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("fail"))
        cmd.failures = arguments.at(2).toInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/Cmd"), &cmd, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.orvanta.tools.ovUserContext")))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_usercontext.moc"
