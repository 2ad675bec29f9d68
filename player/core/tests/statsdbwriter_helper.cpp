// A player process that queues <count> statistics lines and exits in order
// at once. The writes wait behind a gate that only the exit opens, so every
// one of them is still queued when the exit starts.
#include "player/core/statsdbwriter.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const int count = QString::fromLocal8Bit(argv[1]).toInt();

    QSemaphore gate;
    // Registered before the writer's own stop hook, so it runs first.
    ShutdownHelper::instance().addStopHook([&gate] { gate.release(); });
    StatsDbWriter *writer = StatsDbWriter::instance();
    QMetaObject::invokeMethod(writer, [&gate] { gate.acquire(); }, Qt::QueuedConnection);
    for (int i = 0; i < count; ++i)
        QMetaObject::invokeMethod(writer, "writeSimpleStatistic", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("exit %1").arg(i)));
    QTimer::singleShot(0, [] { ShutdownHelper::instance().quit(); });
    return app.exec();
}
