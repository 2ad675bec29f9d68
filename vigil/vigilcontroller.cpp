/*
 * Turns a close request on a filtered window into a switch to the player while the player runs.
 * Objects registered through listenTo pass their events to eventFilter, which refuses the close
 * and calls placeOnBackground; that slot looks up the player processes and raises their windows.
 */
#include "vigil/vigilcontroller.h"

#include "vigil/vigil.h"
#include "vigil/vigilconfig.h"
#include "vigil/vigiltools.h"

#include "system/processes.h"

#include <QEvent>

#include <unistd.h>

VigilController::VigilController(QObject *parent, Vigil *model)
    : QDBusAbstractAdaptor(parent)
    , m_model(model)
{
}

VigilController *VigilController::instance(QObject *parent)
{
    static VigilController *controller = new VigilController(parent);
    return controller;
}

Vigil *VigilController::model() const
{
    // Resolved at each use, so constructing the controller does not create the process-wide model.
    return m_model ? m_model : Vigil::instance();
}

void VigilController::listenTo(QObject *object)
{
    if (object)
        object->installEventFilter(this);
}

bool VigilController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && model()->isPlayerRunning()) {
        qCDebug(lcVigil, "Close requested while the player runs: the player goes in front");
        placeOnBackground();
        // A close event starts out accepted, so returning true alone would hide it from the window
        // yet still let Qt close it.
        event->ignore();
        return true;
    }
    return QDBusAbstractAdaptor::eventFilter(watched, event);
}

void VigilController::placeOnBackground()
{
    const int64_t player = vigiltools::getToolPid(QStringLiteral("ovPlayer"));
    const int64_t secondPlayer = vigiltools::getToolPid(QStringLiteral("ovPlayer2"));
    if (::getpid() == 0) {
        qCDebug(lcVigil, "Process ID for the %s not found!", "ovVigil");
        return;
    }
    // Only the first player is required; the loop skips ovPlayer2 when it has no pid.
    if (player <= 0) {
        qCDebug(lcVigil, "Process ID for the %s not found!", "ovPlayer");
        return;
    }
    const bool topmost =
        VigilConfig::instance()->getBool(QStringLiteral("Player"), QStringLiteral("WINDOW_FORCE_TOPMOST"));
    for (const int64_t pid : {player, secondPlayer}) {
        if (pid <= 0)
            continue;
        if (topmost)
            SystemSpecific::makeMainWindowTopmost(static_cast<int>(pid));
        else
            SystemSpecific::placeMainWindowOnForeground(static_cast<int>(pid));
    }
}
