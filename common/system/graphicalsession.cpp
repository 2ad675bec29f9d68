#include "system/graphicalsession.h"

#include "platform/usersession_linux.h"

#include <cstdlib>
#include <unistd.h>

namespace SystemSpecific {

bool isGraphicalSessionUp()
{
    if (::geteuid() != 0)
        return true;
    usersession::Session session;
    if (usersession::activeSession(&session))
        return true;
    // Without a seat manager nobody ever logs on at a seat: the display this
    // service was given (the run command's own X server) is the session.
    const char *display = std::getenv("DISPLAY");
    return !usersession::seatManagerRuns() && display && *display;
}

} // namespace SystemSpecific
