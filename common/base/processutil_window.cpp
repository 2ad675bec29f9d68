/*
 * Passes main-window requests for a process id on to the window placement module and turns its
 * result into a bool. The plain state changes share one helper that takes an action, while
 * positioning calls the module itself because it needs a rectangle and prints the error number.
 * Both ways end in the same check, which takes only a missing window as failure.
 */
#include "base/processutil.h"

#include "platform/windowplacement_x11.h"

#include <cstdio>

namespace processutil {

namespace {

bool reportMissing(windowplacement::Result result, int processId)
{
    // Failed also gives true here: the return value tells whether the window was found, not
    // whether the request succeeded.
    if (result != windowplacement::Result::NoWindow)
        return true;
    std::printf("Failed to create handle to the main window of process %d\n", processId);
    std::fflush(stdout);
    return false;
}

bool applyToMainWindow(int processId, windowplacement::Action action)
{
    int error = 0;
    return reportMissing(windowplacement::apply(processId, action, &error), processId);
}

} // namespace

bool makeMainWindowTopmost(int processId)
{
    return applyToMainWindow(processId, windowplacement::Action::Topmost);
}

bool maximizeMainWindow(int processId)
{
    return applyToMainWindow(processId, windowplacement::Action::Maximize);
}

bool minimizeMainWindow(int processId)
{
    return applyToMainWindow(processId, windowplacement::Action::Minimize);
}

bool placeMainWindowOnForeground(int processId)
{
    return applyToMainWindow(processId, windowplacement::Action::Foreground);
}

bool restoreMainWindow(int processId)
{
    return applyToMainWindow(processId, windowplacement::Action::Restore);
}

bool setMainWindowPosition(int processId, bool topmost, bool /*fullScreen*/, int x, int y, int width, int height)
{
    int error = 0;
    const auto result = windowplacement::setPosition(processId, topmost, x, y, width, height, &error);
    // Failed prints its error and still returns true below; NoWindow skips this and gets the other
    // message.
    if (result == windowplacement::Result::Failed) {
        std::printf("Failed to set window position, error %d\n", error);
        std::fflush(stdout);
    }
    return reportMissing(result, processId);
}

} // namespace processutil
