// A stand-in for another program of the box on the test's private bus.
//   fake_peer screencontroller write|fail
//   fake_peer player <bus name> true|false|error
//   fake_peer instance <program name>
// Prints "ready" once it holds its name, then serves until it is ended.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>

#include <cstdio>
#include <memory>

// Answers the screenshot call by writing a file or, when not told to write, by returning normally
// without one. The D-Bus call succeeds either way, so the caller can tell the difference only by
// looking for the file.
class ScreenControllerInfo : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovScreenController.Info")

public:
    explicit ScreenControllerInfo(bool writes) : m_writes(writes) {}

public slots:
    void saveScreenshot(const QString &path)
    {
        if (!m_writes)
            return;
        QFile file(path);
        // The 8-byte PNG signature and 15 bytes of text: it starts like a picture but cannot be
        // decoded as one.
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("\x89PNG\r\n\x1a\nfake screenshot", 23));
    }

private:
    bool m_writes;
};

// QDBusContext gives the slot access to the call it is serving, which it needs to reply with an
// error instead of a value.
class PlayerDetails : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovPlayer.Details")

public:
    explicit PlayerDetails(const QString &answer) : m_answer(answer) {}

public slots:
    bool hasSecureSpotModeEnabled()
    {
        if (m_answer == QLatin1String("error")) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("broken player"));
            // sendErrorReply has already answered the call, so this value is not sent; it only
            // satisfies the return type.
            return false;
        }
        return m_answer == QLatin1String("true");
    }

private:
    QString m_answer;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exit code 2 stands for wrong arguments, 1 for a failed registration on the bus.
    if (args.size() < 3)
        return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::unique_ptr<QObject> object;
    QString name;
    const QString mode = args[1];
    if (mode == QLatin1String("screencontroller")) {
        name = QStringLiteral("com.orvanta.tools.ovScreenController");
        object = std::make_unique<ScreenControllerInfo>(args[2] == QLatin1String("write"));
    } else if (mode == QLatin1String("player") && args.size() >= 4) {
        name = args[2];
        object = std::make_unique<PlayerDetails>(args[3]);
    } else if (mode == QLatin1String("instance")) {
        name = QStringLiteral("com.orvanta.tools.") + args[2];
        // Here only the bus name counts, so a plain object without slots of its own is enough.
        object = std::make_unique<QObject>();
    } else {
        return 2;
    }
    // The object goes first: a caller that sees the name may call at once and must find the object
    // there.
    if (!bus.registerObject(QStringLiteral("/"), object.get(), QDBusConnection::ExportAllSlots)
        || !bus.registerService(name))
        return 1;
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a waiting test would not see the line
    // while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}

#include "fake_peer.moc"
