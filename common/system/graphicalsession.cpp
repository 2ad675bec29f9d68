#include "system/graphicalsession.h"

#include "platform/usersession_linux.h"

#include <unistd.h>

namespace SystemSpecific {

bool isGraphicalSessionUp()
{
    if (::geteuid() != 0)
        return true;
    usersession::Session session;
    return usersession::activeSession(&session);
}

} // namespace SystemSpecific
