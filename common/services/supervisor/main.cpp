// ovServiceSupervisor: started once at boot (see scripts/boot/), it starts the
// box's automatic services, starts an activated service again when it ends
// without a stop request, and stops every service on SIGTERM (or SIGHUP, as
// when the terminal it was started from closes). With --stop it only stops
// one service and exits; with --stop-all it stops every running service as
// a supervisor's stop does (the boot entry's stop of services that no
// supervisor watches, as right after an installation) and exits.
//
// The other options tune the restart actions; the defaults are the box's.
#include "runtime/commandoptions.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "services/servicehandlingscm.h"
#include "services/servicesupervisor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

bool readNumber(const QCommandLineParser &parser, const QString &option, qint64 *value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const qint64 number = parser.value(option).toLongLong(&ok);
    if (!ok || number < 0)
        return false;
    *value = number;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread starts, so that only the signalfd sees it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovServiceSupervisor"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Starts and watches the box's services."));
    parser.addOption({QStringLiteral("backoff-ms"), QStringLiteral("Waits before each restart in a row."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("start-limit"), QStringLiteral("Restarts allowed within the window."),
                      QStringLiteral("count")});
    parser.addOption({QStringLiteral("window-ms"), QStringLiteral("The window of the start limit."),
                      QStringLiteral("ms")});
    parser.addOption({QStringLiteral("limit-retry-ms"),
                      QStringLiteral("The wait between tries once the start limit is reached."), QStringLiteral("ms")});
    parser.addOption({QStringLiteral("stable-ms"), QStringLiteral("Time up after which the waits start anew."),
                      QStringLiteral("ms")});
    parser.addOption({QStringLiteral("poll-ms"), QStringLiteral("How often the services are looked at."),
                      QStringLiteral("ms")});
    parser.addOption({QStringLiteral("stop"),
                      QStringLiteral("Stops one service as a stop request does (it is not started again) and exits."),
                      QStringLiteral("service")});
    parser.addOption({QStringLiteral("stop-all"),
                      QStringLiteral("Stops every running service, each before what it depends on, and exits.")});
    parseCommandOptions(parser, 0);

    ServiceSupervisor::Policy policy;
    if (parser.isSet(QStringLiteral("backoff-ms"))) {
        policy.backoffMs.clear();
        for (const QString &part : parser.value(QStringLiteral("backoff-ms")).split(QLatin1Char(','))) {
            bool ok = false;
            const int wait = part.toInt(&ok);
            if (!ok || wait < 0) {
                std::fprintf(stderr, "Invalid --backoff-ms\n");
                return 2;
            }
            policy.backoffMs.append(wait);
        }
    }
    qint64 limit = policy.startLimit;
    qint64 poll = policy.pollMs;
    if (!readNumber(parser, QStringLiteral("start-limit"), &limit)
        || !readNumber(parser, QStringLiteral("window-ms"), &policy.windowMs)
        || !readNumber(parser, QStringLiteral("limit-retry-ms"), &policy.limitRetryMs)
        || !readNumber(parser, QStringLiteral("stable-ms"), &policy.stableMs)
        || !readNumber(parser, QStringLiteral("poll-ms"), &poll)) {
        std::fprintf(stderr, "Invalid option value\n");
        return 2;
    }
    policy.startLimit = static_cast<int>(limit);
    policy.pollMs = static_cast<int>(poll);

    Logger::setProgram("ovServiceSupervisor", "ServiceSupervisor");
    installLogging();
    Logger::logStartBanner();

    if (parser.isSet(QStringLiteral("stop")))
        return ServiceHandlingSCM().stop(parser.value(QStringLiteral("stop"))) ? 0 : 1;
    if (parser.isSet(QStringLiteral("stop-all"))) {
        ServiceSupervisor(policy).stopAll();
        return 0;
    }

    const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopFd < 0) {
        std::perror("signalfd");
        return 1;
    }
    ServiceSupervisor supervisor(policy);
    QSocketNotifier notifier(stopFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info;
        while (::read(stopFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        notifier.setEnabled(false);
        qCInfo(lcServiceSupervisor, "Stop requested; stopping every service");
        supervisor.stopAll();
        app.quit();
    });
    supervisor.start();
    const int code = app.exec();
    ::close(stopFd);
    return code;
}
