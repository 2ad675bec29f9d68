// Runs one service operation in a process of its own (the tests start it as
// other users, or in a box of another prefix): service_admin
// install|activate|launcher NAME. Exit code 0 when the operation succeeded.
// launcher installs the service through the launcher, then updates it, and
// prints the launcher's path and after each step the stored command line,
// its arguments joined with "|".
#include "base/paths.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

namespace {

bool printCommandLine(const char *step, const QString &name)
{
    servicemanager::ServiceRecord record;
    if (!servicemanager::ServiceStore(ServiceHandlingSCM::recordFolder().toStdString())
                 .read(name.toStdString(), &record))
        return false;
    std::string line;
    for (const std::string &argument : record.commandLine)
        line += (line.empty() ? "" : "|") + argument;
    std::printf("%s %s\n", step, line.c_str());
    return true;
}

} // namespace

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
    else if (arguments.at(1) == QLatin1String("launcher")) {
        std::printf("launcher %s\n", paths::getLauncherExecutable().c_str());
        ok = handling.install(name, QString(), QString(), QString(), false, true)
                && printCommandLine("installed", name) && handling.update(name, QString(), QString())
                && printCommandLine("updated", name);
    }
    return ok ? 0 : 1;
}
