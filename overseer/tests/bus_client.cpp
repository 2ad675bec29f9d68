// Calls one method of the watchdog and prints the answer: a client the tests
// copy into the box's tools folder (where the watchdog serves it) or run from
// the build folder (where it is refused).
//   bus_client <path> <interface> <method> [<type>:<value>]...
// Types: s (text), b (true/false), i (32-bit number), as (texts joined by
// '|'); "{pid}" in a value stands for the client's own pid. Prints "reply <argument>..." or "error <name>" and "pid
// <own pid>" first. With "wait" as the last argument it stays until killed; with "out=<file>" first it prints into that
// file (a service's standard output goes nowhere).
#include "bus/overseerclient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool wait = !arguments.isEmpty() && arguments.constLast() == QLatin1String("wait");
    if (wait)
        arguments.removeLast();
    if (arguments.size() < 3)
        return 2;
    if (!arguments.isEmpty() && arguments.constFirst().startsWith(QLatin1String("out="))) {
        if (!std::freopen(QFile::encodeName(arguments.takeFirst().mid(4)).constData(), "w", stdout))
            return 2;
        if (arguments.size() < 3)
            return 2;
    }
    int repeat = 1;
    if (!arguments.isEmpty() && arguments.constFirst().startsWith(QLatin1String("repeat="))) {
        repeat = arguments.takeFirst().mid(7).toInt();
        if (arguments.size() < 3)
            return 2;
    }
    std::printf("pid %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (int number = 1; number <= repeat; ++number) {
        QDBusMessage call = QDBusMessage::createMethodCall(watchdogServiceName(), arguments.at(0), arguments.at(1),
                                                           arguments.at(2));
        for (const QString &argument : arguments.mid(3)) {
            const QString type = argument.section(QLatin1Char(':'), 0, 0);
            const QString value = argument.section(QLatin1Char(':'), 1)
                                      .replace(QStringLiteral("{n}"), QString::number(number))
                                      .replace(QStringLiteral("{pid}"), QString::number(::getpid()));
            if (type == QLatin1String("s"))
                call << value;
            else if (type == QLatin1String("b"))
                call << (value == QLatin1String("true"));
            else if (type == QLatin1String("i"))
                call << value.toInt();
            else if (type == QLatin1String("as"))
                call << (value.isEmpty() ? QStringList() : value.split(QLatin1Char('|')));
            else
                return 2;
        }
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 40000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            QStringList values;
            for (const QVariant &value : reply.arguments())
                values << value.toString();
            std::printf("reply %s\n", qUtf8Printable(values.join(QLatin1Char(' '))));
        } else {
            std::printf("error %s\n", qUtf8Printable(reply.errorName()));
        }
        std::fflush(stdout);
    }
    if (wait)
        return app.exec();
    return 0;
}
