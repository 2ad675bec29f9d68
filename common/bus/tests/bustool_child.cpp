// A tool in a process of its own, for the bus tests. Usage:
//   bustool_child register <program> <instance> [stop|crash]
//       claims the tool's bus name through DBusUtils::registerService, prints
//       "registered <pid>" and stays on the bus until standard input closes;
//       exits 1 when the registration fails. With "stop" the shutdown
//       handler runs, and its quit handler prints "owned at quit: <bool>"
//       (whether the name still has an owner then); with "crash" the tool
//       crashes right after the registration.
//   bustool_child reload
//       asks the system bus to reload its configuration.
//   bustool_child address
//       runs busaddress::ensureSessionBusAddress and prints the address in
//       force and the mode of the run folder (octal).
#include "base/rundir.h"
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers who called, so that the test can compare callerPid with its own pid.
class ProbeAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.test.Probe")

public:
    explicit ProbeAdaptor(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

public slots:
    uint CallerPid(const QDBusMessage &message)
    {
        return DBusUtils::callerPid(DBusUtils::sessionBus(), message);
    }
};

int registerTool(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const std::string end = argc > 4 ? argv[4] : "";
    const int instance = std::atoi(argv[3]);
    // As every tool's main does, before any bus connection.
    busaddress::ensureSessionBusAddress();
    if (!end.empty())
        ShutdownHelper::instance().start();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    QObject root;
    new ProbeAdaptor(&root);
    if (!DBusUtils::registerService(&root, instance))
        return 1;
    if (end == "stop") {
        const QString name = DBusUtils::toolBusName(QCoreApplication::applicationName(), instance);
        ShutdownHelper::instance().setQuitHandler([name] {
            std::printf("owned at quit: %s\n", DBusUtils::isServiceRegistered(name) ? "true" : "false");
            std::fflush(stdout);
        });
    } else if (end == "crash") {
        std::raise(SIGSEGV);
    }
    std::printf("registered %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}

int printAddress()
{
    const std::string address = busaddress::ensureSessionBusAddress();
    struct stat info {};
    const int mode = ::stat(rundir::path().c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    std::printf("%s\n%o\n", address.c_str(), mode);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "register") == 0)
        return registerTool(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "address") == 0)
        return printAddress();
    if (argc >= 2 && std::strcmp(argv[1], "reload") == 0) {
        QCoreApplication app(argc, argv);
        DBusUtils::sendReloadConfig();
        return 0;
    }
    return 2;
}

#include "bustool_child.moc"
