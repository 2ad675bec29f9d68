// The display controller with its test seams set, then run exactly as the
// shipped program runs. From the environment:
//   OV_TESTRUN_TICK_MS=<ms>         the work tick (30000)
//   OV_TESTRUN_AFTERSWITCH_MS=<ms>  the step after a tick's switches (5000)
//   OV_TESTRUN_IDENTIFY_MS=<ms>     the pause after the start-up identification (5000)
//   OV_TESTRUN_HEADLESS_MS=<ms>     the pause before a refused start ends (10000)
//   OV_TESTRUN_SCREENSHOT_MS=<ms>   the screenshot limit (30000)
//   OV_TESTRUN_UPTIME=<s>           a fixed machine uptime
//   OV_TESTRUN_NOW=<yyyy-MM-ddThh:mm:ss>  the local time the play times see
// Each machine change (display power, rotation, keeping displays on) is
// recorded instead of done and printed as a line "machine: <what>" on
// standard output.
#include "screencontroller/screencontrollerclock.h"
#include "screencontroller/screencontrollermain.h"
#include "screencontroller/screencontrollertiming.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QDateTime>

namespace {

void setIfGiven(const char *variable, void (*setter)(int))
{
    if (!qEnvironmentVariableIsEmpty(variable))
        setter(qEnvironmentVariableIntValue(variable));
}

} // namespace

int main(int argc, char **argv)
{
    static RecordingMachineControl machine;
    machine.printCalls();
    setIfGiven("OV_TESTRUN_TICK_MS", screencontrollertiming::setTickMsForTesting);
    setIfGiven("OV_TESTRUN_AFTERSWITCH_MS", screencontrollertiming::setAfterSwitchMsForTesting);
    setIfGiven("OV_TESTRUN_IDENTIFY_MS", screencontrollertiming::setIdentificationMsForTesting);
    setIfGiven("OV_TESTRUN_HEADLESS_MS", screencontrollertiming::setHeadlessPauseMsForTesting);
    setIfGiven("OV_TESTRUN_SCREENSHOT_MS", screencontrollertiming::setScreenshotLimitMsForTesting);
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_UPTIME"))
        screencontrollerclock::setUptimeForTesting(qEnvironmentVariableIntValue("OV_TESTRUN_UPTIME"));
    if (!qEnvironmentVariableIsEmpty("OV_TESTRUN_NOW"))
        screencontrollerclock::setNowForTesting(
            QDateTime::fromString(qEnvironmentVariable("OV_TESTRUN_NOW"), Qt::ISODate));
    return screenControllerMain(argc, argv);
}
