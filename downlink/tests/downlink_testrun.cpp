// The agent program with its test seams installed, then run exactly as the
// shipped program runs. From the environment:
//   OV_TESTRUN_MONITOR_MS=<recheck>,<time-out>,<settle>   monitor timing (ms)
// Each machine change (the clock, time synchronisation) is recorded instead
// of done and printed as a line "machine: <what>" on standard output.
#include "downlink/downlinkmain.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    static RecordingMachineControl machine;
    machine.onCall = [](const QString &line) {
        std::printf("machine: %s\n", qUtf8Printable(line));
        std::fflush(stdout);
    };
    const QStringList monitor = qEnvironmentVariable("OV_TESTRUN_MONITOR_MS").split(QLatin1Char(','));
    if (monitor.size() == 3)
        setMonitorTimesForTesting(monitor.at(0).toInt(), monitor.at(1).toInt(), monitor.at(2).toInt());
    return downlinkMain(argc, argv);
}
