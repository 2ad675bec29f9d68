// A stand-in for the display controller on the test's bus: it claims its bus
// name and serves the screen information at "/", printing one line per method
// call ("<method> <argument> caller=<pid>") after "ready <pid>". Runs until
// standard input closes or it is terminated.
//
//   fake_screencontroller [--firstDisplayIsPlayer2] [--screens=N]
//                         [--powered-off=<screen number>]... [--fail-queries]
// getStatus answers 0 for the screens 1..N and 1 (unknown) for any other;
// with --fail-queries isScreenPoweredOn and getStatus answer an error reply.
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "fakepeerloop.h"

#include <QCoreApplication>
#include <QFile>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSet>
#include <QStringList>

#include <cstdio>

namespace {

bool firstIsPlayer2 = false;
int screenCount = 1;
QSet<int> poweredOff;
QString screenshotSource;
bool failQueries = false;

// Sends an error reply in place of the slot's return value.
bool failed(const QDBusMessage &message)
{
    if (!failQueries)
        return false;
    message.setDelayedReply(true);
    DBusUtils::sessionBus().send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                          QStringLiteral("The fake display controller was told to fail")));
    return true;
}

void record(const QDBusMessage &message, int screen)
{
    const quint32 caller = DBusUtils::callerPid(DBusUtils::sessionBus(), message);
    std::printf("%s %d caller=%u\n", message.member().toLocal8Bit().constData(), screen, caller);
    std::fflush(stdout);
}

class ScreenInfoAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovScreenController.Info")
    Q_PROPERTY(bool firstDisplayIsPlayer2 READ firstDisplayIsPlayer2)
    Q_PROPERTY(int nrOfScreens READ nrOfScreens)

public:
    explicit ScreenInfoAdaptor(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

    bool firstDisplayIsPlayer2() const { return firstIsPlayer2; }
    int nrOfScreens() const { return screenCount; }

public slots:
    QString getScreenInfo(int screen, const QDBusMessage &message)
    {
        record(message, screen);
        return QStringLiteral("Fake screen %1").arg(screen);
    }
    QString getScreenControlTypeName(int screen, const QDBusMessage &message)
    {
        record(message, screen);
        return screen == 1 ? QStringLiteral("DDC/CI") : QStringLiteral("Undefined");
    }
    bool isScreenPoweredOn(int screen, const QDBusMessage &message)
    {
        record(message, screen);
        if (failed(message))
            return false;
        return !poweredOff.contains(screen);
    }
    int getStatus(int screen, const QDBusMessage &message)
    {
        record(message, screen);
        if (failed(message))
            return 1;
        return screen >= 1 && screen <= screenCount ? 0 : 1;
    }
    // Copies the picture OV_FAKE_SCREENSHOT names to the requested path;
    // without one it writes nothing, as a display that cannot be captured.
    void saveScreenshot(const QString &path, const QDBusMessage &message)
    {
        record(message, 0);
        if (!screenshotSource.isEmpty())
            QFile::copy(screenshotSource, path);
    }
    QString getScreenConfigName(int screen, const QDBusMessage &message)
    {
        record(message, screen);
        return QStringLiteral("screen%1.cfg").arg(screen);
    }
};

} // namespace

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovScreenController"));
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument == QLatin1String("--firstDisplayIsPlayer2"))
            firstIsPlayer2 = true;
        else if (argument.startsWith(QLatin1String("--screens=")))
            screenCount = argument.mid(10).toInt();
        else if (argument.startsWith(QLatin1String("--powered-off=")))
            poweredOff.insert(argument.mid(14).toInt());
        else if (argument == QLatin1String("--fail-queries"))
            failQueries = true;
    }

    screenshotSource = qEnvironmentVariable("OV_FAKE_SCREENSHOT");
    QObject root;
    new ScreenInfoAdaptor(&root);
    if (!DBusUtils::registerService(&root))
        return 1;
    return runFakePeer(app);
}

#include "fake_screencontroller.moc"
