// Runs one service operation in a process of its own (the tests start it as
// other users): service_admin install|activate NAME. Exit code 0 when the
// operation succeeded.
#include "services/servicehandlingscm.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    ServiceHandlingSCM handling;
    const QString name = arguments.at(2);
    bool ok = false;
    if (arguments.at(1) == QLatin1String("install"))
        ok = handling.install(name, QString(), QString(), QStringLiteral("/bin/true"), false, false);
    else if (arguments.at(1) == QLatin1String("activate"))
        ok = handling.activate(name);
    return ok ? 0 : 1;
}
