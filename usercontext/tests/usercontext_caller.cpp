// Calls one command of the session program and prints its answer:
//   usercontext_caller <method> [int or bool arguments...]
// prints "reply" followed by the returned value, if any, or "error <name>".
// Closes itself to debuggers first, as every program of the box does.
#include "platform/debuggerguard_linux.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <cstdio>

int main(int argc, char **argv)
{
    debuggerguard::closeToDebuggers();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.orvanta.tools.ovUserContext"), QStringLiteral("/Cmd"),
        QStringLiteral("com.orvanta.tools.ovUserContext.Cmd"), arguments.first());
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("true") || argument == QLatin1String("false"))
            call << (argument == QLatin1String("true"));
        else
            call << argument.toInt();
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::printf("error %s\n", qPrintable(reply.errorName()));
        return 1;
    }
    QByteArray line("reply");
    for (const QVariant &value : reply.arguments())
        line += ' ' + value.toString().toLatin1();
    std::printf("%s\n", line.constData());
    return 0;
}
