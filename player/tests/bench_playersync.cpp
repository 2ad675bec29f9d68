// How far apart two synced players switch their spots: two boxes (see
// SyncedBoxes) play pictures of 1 s, and for each switch of the follower the
// distance to the leader's nearest switch is taken, as the test reads both
// players' log lines. Prints the count and the minimum, median and maximum
// in ms.
//   bench_playersync [switches, default 100]
#include "syncedboxes.h"

#include <QCoreApplication>
#include <QtTest>

#include <algorithm>
#include <cstdio>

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
    const QString following = QStringLiteral("Current state changed to: Follower");
    if (!QTest::qWaitFor([&] { return !boxes.player(1).timesOf(following).isEmpty(); }, 60000)) {
        std::fprintf(stderr, "the second box never followed\n");
        return 1;
    }
    const int before = boxes.player(1).timesOf(SyncedBoxes::switchLine()).size();
    if (!QTest::qWaitFor([&] { return boxes.player(1).timesOf(SyncedBoxes::switchLine()).size() >= before + switches; },
                         (switches + 30) * 2000)) {
        std::fprintf(stderr, "too few switches\n");
        return 1;
    }
    QList<qint64> skews = boxes.skews().mid(before, switches);
    std::sort(skews.begin(), skews.end());
    std::printf("switches %d  skew min %lld ms  median %lld ms  max %lld ms\n", int(skews.size()),
                static_cast<long long>(skews.first()), static_cast<long long>(skews.at(skews.size() / 2)),
                static_cast<long long>(skews.last()));
    return 0;
}
