// Runs the installer engine on the zip package named by its argument, so that
// a test can end the engine's process at any point. Exit code 0 on success.
#include "updater/updaterworker.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    UpdaterWorker worker(1, QString::fromLocal8Bit(argv[1]), 0);
    worker.run();
    return worker.hasFailed() ? 1 : 0;
}
