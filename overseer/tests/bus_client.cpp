// Calls one method of the watchdog and prints the answer: a client the tests
// copy into the box's tools folder (where the watchdog serves it) or run from
// the build folder (where it is refused).
//   bus_client <path> <interface> <method> [<type>:<value>]...
// Types: s (text), b (true/false), i (32-bit number), as (texts joined by
// '|'); "{pid}" in a value stands for the client's own pid. Prints "reply <argument>..." or "error <name>" and "pid
// <own pid>" first. With "wait" as the last argument it stays until killed; with "out=<file>" first it prints into that
// file (a service's standard output goes nowhere); "repeat=<n>" makes the call n times ("{n}" in a value is the
// number). Further options, like these before the path:
//   user=<uid>:<gid>  runs as that user and group, without other groups: the rights are dropped and the program
//                     is run again in the same process, as a tool of the user's session is started
//   record=<service>  writes its own pid and start time as the run state of that service (as a process of the
//                     tools' group could where the records' folder is the group's) before its calls; ends with
//                     2 when it cannot
// Like every program of the box it closes itself to debuggers first.
#include "base/paths.h"
#include "bus/overseerclient.h"
#include "platform/debuggerguard_linux.h"
#include "platform/procfs_linux.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <grp.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Drops to the uid:gid of argv[option] and runs this program again without
// that option; returns only on failure.
int runAs(int option, int argc, char **argv)
{
    unsigned uid = 0;
    unsigned gid = 0;
    if (std::sscanf(argv[option], "user=%u:%u", &uid, &gid) != 2)
        return 2;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
        return 3;
    std::vector<char *> again;
    for (int i = 0; i < argc; ++i)
        if (i != option)
            again.push_back(argv[i]);
    again.push_back(nullptr);
    ::execv("/proc/self/exe", again.data());
    return 4;
}

bool writeOwnRunState(const QString &service)
{
    const QString path = QString::fromStdString(paths::getDataDir()) + QStringLiteral("/services/") + service;
    QFile file(path + QStringLiteral(".pid.new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QByteArray::number(::getpid()) + ' '
               + QByteArray::number(static_cast<qulonglong>(procfs::processStartTime(::getpid()))) + " 0\n");
    file.close();
    const QByteArray target = QFile::encodeName(path + QStringLiteral(".pid"));
    return ::rename(QFile::encodeName(file.fileName()).constData(), target.constData()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "user=", 5) == 0)
            return runAs(i, argc, argv);
    debuggerguard::closeToDebuggers();
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool wait = !arguments.isEmpty() && arguments.constLast() == QLatin1String("wait");
    if (wait)
        arguments.removeLast();
    int repeat = 1;
    while (!arguments.isEmpty() && !arguments.constFirst().startsWith(QLatin1Char('/'))) {
        const QString option = arguments.takeFirst();
        if (option.startsWith(QLatin1String("out="))) {
            if (!std::freopen(QFile::encodeName(option.mid(4)).constData(), "w", stdout))
                return 2;
        } else if (option.startsWith(QLatin1String("repeat="))) {
            repeat = option.mid(7).toInt();
        } else if (!option.startsWith(QLatin1String("record=")) || !writeOwnRunState(option.mid(7))) {
            return 2;
        }
    }
    if (arguments.size() < 3)
        return 2;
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
