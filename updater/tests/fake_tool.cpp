// ovFake, a tool for the end-to-end install: with --shortversion (or -c) it
// prints "11.3.2"; otherwise it claims "com.orvanta.tools.ovFake" on the box's
// bus as soon as the bus answers and runs until its starter sends "ovEnd!".
#include "base/busaddress.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--shortversion") || !std::strcmp(argv[i], "-c")) {
            std::fputs("11.3.2", stdout);
            return 0;
        }
    }
    busaddress::ensureSessionBusAddress();
    ShutdownHelper::instance().setModuleKey("Fake");
    ShutdownHelper::instance().start();
    QCoreApplication app(argc, argv);
    QTimer retry;
    int attempt = 0;
    QObject::connect(&retry, &QTimer::timeout, &app, [&] {
        const QString name = QStringLiteral("fake%1").arg(++attempt);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busaddress::defaultAddress()), name);
        if (bus.isConnected() && bus.registerService(QStringLiteral("com.orvanta.tools.ovFake"))) {
            retry.stop();
            return;
        }
        QDBusConnection::disconnectFromBus(name);
    });
    retry.start(100);
    return app.exec();
}
