#pragma once

#include <cstdint>
#include <string>

// The main window of a process on the X display named by DISPLAY, and the
// requests that place it, through the window manager's EWMH interface
// (_NET_CLIENT_LIST, _NET_WM_PID, _NET_ACTIVE_WINDOW, _NET_WM_STATE,
// _NET_MOVERESIZE_WINDOW). Each call opens its own connection, sends its
// requests and returns once the server has them; the window manager carries
// them out afterwards. Thread-safe.
namespace windowplacement {

enum class Result {
    Done,
    NoWindow, // no display, no window manager's client list, or no such window
    Failed,   // the server refused a request (see error)
};

enum class Action {
    Topmost,    // to the foreground, then above all others
    Maximize,
    Minimize,
    Foreground,
    Restore,    // neither minimized nor maximized
};

Result apply(int processId, Action action, int *error);

// Moves and resizes the window's frame to x, y, width, height (the client
// area keeps the frame's decorations outside width and height); above the
// others when topmost, otherwise not.
Result setPosition(int processId, bool topmost, int x, int y, int width, int height, int *error);

// The X id of the process's main window, 0 when there is none.
std::uint32_t mainWindow(int processId);

} // namespace windowplacement
