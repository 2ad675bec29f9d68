// A display at the far end of a serial line: a pseudo-terminal whose slave
// side the program under test opens as its serial port. After "ready <pid>"
// it prints "port <slave path>", then one line "received <hex>" per command
// it got, and carries out its script, one step per command:
//
//   fake_serialpeer <bytes>:<action>...
//
// <bytes> is the length of the command, <action> the reply in hexadecimal
// ("0101"), "silent" (no reply) or "close" (the line goes dead). Bytes beyond
// the script are reported as they come. Runs until standard input closes.
#include "fakepeerloop.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Step
{
    int bytes = 0;
    QByteArray action;
};

QList<Step> steps;
QByteArray pending;
int master = -1;
QSocketNotifier *notifier = nullptr;

void report(const QByteArray &bytes)
{
    std::printf("received %s\n", bytes.toHex().constData());
    std::fflush(stdout);
}

void closeLine()
{
    if (notifier)
        notifier->setEnabled(false);
    ::close(master);
    master = -1;
}

void handle()
{
    char buffer[256];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0)
        return;
    pending.append(buffer, int(got));
    while (!steps.isEmpty() && pending.size() >= steps.constFirst().bytes) {
        const Step step = steps.takeFirst();
        report(pending.left(step.bytes));
        pending.remove(0, step.bytes);
        if (step.action == "close") {
            closeLine();
            return;
        }
        if (step.action != "silent") {
            const QByteArray reply = QByteArray::fromHex(step.action);
            if (::write(master, reply.constData(), size_t(reply.size())) != reply.size())
                std::fprintf(stderr, "fake_serialpeer: short write\n");
        }
    }
    if (steps.isEmpty() && !pending.isEmpty()) {
        report(pending);
        pending.clear();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        const int colon = argument.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            std::fprintf(stderr, "fake_serialpeer: bad step '%s'\n", qPrintable(argument));
            return 2;
        }
        steps.append({argument.left(colon).toInt(), argument.mid(colon + 1).toLatin1()});
    }

    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 2;
    }
    // Raw, like a serial line; the slave stays open here as well, so the
    // master never sees a hang-up between two commands of the program.
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);

    QSocketNotifier readable(master, QSocketNotifier::Read);
    notifier = &readable;
    QObject::connect(&readable, &QSocketNotifier::activated, &app, [] { handle(); });

    // After the ready line of the shared loop.
    const QByteArray portName(name);
    QTimer::singleShot(0, &app, [portName] {
        std::printf("port %s\n", portName.constData());
        std::fflush(stdout);
    });
    const int result = runFakePeer(app);
    ::close(slave);
    return result;
}
