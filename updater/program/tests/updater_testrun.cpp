// The updater program with its test seams installed, then run exactly as the
// shipped program runs. From the environment:
//   OV_TESTRUN_TICK_MS=<ms>          the tick of both schedules
//   OV_TESTRUN_HEARTBEAT_MS=<ms>     the heartbeat period
//   OV_TESTRUN_INSTALL_LIMIT=<min>   the longest installation
//   OV_TESTRUN_CLOCK=<ISO date-time> the local time at start; it runs on from there
//   OV_TESTRUN_CA_FILE=<pem>         a CA trusted besides the system's
//   OV_TESTRUN_STALL_MS=<ms>         when a download without progress is given up
// Each machine change (a reboot) is recorded instead of done and printed as a
// line "machine: <what>" on standard output.
#include "netclient/catrust.h"
#include "netclient/filedownloader.h"
#include "testsupport/recordingmachinecontrol.h"
#include "updater/program/updater.h"
#include "updater/program/updatermain.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    static RecordingMachineControl machine;
    machine.onCall = [](const QString &line) {
        std::printf("machine: %s\n", qUtf8Printable(line));
        std::fflush(stdout);
    };
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_TICK_MS"))
        Updater::setTickIntervalForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_TICK_MS"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_HEARTBEAT_MS"))
        setHeartbeatIntervalForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_HEARTBEAT_MS"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_INSTALL_LIMIT"))
        Updater::setInstallLimitForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_INSTALL_LIMIT"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_STALL_MS"))
        FileDownloader::setTimesForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_STALL_MS"), 30000, 1000);
    const QDateTime start = QDateTime::fromString(qEnvironmentVariable("OV_TESTRUN_CLOCK"), Qt::ISODate);
    if (start.isValid()) {
        static QElapsedTimer running;
        running.start();
        Updater::setClockForTesting([start] { return start.addMSecs(running.elapsed()); });
    }
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_CA_FILE"))
        CaTrust::addCaFileForTesting(qEnvironmentVariable("OV_TESTRUN_CA_FILE"));
    return updaterMain(argc, argv);
}
