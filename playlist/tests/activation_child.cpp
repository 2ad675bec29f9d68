// Stages a copy of the given playlist as default-1.xml.tmp and activates it,
// over and over, printing one line per round, until it is killed.
#include "base/paths.h"
#include "playlist/playlistutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    if (argc < 2)
        return 2;
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString staged = QString::fromStdString(paths::getDefaultPlaylistFile(1)) + QStringLiteral(".tmp");
    for (;;) {
        {
            QMutexLocker lock(&PlaylistUtil::activationMutex());
            QFile::remove(staged);
            if (!QFile::copy(source, staged))
                return 3;
        }
        if (!PlaylistUtil::activateTempPlaylists(false))
            return 4;
        std::puts("round");
        std::fflush(stdout);
    }
}
