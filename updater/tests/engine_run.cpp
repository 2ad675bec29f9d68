// Runs the installer engine on a package in a process of its own, so that a
// test can end it at any point or see how the process ends:
//   engine_run <zip package> [<file>]     the run on the main thread; exit 0 on
//       success. With <file>, the process kills itself (SIGKILL) at the first
//       progress report once that file exists: an end in the middle of an
//       extraction.
//   engine_run --threaded <package> <kind> <application name>
//       the run on a thread of its own, as the updater runs it, with the event
//       loop of the application; prints "state <n>" for every state and ends
//       with the code the run's end asked for.
#include "updater/updaterworker.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>

#include <cstdio>
#include <cstring>

namespace {

class KilledWorker : public UpdaterWorker
{
public:
    KilledWorker(const QString &package, const QString &trigger)
        : UpdaterWorker(1, package, 0)
        , m_trigger(trigger)
    {
    }
    void setProgress() override
    {
        if (!m_trigger.isEmpty() && QFileInfo::exists(m_trigger))
            ::raise(SIGKILL);
    }

private:
    QString m_trigger;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 || argc == 3) {
        KilledWorker worker(QString::fromLocal8Bit(argv[1]), argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString());
        worker.run();
        return worker.hasFailed() ? 1 : 0;
    }
    if (argc != 5 || std::strcmp(argv[1], "--threaded") != 0)
        return 2;
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[4]));
    UpdaterWorker worker(1, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    QObject::connect(&worker, &UpdaterWorker::updateState, &app, [](int, update_state_t state, const QString &) {
        std::printf("state %d\n", static_cast<int>(state));
        std::fflush(stdout);
    });
    worker.start();
    const int code = app.exec();
    worker.wait();
    std::printf("exit %d\n", code);
    return code;
}
