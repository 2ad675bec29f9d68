// The cost of one tick of a split's loop (doLoop) while a spot plays and the
// next one waits, at 10, 1000 and 5000 image spots in one block. Each tick
// asks every queue for a playable block in all six loops, which stats spot
// files, so the figures are mostly file checks. Run by hand:
//   bench_split [ticks]
#include "corefixture.h"
#include "fakecontentitem.h"
#include "player/core/split.h"
#include "testsupport/boxroot.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace corefixture;

namespace {

void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QList<double> measure(QQmlEngine &engine, int spots, int ticks)
{
    QList<int> ids;
    for (int i = 1; i <= spots; ++i)
        ids.append(i);
    BlockSpec block = simpleBlock(1, ids);
    QStringList files;
    for (Spot &spot : block.instances[0].spots) {
        spot.duration = 3600;
        files.append(spot.file);
    }
    createMedia(files);
    Split split(readSchema({block}), QRect(0, 0, 320, 180), 0, nullptr);
    std::vector<std::unique_ptr<FakeContentItem>> items;
    QObject::connect(&split, &AbstractSplit::playerCreated, [&](AbstractSplit *, PlayerController *player) {
        items.push_back(std::make_unique<FakeContentItem>(engine, player, 1));
    });
    split.createPlayers();
    // Until a spot plays and the next one is ready.
    for (int i = 0; i < 200 && split.nextPlayerState() != PlayerController::m_ready; ++i) {
        split.doLoop();
        spin(20);
    }
    QList<double> times;
    for (int i = 0; i < ticks; ++i) {
        QElapsedTimer clock;
        clock.start();
        split.doLoop();
        times.append(double(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    ov::test::boxRoot();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int ticks = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    QQmlEngine engine;
    std::printf("%-8s %12s %12s\n", "spots", "median (ms)", "worst (ms)");
    for (int spots : {10, 1000, 5000}) {
        const QList<double> times = measure(engine, spots, ticks);
        std::printf("%-8d %12.3f %12.3f\n", spots, times.at(times.size() / 2), times.last());
    }
    return 0;
}
