/*
 * Copies the active session's DISPLAY and XAUTHORITY into the environment, leaving a variable that
 * already has a value as it is.
 */
#include "overseer/sessiondisplay.h"

#include "platform/usersession_linux.h"

#include <QByteArray>
#include <QtGlobal>

namespace sessiondisplay {

bool adoptSessionDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    usersession::Session session;
    if (!usersession::activeSession(&session) || session.display.empty())
        return false;
    qputenv("DISPLAY", QByteArray::fromStdString(session.display));
    // Optional: a session without one still counts as success.
    if (!session.xauthority.empty() && qEnvironmentVariableIsEmpty("XAUTHORITY"))
        qputenv("XAUTHORITY", QByteArray::fromStdString(session.xauthority));
    return true;
}

} // namespace sessiondisplay
