// One sync manager in a process of its own, for the tests that give each
// manager a network namespace. Arguments: weight, box id, sync group,
// multicast address, UDP port. Every message of the sync categories goes to
// standard output, one a line; the program ends when standard input closes.
#include "player/core/syncmanager.h"
#include "settings/config.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void toStdout(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    std::fprintf(stdout, "%s: %s\n", context.category ? context.category : "default", qUtf8Printable(message));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: sync_peer weight boxid group multicast port\n");
        return 2;
    }
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
    Config *config = Config::instance();
    config->setLocalValue(QStringLiteral("SYNC_MASTER_PRIORITY"), arguments.at(1));
    config->setLocalValue(QStringLiteral("BOXID"), arguments.at(2));
    config->setLocalValue(QStringLiteral("SYNC_GROUP"), arguments.at(3));
    config->setLocalValue(QStringLiteral("SYNC_MULTICAST_IP"), arguments.at(4));
    config->setLocalValue(QStringLiteral("SYNC_UDP_PORT"), arguments.at(5));

    QLoggingCategory::setFilterRules(QStringLiteral("comm.*=true\ncomm.syncmanager.data.debug=false"));
    qInstallMessageHandler(toStdout);
    SyncManager manager(1, 0, nullptr);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    std::fprintf(stdout, "ready %s\n", manager.isBound() ? "bound" : "unbound");
    std::fflush(stdout);
    return app.exec();
}
