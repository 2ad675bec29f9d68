// A stand-in for the server-communication agent on the test's bus: it claims
// the agent's name and serves its state interface at "/" with the property
// isConnected as given, and its download list at "/" with the JSON text of
// the file given (an empty list without one). Prints "ready <pid>" once the
// name is claimed, "clearFinishedDownloads" for each such call, and runs until
// standard input closes or it is terminated.
//
//   fake_downlink [--connected=true|false] [--downloads=<file>]   (default false, no file)
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "fakepeerloop.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QFile>
#include <QStringList>

namespace {

class ServerCommunicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovDownlink.ServerCommunication")
    Q_PROPERTY(bool isConnected READ isConnected)

public:
    ServerCommunicationAdaptor(QObject *parent, bool connected)
        : QDBusAbstractAdaptor(parent)
        , m_connected(connected)
    {
    }

    bool isConnected() const { return m_connected; }

private:
    bool m_connected;
};

class DownloadInfoAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovDownlink.DownloadInfo")

public:
    DownloadInfoAdaptor(QObject *parent, const QString &file)
        : QDBusAbstractAdaptor(parent)
        , m_file(file)
    {
    }

public slots:
    // Read anew on each call, so a test can change the list while it runs.
    QString getDownloadsJSON()
    {
        QFile file(m_file);
        if (m_file.isEmpty() || !file.open(QIODevice::ReadOnly))
            return QStringLiteral("[]");
        return QString::fromUtf8(file.readAll());
    }

    void clearFinishedDownloads()
    {
        std::printf("clearFinishedDownloads\n");
        std::fflush(stdout);
    }

private:
    QString m_file;
};

} // namespace

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovDownlink"));
    const bool connected = QCoreApplication::arguments().contains(QStringLiteral("--connected=true"));
    QObject root;
    new ServerCommunicationAdaptor(&root, connected);
    QString downloads;
    for (const QString &argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String("--downloads=")))
            downloads = argument.mid(int(qstrlen("--downloads=")));
    }
    new DownloadInfoAdaptor(&root, downloads);
    if (!DBusUtils::registerService(&root))
        return 1;
    return runFakePeer(app);
}

#include "fake_downlink.moc"
