// The cost of one loop of a priority queue: prepareLoop and taking every
// spot, at 10, 1000 and 5000 spots, with their media present and missing.
// Each playability test stats the spot's file, so the figures are mostly
// file checks. Run by hand: bench_prioqueue [rounds]
#include "corefixture.h"
#include "player/core/prioqueue.h"
#include "testsupport/boxroot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

using namespace corefixture;

namespace {

double measure(int spots, bool mediaPresent, int rounds)
{
    QList<int> ids;
    for (int i = 1; i <= spots; ++i)
        ids.append(i);
    BlockSpec blockDef = simpleBlock(1, ids);
    QStringList files;
    for (const Spot &spot : blockDef.instances.first().spots)
        files.append(spot.file);
    for (const QString &file : files)
        removeMedia(file);
    if (mediaPresent)
        createMedia(files);
    const ov::psdata::Block block = readBlock(blockDef);
    PrioQueue queue(block.getPriority());
    queue.addBlock(block);

    QList<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        queue.prepareLoop(0, 0, QString(), 0, false, false, ov::psdata::SpotInstance(), 0, -1);
        while (!queue.takeNextSpot(0, QString(), false).isNull()) {
        }
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    ov::test::boxRoot();
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    std::printf("%-8s %-8s %14s %16s\n", "spots", "media", "loop (ms)", "per spot (us)");
    for (int spots : {10, 1000, 5000}) {
        for (bool present : {true, false}) {
            const double ms = measure(spots, present, rounds);
            std::printf("%-8d %-8s %14.3f %16.2f\n", spots, present ? "present" : "missing", ms,
                        ms * 1000.0 / spots);
        }
    }
    return 0;
}
