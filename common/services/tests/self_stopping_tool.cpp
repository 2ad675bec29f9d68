// A tool that stops its own service as soon as it runs, as the watchdog
// stops its own on a player's terminate key. It appends to the file named by
// FAKE_SERVICE_LOG "stop returned NAME yes|no" when the stop call has
// returned and "ended NAME" once its event loop has ended, that is by its
// orderly stop (its force-quit timer ends it without that line).
#include "runtime/shutdownhelper.h"
#include "services/servicehandlingscm.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace {

const QString serviceName = QStringLiteral("ovSelfStop");

void logLine(const QString &line)
{
    QFile file(qEnvironmentVariable("FAKE_SERVICE_LOG"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char **argv)
{
    ShutdownHelper::instance().setModuleKey("SelfStop");
    ShutdownHelper::instance().start();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(serviceName);
    // As the watchdog is asked long after its start: once the service's run
    // state, which its starter writes after the start, names it.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &app, [&look] {
        ServiceHandlingSCM handling;
        if (!handling.isRunning(serviceName))
            return;
        look.stop();
        const bool stopped = handling.stop(serviceName);
        logLine(QStringLiteral("stop returned %1 %2")
                    .arg(serviceName, stopped ? QStringLiteral("yes") : QStringLiteral("no")));
    });
    look.start(10);
    const int code = app.exec();
    logLine(QStringLiteral("ended ") + serviceName);
    return code;
}
