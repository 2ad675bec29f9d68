// Owns one bus name on the test's bus and nothing else, as a program that is
// running shows itself to the others (the setup wizard's "ovInitBox").
// Prints "ready <pid>" once the name is owned; runs until standard input
// closes or it is terminated.
//
//   fake_busname <program name>
#include "base/busaddress.h"
#include "bus/dbusutils.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    if (!DBusUtils::sessionBus().registerService(DBusUtils::toolBusName(arguments.at(1))))
        return 1;
    std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
