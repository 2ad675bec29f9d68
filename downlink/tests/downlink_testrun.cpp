// The agent program with its test seams installed, then run exactly as the
// shipped program runs. From the environment:
//   OV_TESTRUN_MONITOR_MS=<recheck>,<time-out>,<settle>   monitor timing (ms)
//   OV_TESTRUN_TASK_INTERVAL=<s>          the interval of both task loops
//   OV_TESTRUN_WORKER_HEARTBEAT_MS=<ms>   the worker thread's beat
//   OV_TESTRUN_FIXED_SCALE=<factor>       the workers' fixed periods times factor
// Each machine change (the clock, time synchronisation) is recorded instead
// of done and printed as a line "machine: <what>" on standard output.
#include "downlink/downlinkmain.h"
#include "downlink/fixedintervals.h"
#include "downlink/workerthread.h"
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
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_TASK_INTERVAL"))
        setTaskIntervalForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_TASK_INTERVAL"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_WORKER_HEARTBEAT_MS"))
        WorkerThread::setHeartbeatIntervalForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_WORKER_HEARTBEAT_MS"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_FIXED_SCALE"))
        FixedIntervals::setScaleForTesting(qEnvironmentVariable("OV_TESTRUN_FIXED_SCALE").toDouble());
    return downlinkMain(argc, argv);
}
