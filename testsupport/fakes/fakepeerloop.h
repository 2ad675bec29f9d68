#pragma once

// The run loop every fake peer shares: it tells the test it is ready (with its
// pid, so the test can match bus senders to it) and quits when the test closes
// its standard input, so a fake never outlives the test that started it.

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <unistd.h>

// onLine, when given, receives each line the test writes (without its line
// break); a fake that takes no orders ignores what comes.
inline int runFakePeer(QCoreApplication &app, const std::function<void(const QByteArray &)> &onLine = {})
{
    std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&pending, &onLine] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(count));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (onLine)
                onLine(line);
        }
    });
    return app.exec();
}
