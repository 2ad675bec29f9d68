/*
 * Holds this process's screen number in one atomic, readable from other threads without a lock,
 * and answers the questions that depend on it.
 */
#include "shell/screenidentity.h"

#include "bus/dbusutils.h"

#include <atomic>

namespace ScreenIdentity {

namespace {

std::atomic<int> currentScreen{1};

} // namespace

int screenNr()
{
    return currentScreen.load();
}

void setScreenNr(int screenNr)
{
    currentScreen.store(screenNr);
}

bool firstDisplayIsPlayer2()
{
    return DBusUtils::getProperty(DBusUtils::toolBusName(QStringLiteral("ovScreenController")), QStringLiteral("/"),
                                  QStringLiteral("com.orvanta.tools.ovScreenController.Info"),
                                  QStringLiteral("firstDisplayIsPlayer2"))
            .toBool();
}

bool servesFirstDisplay()
{
    const int screen = screenNr();
    // Only screen 2 pays for the blocking bus call; the other screens are decided by their number
    // alone.
    return screen == 1 || (screen == 2 && firstDisplayIsPlayer2());
}

QString playerBusName(int screenNr)
{
    // -1 requests the name without a number.
    return DBusUtils::toolBusName(QStringLiteral("ovPlayer"), screenNr > 1 ? screenNr : -1);
}

} // namespace ScreenIdentity
