// A second program on the test's udc.db (the box root comes from the
// inherited ORVANTA_PATH_PREFIX). Usage:
//   udchandler_helper after-exit   print whether instance() is null once the
//                                  store's static has been destroyed
//   udchandler_helper write <n>    write change sets 1..n the way the agent's
//                                  synchronisation does, one transaction each,
//                                  printing "<k>" after set k is committed;
//                                  then begin set n+1, write half of it,
//                                  print "half" and wait until killed
#include "localdb/udchandler.h"

#include "afterexitprobe.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int s_elements = 5;

// Every row of set k carries "set k": a reader that sees two numbers at once
// has seen half a change set.
bool writeSet(UdcHandler *store, int k, int upTo)
{
    const QString label = QStringLiteral("set %1").arg(k);
    const QString stamp = QStringLiteral("2026-01-01T00:00:%1").arg(k % 60, 2, 10, QLatin1Char('0'));
    bool ok = store->addViewResult(1, QStringLiteral("news"), 7, label, QStringLiteral("{c}"), QStringLiteral("p"),
                                   stamp, QStringLiteral("B1"));
    QStringList guids;
    for (int e = 0; e < s_elements && e < upTo; ++e) {
        const QString guid = QStringLiteral("{e%1}").arg(e);
        guids.append(guid);
        ok = ok && store->addElement(guid, QStringLiteral("ext-%1").arg(e), label, stamp);
        ok = ok && store->addMediaFile(100 + e, label, QStringLiteral(".png"), k, 10, QStringLiteral("http://x"),
                                       QStringLiteral("d"), stamp, guid);
        ok = ok && store->connectElementWithViewResult(guid, 1);
    }
    return ok;
}

int writeSets(int count)
{
    UdcHandler *store = UdcHandler::instance();
    for (int k = 1; k <= count; ++k) {
        store->transaction();
        if (!writeSet(store, k, s_elements) || !store->commit()) {
            store->rollback();
            return 1;
        }
        std::printf("%d\n", k);
        std::fflush(stdout);
    }
    store->transaction();
    writeSet(store, count + 1, s_elements / 2);
    std::printf("half\n");
    std::fflush(stdout);
    std::getchar();   // held open until the test kills the process
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    static AfterExitProbe<UdcHandler> probe;
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "after-exit") == 0) {
        probe.armed = UdcHandler::instance() != nullptr;
        return 0;
    }
    if (std::strcmp(argv[1], "write") == 0 && argc == 3)
        return writeSets(std::stoi(argv[2]));
    return 2;
}
