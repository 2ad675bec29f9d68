// Links only ov::base and ov::platform, as the launcher and the screenshot
// utility do, and touches the parts that pull in the system libraries (Xlib,
// RandR, xcb), so a library that leans on another to link its dependencies
// fails here at build time. Run, it lists the displays and the install root.
#include "base/paths.h"
#include "platform/windowplacement_x11.h"
#include "platform/xrandrdisplays_linux.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    std::vector<xrandrdisplays::Monitor> monitors;
    const bool listed = xrandrdisplays::listMonitors(std::string(), &monitors);
    std::printf("install root %s, displays %s (%zu), own window %u\n", paths::getInstallRoot().c_str(),
                listed ? "listed" : "not reachable", monitors.size(),
                static_cast<unsigned>(windowplacement::mainWindow(static_cast<int>(getpid()))));
    return 0;
}
