// Answers questions about the network of the namespace it runs in, one line
// per request on standard input:
//   devices MASK   -> "dev NAME|CONNECTED|ADDRESS|NETMASK|GATEWAY|DNS,DNS" lines, then "end"
//   active         -> "active NAME" ("active -" when none)
//   ip 0|1         -> "ip ADDRESS" (the cache used with 1; "ip -" when null)
//   connectivity   -> "connectivity N"
//   resolver FILE  -> reads the resolvers from FILE from now on; "ok"
#include "net/networkdevicemanager.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    NetworkDeviceManager manager;
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.split(QLatin1Char(' '));
        const QString command = words.value(0);
        if (command == QLatin1String("devices")) {
            for (const NetworkDevicePtr &device : manager.networkDevices(words.value(1).toInt())) {
                QStringList dns;
                for (const QByteArray &server : device->ipv4.dnsServers)
                    dns << QString::fromLatin1(server);
                out << "dev " << device->name << '|' << int(device->connected) << '|' << device->ipv4.address << '|'
                    << device->ipv4.netmask << '|' << device->ipv4.gateway << '|' << dns.join(QLatin1Char(','))
                    << '\n';
            }
            out << "end\n";
        } else if (command == QLatin1String("active")) {
            const NetworkDevicePtr device = manager.activeDevice();
            out << "active " << (device ? QString::fromLocal8Bit(device->name) : QStringLiteral("-")) << '\n';
        } else if (command == QLatin1String("ip")) {
            const QHostAddress address = NetworkDeviceManager::currentIpAddress(words.value(1) == QLatin1String("1"));
            out << "ip " << (address.isNull() ? QStringLiteral("-") : address.toString()) << '\n';
        } else if (command == QLatin1String("connectivity")) {
            out << "connectivity " << int(manager.connectivity()) << '\n';
        } else if (command == QLatin1String("resolver")) {
            NetworkDeviceManager::setSystemFilesForTesting(QString(), words.value(1));
            out << "ok\n";
        }
        out.flush();
    }
    return 0;
}
