// Two costs of the box status collection, run by hand:
// - the daily integrity test of an installed folder (salted MD5 of every
//   file, compared with its "ov.md5" list) in MB/s next to md5sum over the
//   same files, both with a warm page cache;
// - how long a reader of the box status (the status sender on the worker
//   thread) waits while a collection runs, with a player on a private bus
//   that answers each graphics property after 1.5 s, next to no player.
//
//   bench_boxstatus [--mb N] [--files N] [--rounds N]   (defaults: 400 MB, 1600 files, 3 rounds)
#include "downlink/boxstatus.h"
#include "downlink/boxstatusprovider.h"
#include "runtime/checksumlist.h"
#include "testsupport/boxroot.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/privatebus.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Files of mixed content (text-like and random) over a hundred folders.
QStringList makeTree(const QString &folder, int files, qint64 totalBytes)
{
    QRandomGenerator random(20261226);
    const qint64 size = totalBytes / files;
    QByteArray text;
    while (text.size() < size)
        text += "Orvanta signage framework file with some repetition 0123456789\n";
    text.truncate(int(size));
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString sub = QStringLiteral("%1/d%2/s%3").arg(folder).arg(i % 100, 3, 10, QLatin1Char('0')).arg(i % 3);
        QDir().mkpath(sub);
        const QString path = QStringLiteral("%1/f%2.bin").arg(sub).arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        if (i % 2) {
            QByteArray noise(int(size), Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(noise.data()), int(size / 4));
            file.write(noise);
        } else {
            file.write(text);
        }
        paths << path;
    }
    return paths;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double md5sumMs(const QStringList &files)
{
    QElapsedTimer clock;
    clock.start();
    QProcess md5sum;
    md5sum.setStandardOutputFile(QProcess::nullDevice());
    md5sum.start(QStringLiteral("md5sum"), files);
    md5sum.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e6;
}

struct Waits
{
    double collectionMs = 0;
    double longestReadMs = 0;
    int reads = 0;
};

// One collection on this thread while a second thread reads the system
// information without pause.
Waits collectWhileReading(BoxStatus &status)
{
    std::atomic<bool> done{false};
    Waits waits;
    std::thread reader([&] {
        while (!done) {
            QElapsedTimer read;
            read.start();
            const QMap<QString, QString> infos = status.systemInfos();
            waits.longestReadMs = std::max(waits.longestReadMs, read.nsecsElapsed() / 1e6);
            ++waits.reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QElapsedTimer clock;
    clock.start();
    status.collectAll();
    waits.collectionMs = clock.nsecsElapsed() / 1e6;
    done = true;
    reader.join();
    return waits;
}

void printWaits(const char *name, const Waits &waits)
{
    std::printf("%-44s collection %8.1f ms  longest read %8.1f ms  (%d reads)\n", name, waits.collectionMs,
                waits.longestReadMs, waits.reads);
}

} // namespace

int main(int argc, char **argv)
{
    ov::test::boxRoot();
    QCoreApplication app(argc, argv);
    qint64 mb = 400;
    int files = 1600;
    int rounds = 3;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--mb"))
            mb = arguments.at(i + 1).toLongLong();
        else if (arguments.at(i) == QLatin1String("--files"))
            files = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, arguments.at(i + 1).toInt());
    }

    QTemporaryDir work;
    const QString tree = work.filePath(QStringLiteral("framework"));
    const QStringList paths = makeTree(tree, files, mb * 1048576);
    if (paths.isEmpty() || !writeChecksumFile(QDir(tree), QString::fromLatin1(checksumFileName), true, true)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }
    md5sumMs(paths); // warm the page cache
    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const int differences = BoxStatus::countChecksumDifferences(tree);
        ours.push_back(clock.nsecsElapsed() / 1e6);
        if (differences != 0)
            std::fprintf(stderr, "unexpected differences: %d\n", differences);
        theirs.push_back(md5sumMs(paths));
    }
    const double oursMs = medianOf(ours);
    const double theirsMs = medianOf(theirs);
    std::printf("integrity test, %d files, %lld MB: ours %8.1f ms (%6.1f MB/s)  md5sum %8.1f ms (%6.1f MB/s)  "
                "ratio %5.2f\n",
                files, static_cast<long long>(mb), oursMs, mb / oursMs * 1000, theirsMs, mb / theirsMs * 1000,
                oursMs / theirsMs);

    ov::test::PrivateBus bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "no private bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    BoxStatus status;
    printWaits("collection, no player", collectWhileReading(status));
    const QString slow = QStringLiteral("slow:1500:");
    ov::test::FakePlayer player(
        QStringLiteral("com.orvanta.tools.ovPlayer"),
        {{QStringLiteral("Get:Resolutions"), slow + QStringLiteral("list:1920x1080")},
         {QStringLiteral("Get:VideoVendor"), slow + QStringLiteral("text:Bench Graphics")},
         {QStringLiteral("Get:OpenGLImplementation"), slow + QStringLiteral("text:desktop")}},
        bus.environment());
    if (!player.isRunning()) {
        std::fprintf(stderr, "no player: %s\n", qPrintable(player.errorString()));
        return 1;
    }
    printWaits("collection, player answering after 1.5 s", collectWhileReading(status));
    return 0;
}
