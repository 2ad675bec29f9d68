// A test program that starts an X server, a bus and a program that leaves its
// session, says where they and its home are, and then ends as its argument
// says once the test writes a line, skipping every clean-up of its own.
#include "testsupport/privatebus.h"
#include "testsupport/xvfbdisplay.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray how = argc > 1 ? QByteArray(argv[1]) : QByteArray("abort");
    auto *x = new ov::test::XvfbDisplay;
    auto *bus = new ov::test::PrivateBus;
    qint64 detached = 0;
    if (!x->isRunning() || !bus->isRunning()
        || !QProcess::startDetached(QStringLiteral("setsid"), {QStringLiteral("sleep"), QStringLiteral("300")},
                                    QString(), &detached))
        return 2;
    std::printf("home %s\ntest %lld\ndetached %lld\n", qgetenv("HOME").constData(), static_cast<long long>(::getpid()),
                static_cast<long long>(detached));
    std::fflush(stdout);
    // Until the test has looked at what runs.
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    if (how == "abort")
        std::abort();
    if (how == "exit")
        ::_exit(3);
    ::pause(); // until the signal the test sends
    return 0;
}
