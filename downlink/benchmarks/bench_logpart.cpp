// How fast the log upload turns daily log files into the lines it sends:
// reading as UTF-8, escaping to printable ASCII and dropping what the
// server's level leaves out, over a folder of generated daily logs in the
// logger's own line form. Prints rows per second for each level next to a
// bare pass that only reads the lines.
//
//   bench_logpart [--mb N] [--rounds N]     (defaults: 50 MB, 5 rounds)
#include "downlink/logpart.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A day of a busy agent: mostly info lines, some warnings and errors, lines
// of other loggers' forms, text with accents and tabs, empty lines and the
// occasional stack of a long line.
QByteArray logLine(quint32 n)
{
    // Adding 10 to the hour, minute and second and 100 to the milliseconds keeps each part at a
    // fixed width without padding code. Row 6100 gets hour 10 + 0, minute 10 + 1, second 10 + 61 %
    // 50 = 21 and millisecond 100 + 6100 % 900 = 800, which gives "10:11:21:800".
    const QByteArray stamp = QByteArray("26.12.2026 ") + QByteArray::number(10 + n / 360000 % 14) + ':'
        + QByteArray::number(10 + n / 6000 % 50) + ':' + QByteArray::number(10 + n / 100 % 50) + ':'
        + QByteArray::number(100 + n % 900) + " - ";
    // The remainder decides the mix, so it is the same in each run: of 20 rows, 8 are "INFO 3"
    // ticks, 4 "INFO 4", 3 warnings, and the rest single rows of the rarer kinds.
    switch (n % 20) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        return stamp + "INFO 3:  worker.localtasks: LOCAL LOOP tick " + QByteArray::number(n);
    case 8: case 9: case 10: case 11:
        return stamp + "INFO 4:  client.dlnet: sendLogsHelper(ovPlayer, /opt/orvanta/data/logs/ovPlayer/, 20261226, 2, "
            + QByteArray::number(n) + ")";
    case 12: case 13: case 14:
        return stamp + "WARNING: net.filedownloader: Download of 'https://cms.example/media/clip"
            + QByteArray::number(n) + ".mp4' stalled, retrying";
    case 15:
        return stamp + "ERROR:   util.chartwriter: Could not insert value (database is locked)";
    case 16:
        // The accents are written as UTF-8 bytes, so the escaping has multi-byte characters to
        // work on, and the tabs are control characters inside the text. No hex digit may directly
        // follow an escape such as \xbc, because it would be read as part of it.
        return stamp + "INFO 3:  player: Spot \xc3\xa9t\xc3\xa9 \xe2\x80\x93 Z\xc3\xbcrich\tscreen 1\tsplit 2";
    case 17:
        return n % 3 ? QByteArray("2026-12-26 10:11:12,345 - INFO  addon.exec: child said hello")
                     : QByteArray("2026-12-26 10:11:12,345 - WARN  addon.exec: child is slow");
    case 18:
        return QByteArray();
    default:
        // Only remainder 19 gets here, which is five rows in a hundred. One of them, with n % 100
        // == 99, becomes the 1500-character error; the rows ending in 19, 39, 59 and 79 become
        // "INFO 5".
        return n % 10 == 9 && n % 100 == 99 ? stamp + "ERROR:   " + QByteArray(1500, 'x')
                                            : stamp + "INFO 5:  worker.timed: schedule confirmed";
    }
}

// Returns the paths in day order, or an empty list as soon as one file cannot be opened, which
// main takes as failure. The row counter n runs on across the files, so a new day continues the
// mix instead of starting it again.
QStringList makeFolder(const QString &folder, qint64 totalBytes)
{
    constexpr int days = 10;
    QStringList files;
    quint32 n = 0;
    for (int day = 0; day < days; ++day) {
        const QString path = QDir(folder).filePath(QStringLiteral("202612%1.log").arg(day + 10));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        QByteArray block;
        qint64 written = 0;
        // Whole lines are written until the day's share is reached, so a file exceeds it by less
        // than one line. With 50 MB the share is 52428800 / 10 = 5242880 bytes.
        while (written < totalBytes / days) {
            block = logLine(n++) + '\n';
            written += file.write(block);
        }
        files << path;
    }
    return files;
}

