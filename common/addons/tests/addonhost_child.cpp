// A program with addons, for the manager tests: its own addons lie under
// ROOT/addons/addonhost_child/. Usage:
//   addonhost_child list <name>
//       creates the manager, prints "<name> <file>" per addon in list order,
//       then "get <file>" for the addon getAddon(<name>) finds.
//   addonhost_child stop
//       with the shutdown handler running, starts the exec addons, prints
//       "running <pid>" for the first one and waits for SIGTERM.
#include "addons/addonmanager.h"
#include "addons/execaddon.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const bool stop = argc >= 2 && std::strcmp(argv[1], "stop") == 0;
    if (stop)
        ShutdownHelper::instance().start();
    QCoreApplication app(argc, argv);
    AddonManager *manager = AddonManager::instance();

    if (argc >= 3 && std::strcmp(argv[1], "list") == 0) {
        for (Addon *addon : manager->addons())
            std::printf("%s %s\n", qPrintable(addon->name()), qPrintable(addon->file()));
        const Addon *found = manager->getAddon(QString::fromLocal8Bit(argv[2]));
        std::printf("get %s\n", found ? qPrintable(found->file()) : "<none>");
        return 0;
    }
    if (stop) {
        manager->startExecAddons();
        for (Addon *addon : manager->addons()) {
            if (auto *exec = qobject_cast<ExecAddon *>(addon)) {
                std::printf("running %lld\n", static_cast<long long>(exec->process()->processId()));
                break;
            }
        }
        std::fflush(stdout);
        return app.exec();
    }
    return 2;
}
