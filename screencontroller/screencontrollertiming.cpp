/*
 * Holds the display controller's five intervals, in milliseconds, as atomics with built-in
 * defaults, which the getters read afresh on each call and the test setters overwrite.
 */
#include "screencontroller/screencontrollertiming.h"

#include <atomic>

namespace screencontrollertiming {

namespace {

// Being atomic, a value may be stored on one thread while another reads it. A new value counts
// from the next read; a timer or sleep already started keeps the old one.
std::atomic<int> tick{30000};
std::atomic<int> afterSwitch{5000};
std::atomic<int> identification{5000};
std::atomic<int> headlessPause{10000};
std::atomic<int> screenshotLimit{30000};

} // namespace

int tickMs()
{
    return tick.load();
}
int afterSwitchMs()
{
    return afterSwitch.load();
}
int identificationMs()
{
    return identification.load();
}
int headlessPauseMs()
{
    return headlessPause.load();
}
int screenshotLimitMs()
{
    return screenshotLimit.load();
}

void setTickMsForTesting(int milliseconds)
{
    tick.store(milliseconds);
}
void setAfterSwitchMsForTesting(int milliseconds)
{
    afterSwitch.store(milliseconds);
}
void setIdentificationMsForTesting(int milliseconds)
{
    identification.store(milliseconds);
}
void setHeadlessPauseMsForTesting(int milliseconds)
{
    headlessPause.store(milliseconds);
}
void setScreenshotLimitMsForTesting(int milliseconds)
{
    screenshotLimit.store(milliseconds);
}

} // namespace screencontrollertiming
