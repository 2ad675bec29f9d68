// One download in a program of its own, named like the agent, for the tests
// that need a process to kill or a watchdog to feed:
//   download_child URL TARGET HEARTBEAT_MS
// prints "state <FileState number>" when the download ends.
#include "netclient/filedownloader.h"

#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QCoreApplication>

#include <cstdio>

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
    if (args.size() != 4)
        return 2;
    ChildConfig config;
    config.reloadConfig();
    // No limit (a store without the key means -1: nothing is downloaded).
    config.setLocalValue(DOWNLOAD_LIMIT, 0);
    config.readDownloadLimits();
    FileDownloader::setTimesForTesting(120000, args.at(3).toLongLong(), 1000);
    FileDownloader downloader(QString(), 0, QString(), QString(), &config);
    const FileState state = downloader.download(args.at(1), args.at(2), 0);
    std::printf("state %d\n", int(state));
    return 0;
}
