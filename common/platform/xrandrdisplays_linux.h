#pragma once

#include <string>
#include <vector>

// The displays of an X server through XRandR: one entry per active RandR
// monitor (with RandR 1.5 every active output is a monitor of its own, and
// further monitors can be declared), in the server's order. Each call opens
// its own connection, so any thread may call; each blocks for a few round
// trips to the server.
namespace xrandrdisplays {

struct Monitor
{
    std::string name;   // the monitor's name ("HDMI-1", "screen")
    std::string output; // its first output; empty for a monitor without one
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int rotation = -1;  // degrees of the output's CRTC; -1 when unknown (no output)
};

// display: ":0" or empty for DISPLAY. False when the server cannot be
// reached or has no RandR 1.5.
bool listMonitors(const std::string &display, std::vector<Monitor> *monitors);

} // namespace xrandrdisplays
