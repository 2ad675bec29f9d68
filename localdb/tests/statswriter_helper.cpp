// A second program on the test's stats.db (the box root comes from the
// inherited ORVANTA_PATH_PREFIX). Usage:
//   statswriter_helper open           open the store, print the version row
//   statswriter_helper after-exit     print whether instance() is null once
//                                     the store's static has been destroyed
//   statswriter_helper write <count>  insert rows the way the player does,
//                                     print "<i>" after play time i is in,
//                                     count 0 meaning until killed
#include "localdb/statswriter.h"

#include "afterexitprobe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int writeRows(long count)
{
    StatsWriter *store = StatsWriter::instance();
    const QDateTime start = QDateTime::currentDateTime();
    for (long i = 1; count == 0 || i <= count; ++i) {
        store->writeSpotPlaytime(1, int(i), start, QStringLiteral("row %1").arg(i), true);
        store->writeStatistic(QStringLiteral("line %1").arg(i % 5));
        store->writeHeartbeat(1 + int(i % 2));
        std::printf("%ld\n", i);
        std::fflush(stdout);
        // The player writes far less often; a short pause keeps this loop
        // from holding SQLite's lock nearly all the time (SQLite's busy
        // handler has no queue, so a writer that never pauses starves the
        // other process).
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    static AfterExitProbe<StatsWriter> probe;
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "open") == 0) {
        QSqlQuery query(StatsWriter::instance()->database());
        if (!query.exec(QStringLiteral("SELECT ver FROM version")) || !query.next())
            return 1;
        std::printf("%d\n", query.value(0).toInt());
        return 0;
    }
    if (std::strcmp(argv[1], "after-exit") == 0) {
        probe.armed = StatsWriter::instance() != nullptr;
        return 0;
    }
    if (std::strcmp(argv[1], "write") == 0 && argc == 3)
        return writeRows(std::strtol(argv[2], nullptr, 10));
    return 2;
}
