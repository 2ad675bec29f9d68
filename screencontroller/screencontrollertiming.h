#pragma once

// The fixed intervals of the display controller: the work tick, the step after
// a tick's switches, the pause after the start-up identification, the pause
// before a refused start without a display ends the process, and the limit of
// a screenshot. Test runners shorten them before the program starts.
namespace screencontrollertiming {

int tickMs(); // 30000
int afterSwitchMs(); // 5000
int identificationMs(); // 5000
int headlessPauseMs(); // 10000
int screenshotLimitMs(); // 30000

void setTickMsForTesting(int milliseconds);
void setAfterSwitchMsForTesting(int milliseconds);
void setIdentificationMsForTesting(int milliseconds);
void setHeadlessPauseMsForTesting(int milliseconds);
void setScreenshotLimitMsForTesting(int milliseconds);

} // namespace screencontrollertiming
