// One download in a program of its own, named like the agent, for the tests
// that need a process to kill, a watchdog to feed or a volume that fills:
//   download_child URL TARGET HEARTBEAT_MS [FILE_SIZE_LIMIT]
// prints "state <FileState number>" when the download ends. With a limit the
// download writes no file past that many bytes (RLIMIT_FSIZE: a full disk for
// every user).
#include "netclient/filedownloader.h"

#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

namespace {

class ChildConfig : public Config
{
public:
    ChildConfig() : Config(QStringLiteral("Downlink"), QStringLiteral("ovDownlink")) {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovDownlink"));
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5)
        return 2;
    ChildConfig config;
    config.reloadConfig();
    // No limit (a store without the key means -1: nothing is downloaded).
    config.setLocalValue(DOWNLOAD_LIMIT, 0);
    config.readDownloadLimits();
    FileDownloader::setTimesForTesting(120000, args.at(3).toLongLong(), 1000);
    FileDownloader downloader(QString(), 0, QString(), QString(), &config);
    if (args.size() == 5) {
        // A write past the limit fails with EFBIG instead of ending the program.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = args.at(4).toULongLong();
        const rlimit fileSize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 3;
    }
    const FileState state = downloader.download(args.at(1), args.at(2), 0);
    std::printf("state %d\n", int(state));
    return 0;
}
