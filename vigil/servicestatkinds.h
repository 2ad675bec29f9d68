#pragma once

#include <QMetaType>

// The figures the watcher collects per service. The numbers are part of the
// window's constants and of the worker's signals, so they never change.
enum ServiceResourceStats {
    memoryUsageStat = 0, // resident memory, MB
    virtualMemoryUsageStat = 1, // virtual size, MB
    handleCountStat = 2, // open descriptors
    threadCountStat = 3,
};

enum ServiceIORateStats {
    readRateStat = 0, // KB read in one cycle
    writeRateStat = 1, // KB written in one cycle
    dataRateStat = 2, // read plus write of the same cycle
    receiveRateStat = 3,
    sendRateStat = 4,
};

constexpr int serviceResourceStatCount = 4;
constexpr int serviceIORateStatCount = 5;

Q_DECLARE_METATYPE(ServiceResourceStats)
Q_DECLARE_METATYPE(ServiceIORateStats)
