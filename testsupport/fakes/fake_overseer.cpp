// A stand-in for the watchdog on the test's bus: it claims the watchdog's
// name, serves its interface at "/" and the watch request at "/FileAccess",
// and prints one line per call it receives on standard output:
//   <method> <argument>... caller=<pid of the sending process>
// (booleans as true/false). "ready <pid>" comes first, once the name is
// claimed. It runs until standard input closes or it is terminated.
//
//   fake_overseer [--answer=true|false|error|none] [--delay=<ms>]
//                 [--network-device=<text>]
// sets what the blocking calls answer: a boolean (the privileged execute
// calls: 4242 for true, -1 for false), an error reply, or nothing at all (the
// caller runs into its time-out). Default true. With a delay the privileged
// requests at "/FileAccess" are answered that many milliseconds late.
// activeNetworkDevice answers the given text (the watchdog's JSON of the
// device), or without one an error reply at once, as a watchdog that knows
// no device.
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "fakepeerloop.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

enum class Answer { True, False, Error, None };
Answer answerMode = Answer::True;
int replyDelayMs = 0;
QString networkDevice;
bool hasNetworkDevice = false;

void record(const QDBusMessage &message, const QStringList &arguments)
{
    const quint32 caller = DBusUtils::callerPid(DBusUtils::sessionBus(), message);
    const QString line = QStringList{message.member(), arguments.join(QLatin1Char(' ')),
                                     QStringLiteral("caller=%1").arg(caller)}
                             .join(QLatin1Char(' '));
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool answer(const QDBusMessage &message)
{
    switch (answerMode) {
    case Answer::True:
        return true;
    case Answer::False:
        return false;
    case Answer::Error:
        message.setDelayedReply(true);
        DBusUtils::sessionBus().send(
            message.createErrorReply(QStringLiteral("com.orvanta.Test.Failed"), QStringLiteral("refused")));
        return false;
    case Answer::None:
        message.setDelayedReply(true);
        return false;
    }
    return false;
}

class OverseerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovOverseer")

public:
    explicit OverseerAdaptor(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

public slots:
    void heartbeat(const QString &toolName, const QDBusMessage &message) { record(message, {toolName}); }
    void startTool(const QString &toolName, const QDBusMessage &message) { record(message, {toolName}); }
    void stopTool(const QString &toolName, const QDBusMessage &message) { record(message, {toolName}); }
    void restartTool(const QString &toolName, const QDBusMessage &message) { record(message, {toolName}); }
    void inhibitChecking(const QString &toolName, bool inhibit, const QDBusMessage &message)
    {
        record(message, {toolName, text(inhibit)});
    }
    bool inhibitCheckingSync(const QString &toolName, bool inhibit, const QDBusMessage &message)
    {
        record(message, {toolName, text(inhibit)});
        return answer(message);
    }
    bool restartToolSync(const QString &toolName, const QDBusMessage &message)
    {
        record(message, {toolName});
        return answer(message);
    }
    bool stopToolSync(const QString &toolName, const QDBusMessage &message)
    {
        record(message, {toolName});
        return answer(message);
    }
    QString activeNetworkDevice(const QDBusMessage &message)
    {
        record(message, {});
        if (hasNetworkDevice)
            return networkDevice;
        message.setDelayedReply(true);
        DBusUtils::sessionBus().send(
            message.createErrorReply(QStringLiteral("com.orvanta.Test.NoDevice"), QStringLiteral("no device")));
        return QString();
    }
};

// Answers a privileged request after the configured delay (or at once).
template <class T>
T answerLater(const QDBusMessage &message, T value)
{
    if (replyDelayMs <= 0 || answerMode == Answer::Error || answerMode == Answer::None)
        return value;
    message.setDelayedReply(true);
    const QDBusMessage reply = message.createReply(QVariant::fromValue(value));
    QTimer::singleShot(replyDelayMs, [reply] { DBusUtils::sessionBus().send(reply); });
    return value;
}

class FileAccess : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovOverseer.FileAccess")

public slots:
    // Arguments joined by "," (the program's), geometry as x,y,width,height.
    int requestAdvancedExecute(const QString &path, const QStringList &arguments, bool topMost, bool keepAlive,
                               bool fullscreen, int x, int y, int width, int height, bool runAsRoot,
                               const QDBusMessage &message)
    {
        record(message, {path, arguments.join(QLatin1Char(',')), text(topMost), text(keepAlive), text(fullscreen),
                         QStringLiteral("%1,%2,%3,%4").arg(x).arg(y).arg(width).arg(height), text(runAsRoot)});
        return answerLater(message, answer(message) ? 4242 : -1);
    }
    int requestPriviledgedExecute(const QString &path, const QStringList &arguments, bool blocking,
                                  const QDBusMessage &message)
    {
        record(message, {path, arguments.join(QLatin1Char(',')), text(blocking)});
        return answerLater(message, answer(message) ? 4242 : -1);
    }
    bool requestPriviledgedKillByName(const QString &processName, const QDBusMessage &message)
    {
        record(message, {processName});
        return answerLater(message, answer(message));
    }
    bool requestWriteUdevRulesFile(const QString &fileName, const QString &rules, const QDBusMessage &message)
    {
        record(message, {fileName, QString::number(rules.size())});
        return answerLater(message, answer(message));
    }
    bool requestWatchProcess(int pid, int callerPid, const QDBusMessage &message)
    {
        record(message, {QString::number(pid), QString::number(callerPid)});
        return answer(message);
    }

};

} // namespace

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovOverseer"));
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument == QLatin1String("--answer=false"))
            answerMode = Answer::False;
        else if (argument == QLatin1String("--answer=error"))
            answerMode = Answer::Error;
        else if (argument == QLatin1String("--answer=none"))
            answerMode = Answer::None;
        else if (argument.startsWith(QLatin1String("--delay=")))
            replyDelayMs = argument.mid(8).toInt();
        else if (argument.startsWith(QLatin1String("--network-device="))) {
            networkDevice = argument.mid(17);
            hasNetworkDevice = true;
        }
    }

    QObject root;
    new OverseerAdaptor(&root);
    FileAccess fileAccess;
    if (!DBusUtils::registerService(&root) || !DBusUtils::registerObject(&fileAccess, QStringLiteral("/FileAccess")))
        return 1;
    return runFakePeer(app);
}

#include "fake_overseer.moc"
