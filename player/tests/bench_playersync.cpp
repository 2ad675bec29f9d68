// How far apart two synced players switch their spots: two boxes (see
// SyncedBoxes) play pictures of 1 s, and for each switch of the follower the
// distance to the leader's nearest switch is taken, as the test reads both
// players' log lines. Counting starts at the follower's first switch on its
// leader's command: before it the follower may still switch on its own
// clock, or drop to candidate, while it finds its leader. Prints the count,
// how many switches came on a command and how many on the follower's own
// tick, and the skew's p50, p90, p99 and maximum in ms.
//   bench_playersync [switches, default 100]
#include "syncedboxes.h"

#include <QCoreApplication>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

long long percentile(const QList<qint64> &sorted, double share)
{
    const int rank = int(std::ceil(share * sorted.size())) - 1;
    return static_cast<long long>(sorted.at(std::clamp(rank, 0, int(sorted.size()) - 1)));
}

} // namespace

int main(int argc, char **argv)
{
    ov::test::boxRoot();
    QCoreApplication app(argc, argv);
    const int switches = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100;
    SyncedBoxes boxes(1);
    if (!boxes.isReady()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(boxes.errorString()));
        return 1;
    }
    boxes.start();
    PlayerProcess &follower = boxes.player(1);
    if (!QTest::qWaitFor([&] { return follower.output().contains(SyncedBoxes::commandLine()); }, 60000)) {
        std::fprintf(stderr, "the second box never switched on a command\n");
        return 1;
    }
    // The follower's switches before its first commanded one.
    int first = 0;
    for (const QString &line : follower.output().split(QLatin1Char('\n'))) {
        if (line.contains(SyncedBoxes::commandLine()))
            break;
        if (line.contains(SyncedBoxes::switchLine()))
            ++first;
    }
    if (!QTest::qWaitFor([&] { return follower.timesOf(SyncedBoxes::switchLine()).size() >= first + switches; },
                         (switches + 30) * 2000)) {
        std::fprintf(stderr, "too few switches\n");
        return 1;
    }
    // Each command pays for one switch, in the order the follower printed
    // them; a switch with no command left over came on its own tick.
    int commanded = 0;
    int own = 0;
    int seen = 0;
    int pending = 0;
    for (const QString &line : follower.output().split(QLatin1Char('\n'))) {
        if (line.contains(SyncedBoxes::commandLine())) {
            ++pending;
        } else if (line.contains(SyncedBoxes::switchLine()) && seen++ >= first && commanded + own < switches) {
            if (pending > 0) {
                --pending;
                ++commanded;
            } else {
                ++own;
            }
        }
    }
    QList<qint64> skews = boxes.skews().mid(first, switches);
    std::sort(skews.begin(), skews.end());
    std::printf("switches %d (%d on command, %d on the follower's own tick)  skew p50 %lld ms  p90 %lld ms  "
                "p99 %lld ms  max %lld ms\n",
                int(skews.size()), commanded, own, percentile(skews, 0.5), percentile(skews, 0.9),
                percentile(skews, 0.99), static_cast<long long>(skews.last()));
    return 0;
}
