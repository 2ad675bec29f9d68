#pragma once

#include <QString>

// Which screen this player process serves, set once by main after the screen
// check; read by everything that addresses this process or its peers.
namespace ScreenIdentity {

// 1 until main sets it.
int screenNr();
void setScreenNr(int screenNr);

// Screen 1, or screen 2 when the display controller reports that the first
// display belongs to the player of screen 2 (asked anew on every call; an
// unreachable display controller counts as false).
bool servesFirstDisplay();

// The display controller's firstDisplayIsPlayer2 (blocks at most 2 s).
bool firstDisplayIsPlayer2();

// "com.orvanta.tools.ovPlayer" for screen 1, the same followed by the screen
// number for the others.
QString playerBusName(int screenNr);

} // namespace ScreenIdentity
