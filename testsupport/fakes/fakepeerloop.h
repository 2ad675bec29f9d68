#pragma once

// The run loop every fake peer shares: it tells the test it is ready (with its
// pid, so the test can match bus senders to it) and quits when the test closes
// its standard input, so a fake never outlives the test that started it.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

inline int runFakePeer(QCoreApplication &app)
{
    std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
