// The watchdog program with its test seams installed, then run exactly as
// the shipped program runs. From the environment:
//   OV_TESTRUN_UPTIME=<s>       a fixed machine uptime
//   OV_TESTRUN_RETRY_MS=<ms>    the pause between settings reload attempts
//   OV_TESTRUN_LOGIND_DIR=<dir> the folder that stands for /run/systemd
//   OV_TESTRUN_PASS_MS=<ms>     the pause between two supervision passes
//   OV_TESTRUN_STOP_MS=<ms>     how long a service stop waits before killing
//   OV_TESTRUN_UDEV_DIR=<dir>   the folder udev rules files are written to
//   OV_TESTRUN_FILEACCESS_MS=<process check>,<advanced check>,<recheck>,
//                            <start grace>,<restart reset>   file-access timing
//   OV_TESTRUN_NETWORK_MS=<ms>  the pause between two network checks
//   OV_TESTRUN_SYSLOG_WAIT_MS=<ms>  the pause between two system-log reads
//   OV_TESTRUN_EXECUTE_RULES=<caller>;<program>[;<argument form>]...  the
//                            programs privileged execute (and advanced
//                            execute as root) runs, one a line
//   OV_TESTRUN_HOTFIX_DIRS=<source folder>:<target folder>  the display-bus
//                            fix's folders; unset: both inside the box root,
//                            so a test never writes the X server's folder
// Each machine change (reboot, log-off, network restart ...) is recorded
// instead of done and printed as a line "machine: <what>" on standard output.
// Standard input takes one command a line:
//   monotonic <ms>   moves the monotonic clock forward
//   wall <ms>        shifts the wall clock (negative: back)
//   uptime <s>       sets the machine uptime
#include "overseer/dbusfileproxy.h"
#include "overseer/networkworker.h"
#include "overseer/nvidiai2chotfix.h"
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "overseer/overseermain.h"
#include "overseer/overseerworker.h"
#include "overseer/privilegedrequestrules.h"
#include "overseer/processinstance.h"
#include "overseer/systemlogworker.h"
#include "platform/usersession_linux.h"
#include "services/servicehandlingscm.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QStringList>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

void readCommands()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        long long value = 0;
        if (!(words >> command >> value))
            continue;
        if (command == "monotonic")
            overseerclock::advanceMonotonicForTesting(value);
        else if (command == "wall")
            overseerclock::shiftWallClockForTesting(value);
        else if (command == "uptime")
            overseerclock::setUptimeForTesting(value);
    }
}

} // namespace

int main(int argc, char **argv)
{
    static RecordingMachineControl machine;
    machine.printCalls();
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_UPTIME"))
        overseerclock::setUptimeForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_UPTIME"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_RETRY_MS"))
        OverseerConfig::setRetryIntervalForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_RETRY_MS"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_LOGIND_DIR"))
        usersession::setStateDirectoryForTesting(qEnvironmentVariable("OV_TESTRUN_LOGIND_DIR").toStdString());
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_PASS_MS"))
        OverseerWorker::setPassIntervalForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_PASS_MS"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_STOP_MS"))
        ServiceHandlingSCM::setStopTimeoutForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_STOP_MS"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_UDEV_DIR"))
        DBusFileProxy::setUdevRulesFolderForTesting(qEnvironmentVariable("OV_TESTRUN_UDEV_DIR"));
    const QStringList timing = qEnvironmentVariable("OV_TESTRUN_FILEACCESS_MS").split(QLatin1Char(','));
    if (timing.size() == 5) {
        DBusFileProxy::setCheckIntervalsForTesting(timing.at(0).toInt(), timing.at(1).toInt());
        ProcessInstance::setTimingForTesting(timing.at(2).toInt(), timing.at(3).toInt(), timing.at(4).toInt());
    }
    QVector<PrivilegedRequestRules::ExecuteRule> rules;
    for (const QString &line : qEnvironmentVariable("OV_TESTRUN_EXECUTE_RULES").split(QLatin1Char('\n'))) {
        const QStringList rule = line.split(QLatin1Char(';'));
        if (rule.size() >= 2)
            rules.append({rule.at(0), rule.at(1), rule.mid(2)});
    }
    PrivilegedRequestRules::setExecuteRulesForTesting(rules);
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_NETWORK_MS"))
        NetworkWorker::setTickIntervalForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_NETWORK_MS"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_SYSLOG_WAIT_MS"))
        SystemLogWorker::setRetryWaitForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_SYSLOG_WAIT_MS"));
    const QStringList hotfixFolders = qEnvironmentVariable("OV_TESTRUN_HOTFIX_DIRS").split(QLatin1Char(':'));
    if (hotfixFolders.size() == 2) {
        NvidiaI2cHotfix::setFoldersForTesting(hotfixFolders.at(0), hotfixFolders.at(1));
    } else {
        const QString box = qEnvironmentVariable("ORVANTA_PATH_PREFIX");
        NvidiaI2cHotfix::setFoldersForTesting(box + QStringLiteral("/usr/share/ddcutil/data"),
                                              box + QStringLiteral("/etc/X11/xorg.conf.d"));
    }
    std::thread(readCommands).detach();
    return overseerMain(argc, argv);
}