// The totals of one pass over the whole folder; the work functor adds to rows and kept file by
// file, and timed sets ms at the end.
struct Pass
{
    qint64 rows = 0;
    qint64 kept = 0;
    double ms = 0;
};

// The clock also covers opening the files and setting up the streams, equally for the bare pass
// and the filtering ones, so their difference is the cost of the filtering. A file that cannot be
// opened is left out of the counts.
Pass timed(const QStringList &files, const std::function<void(QTextStream &, Pass &)> &work)
{
    Pass pass;
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        // With detection off, a byte order mark cannot switch the stream away from UTF-8.
        stream.setAutoDetectUnicode(false);
        work(stream, pass);
    }
    pass.ms = clock.nsecsElapsed() / 1e6;
    return pass;
}

// Takes a copy because sorting reorders it, and returns one real pass, so that rows, kept and time
// belong together. The list must not be empty; with an even count the upper middle is taken, index
// 2 of 4.
Pass median(std::vector<Pass> passes)
{
    std::sort(passes.begin(), passes.end(), [](const Pass &a, const Pass &b) { return a.ms < b.ms; });
    return passes.at(passes.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 mb = 50;
    int rounds = 5;
    const QStringList arguments = QCoreApplication::arguments();
    // Options are read in pairs of name and value; a last option without a value is ignored, and
    // so is a pair with an unknown name.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--mb"))
            mb = arguments.at(i + 1).toLongLong();
        else if (arguments.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, arguments.at(i + 1).toInt());
    }
    QTemporaryDir folder;
    const QStringList files = makeFolder(folder.path(), mb * 1048576);
    if (files.isEmpty()) {
        std::fprintf(stderr, "cannot write the log folder\n");
        return 1;
    }
    std::printf("log folder: %d files, %lld MB\n", int(files.size()), static_cast<long long>(mb));

    std::vector<Pass> bare;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(timed(files, [](QTextStream &stream, Pass &pass) {
            while (!stream.atEnd()) {
                // Counting the lines that are not empty makes use of each line read, so the bare
                // pass does the full work of decoding and handing over the text.
                pass.kept += stream.readLine().isEmpty() ? 0 : 1;
                ++pass.rows;
            }
        }));
    }
    const Pass reading = median(bare);
    // Rates are computed from milliseconds, hence the factor 1000: 50 MB in 250 ms are 50 / 250 *
    // 1000 = 200 MB/s. The megabytes are the requested size, which the written one exceeds by less
    // than a line per file.
    std::printf("%-34s %9lld rows %9.1f ms %12.0f rows/s %8.1f MB/s\n", "read only (lines, not pieces)",
                static_cast<long long>(reading.rows), reading.ms, reading.rows / reading.ms * 1000,
                mb / reading.ms * 1000);
    for (const int level : {0, 2}) {
        std::vector<Pass> passes;
        for (int round = 0; round < rounds; ++round) {
            passes.push_back(timed(files, [level](QTextStream &stream, Pass &pass) {
                // One call has to take in a whole file, so the row limit is the largest int. Each
                // file adds its rowUpTo to the rows and its remaining lines to kept.
                const LogPart part = LogPart::read(stream, level, 0, INT_MAX);
                pass.rows += part.rowUpTo;
                pass.kept += part.lines.size();
            }));
        }
        const Pass result = median(passes);
        const QByteArray name = "read, escape, filter, level " + QByteArray::number(level);
        std::printf("%-34s %9lld rows %9.1f ms %12.0f rows/s %8.1f MB/s  %lld lines kept\n", name.constData(),
                    static_cast<long long>(result.rows), result.ms, result.rows / result.ms * 1000,
                    mb / result.ms * 1000, static_cast<long long>(result.kept));
    }
    return 0;
}
