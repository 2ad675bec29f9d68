/*
 * Tests the display by connecting to it and dropping the connection at once.
 */
#include "platform/xserver_x11.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace xserver {

bool answers()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    const bool connected = connection && !xcb_connection_has_error(connection);
    // A failed connection object needs releasing too.
    xcb_disconnect(connection);
    return connected;
}

} // namespace xserver
