#pragma once

// Whether an X server answers on DISPLAY: what Qt's xcb platform needs before
// a GUI application can exist (without one it aborts the program). Opens and
// closes a connection of its own; any thread may call.
namespace xserver {

bool answers();

} // namespace xserver
