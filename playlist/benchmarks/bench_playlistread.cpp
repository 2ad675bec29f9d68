// One playlist read with its availability check, for scripts/bench, in the
// box root of ORVANTA_PATH_PREFIX:
//   bench_playlistread FILE          reads the playlist after a first read of
//                                    a small one (which loads the code the read
//                                    needs); prints the growth of the resident
//                                    memory during the read ("peak-kib N") and
//                                    the milliseconds of the read
//   bench_playlistread --whole FILE  the read alone, for timing the whole
//                                    process against a tool's
// Exits 1 when the playlist is not valid.
#include "playlist/playlist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>

namespace {

// A "Vm..." line of the process status in KiB.
qint64 statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--whole"))
        return ov::psdata::Playlist::fromFile(args.value(1)).isValid() ? 0 : 1;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: bench_playlistread [--whole] FILE\n");
        return 2;
    }
    (void)ov::psdata::Playlist::fromFile(QStringLiteral(OV_PLAYLIST_FIXTURE));
    const qint64 before = statusKib("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const ov::psdata::Playlist playlist = ov::psdata::Playlist::fromFile(args.value(0));
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("peak-kib %lld\n", static_cast<long long>(statusKib("VmHWM:") - before));
    std::printf("%.3f\n", double(elapsed) / 1e6);
    return playlist.isValid() ? 0 : 1;
}
