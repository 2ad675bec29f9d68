#pragma once

// A root service starts without a display. When the environment names none,
// the watchdog takes the display (and X authority) of the active graphical
// session, so that counting displays reaches the screens the players use.
// Changes the process environment: main thread, while no other thread reads
// it.
namespace sessiondisplay {

// True when DISPLAY is set afterwards.
bool adoptSessionDisplay();

} // namespace sessiondisplay
