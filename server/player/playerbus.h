#pragma once

#include "core/apistatus.h"

#include <QDBusMessage>
#include <QString>
#include <QVariantList>

// How the web server reaches the players: one process per screen on the
// session bus, each asked synchronously at "/".
namespace playerbus {

inline const QString controlInterface = QStringLiteral("com.orvanta.tools.ovPlayer.Control");
inline const QString detailsInterface = QStringLiteral("com.orvanta.tools.ovPlayer.Details");

// max(1, the displays of the session's X display), asked anew each time.
int screenCount();
// "com.orvanta.tools.ovPlayer" for screen 1, with the number appended from 2.
QString serviceForScreen(int screen);

// A blocking call with the bus library's default time-out (25 s); the
// arguments go out with the types they hold (int as int32, bool,
// QString, QStringList as "as").
QDBusMessage call(int screen, const QString &interface, const QString &method, const QVariantList &arguments);

// A control call's outcome: true 200; false or no value 503
// "PLAYER_DENIED_REQUEST"; an error reply (no such name, time-out, ...) 503
// "IPC_FAIL" with a plain sentence naming the screen as the reason phrase
// ("No player is running on screen 2") and the bus error's name and text as
// the message.
ApiStatus controlOutcome(const QDBusMessage &reply, int screen);
ApiStatus ipcFailure(const QDBusMessage &errorReply, int screen);

} // namespace playerbus
