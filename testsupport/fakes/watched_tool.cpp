// A stand-in for one of the box's tools (or an outside program), started by
// the service layer or the watchdog. On start it appends one line to the file
// named by FAKE_TOOL_LOG:
//   "<name> <pid> cwd=<working folder> args=<arguments joined by '|'>"
// Options:
//   --name <tool>        claims "com.orvanta.tools.<tool>" (without it the
//                        program's file name names the line and no bus name
//                        is claimed)
//   --heartbeat <ms>     sends heartbeat(<tool>) to the watchdog this often
//   --claim-delay <ms>   waits this long before claiming the name
//   --hang               ignores SIGTERM and sends no heartbeats
//   --exit-at-start      ends with 3 right after the line is written
//   --crash-after <ms>   claims the name as the box's tools do
//                        (DBusUtils::registerService, with their crash
//                        handling) and crashes this long after the claim
// Unknown arguments are only recorded.
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    int crashAfterMs = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--crash-after")
            crashAfterMs = std::atoi(argv[i + 1]);
    }
    // As the tools' mains do, before the application exists.
    if (crashAfterMs >= 0)
        ShutdownHelper::instance().start();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString name;
    int heartbeatMs = 0;
    int claimDelayMs = 0;
    bool hang = false;
    bool exitAtStart = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const QString next = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        if (argument == QLatin1String("--name")) {
            name = next;
            ++i;
        } else if (argument == QLatin1String("--heartbeat")) {
            heartbeatMs = next.toInt();
            ++i;
        } else if (argument == QLatin1String("--claim-delay")) {
            claimDelayMs = next.toInt();
            ++i;
        } else if (argument == QLatin1String("--hang")) {
            hang = true;
        } else if (argument == QLatin1String("--exit-at-start")) {
            exitAtStart = true;
        }
    }
    const bool claims = !name.isEmpty();
    if (!claims)
        name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    const QString logPath = qEnvironmentVariable("FAKE_TOOL_LOG");
    if (!logPath.isEmpty()) {
        QFile log(logPath);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QString line = QStringLiteral("%1 %2 cwd=%3 args=%4\n")
                                     .arg(name)
                                     .arg(::getpid())
                                     .arg(QDir::currentPath(), arguments.join(QLatin1Char('|')));
            log.write(line.toUtf8());
        }
    }
    if (exitAtStart)
        return 3;
    if (hang)
        std::signal(SIGTERM, SIG_IGN);

    QObject root;
    if (claims && crashAfterMs >= 0) {
        QCoreApplication::setApplicationName(name);
        QTimer::singleShot(claimDelayMs, &app, [&root, crashAfterMs] {
            if (!DBusUtils::registerService(&root))
                QCoreApplication::exit(2);
            QTimer::singleShot(crashAfterMs, [] { std::raise(SIGSEGV); });
        });
    } else if (claims) {
        QTimer::singleShot(claimDelayMs, &app, [name] {
            if (!QDBusConnection::sessionBus().registerService(DBusUtils::toolBusName(name)))
                QCoreApplication::exit(2);
        });
    }
    QTimer heartbeat;
    if (claims && heartbeatMs > 0 && !hang) {
        QObject::connect(&heartbeat, &QTimer::timeout, &app,
                         [name] { OverseerClient::heartbeat(OverseerClient::interface(), name); });
        heartbeat.start(heartbeatMs);
    }
    return app.exec();
}
