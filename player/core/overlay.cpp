/*
 * Shows event content above the splits beneath it and lets them go when the event ends. Splits
 * register through addUnderlyingSplit, and applyBackgroundAction then restarts or pauses what lies
 * below, once per registration. State changes of the players run reactToPlayerStateChange, which
 * shows or hides the overlay and, after leaveEvent has marked the event as ending, waits for the
 * players to fall quiet before it releases the splits.
 */
#include "player/core/overlay.h"

#include <QGuiApplication>
#include <QScreen>

Q_LOGGING_CATEGORY(lcOverlay, "playback.data.overlay")

using ov::psdata::ContentClass;
using ov::psdata::Trigger;

namespace {

// Screen numbers count from 1, and one out of range falls back to the first screen: with two
// screens, 2 gives index 1 and 3 gives index 0. The position on the desktop is dropped, so the
// rectangle starts at 0,0.
QRect screenRect(int screenNumber)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return QRect();
    const int index = (screenNumber - 1 >= 0 && screenNumber - 1 < screens.size()) ? screenNumber - 1 : 0;
    const QRect geometry = screens.at(index)->geometry();
    return QRect(0, 0, geometry.width(), geometry.height());
}

} // namespace

Overlay::Overlay(int screenNumber, QObject *parent)
    : AbstractSplit(ov::psdata::ProgramSchema(), screenRect(screenNumber), -1, parent)
{
    setScreenNr(screenNumber);
    setOverlay(this);
    setVisible(false);
    // The players do not exist yet, so their signals can only be connected once all of them have
    // been created.
    connect(this, &AbstractSplit::allPlayersCreated, this, &Overlay::listenToPlayerStateChanges);
}

qint64 Overlay::idleTime() const
{
    AbstractSplit *first = firstUnderlyingSplit();
    return first ? first->idleTime() : 0;
}

ov::psdata::ProgramSchema Overlay::programSchema() const
{
    AbstractSplit *first = firstUnderlyingSplit();
    return first ? first->programSchema() : ov::psdata::ProgramSchema();
}

void Overlay::prepareContentKinds()
{
    // The overlay is built with an empty schema that names no content, so the kinds are switched
    // on here.
    for (ContentClass c : {ContentClass::Image, ContentClass::Video, ContentClass::Flash, ContentClass::Web,
                           ContentClass::Pdf, ContentClass::Audio, ContentClass::Trigger})
        setContent(c, true);
}

void Overlay::placePlayer(PlayerController *player)
{
    if (!player || eventBlock().isNull())
        return;
    qCDebug(lcOverlay).noquote() << "reposition overlay " << player->getClassName();
    player->setOverlayPosRect(eventBlock().trigger().getOverlayRect());
}

void Overlay::listenToPlayerStateChanges()
{
    for (PlayerController *player : players()) {
        connect(player, &PlayerController::playerStateChanged, this,
                [this, player] { reactToPlayerStateChange(player); });
        connect(player, &PlayerController::assureRendering, this,
                [this, player] { reactToPlayerStateChange(player); });
    }
}

void Overlay::reactToPlayerStateChange(PlayerController *controller)
{
    if (!controller)
        return;
    bool busy = false;
    for (PlayerController *player : players()) {
        // A hand-off counts as busy only while a next player exists to take over.
        if (player->isPlayingContent() || (player->isInHandoff() && nextPlayer()) || player->isPreRendering()) {
            busy = true;
            break;
        }
    }
    if (busy != isVisible())
        setVisible(busy);
    if (busy)
        return;
    emit cleanupSplitRect();
    // Quiet without a pending end is only a gap between spots: the overlay hides, but the event
    // and its splits stay.
    if (!m_ending)
        return;
    if (AbstractSplit *first = firstUnderlyingSplit()) {
        first->resetOverlayEvent();
    } else {
        reset();
        clearUnderlyingSplits(true);
    }
    emit checkRefreshPlaylist();
}

void Overlay::applyBackgroundAction()
{
    AbstractSplit *first = firstUnderlyingSplit();
    if (m_backgroundActionApplied || !first)
        return;
    const Trigger &trigger = eventBlock().trigger();
    // Without an event block the action is -1, which matches neither branch below.
    const int action = eventBlock().isNull() ? -1 : trigger.getOverlayBackgroundPlaylistAction();
    const bool coversScreen = !eventBlock().isNull() && trigger.isScreenOverlay();
    if (action == int(Trigger::OverlayBackgroundPlaylistAction::Restart)) {
        if (coversScreen)
            emit windowRestartPlaylist();
        else
            first->restartPlaylist();
    } else if (action == int(Trigger::OverlayBackgroundPlaylistAction::Pause)) {
        if (coversScreen)
            emit windowPaused(true);
        else
            first->setPaused(true);
    }
    // Set even when there was no action to take, so later calls do nothing until another split is
    // added.
    m_backgroundActionApplied = true;
}

void Overlay::addUnderlyingSplit(AbstractSplit *split)
{
    m_underlying.insert(split);
    m_backgroundActionApplied = false;
}

AbstractSplit *Overlay::firstUnderlyingSplit() const
{
    // QSet keeps no order, so with several splits it is arbitrary which one counts as first.
    return m_underlying.isEmpty() ? nullptr : *m_underlying.cbegin();
}

void Overlay::clearUnderlyingSplits(bool notify)
{
    m_underlying.clear();
    m_ending = false;
    if (notify)
        emit windowPaused(false);
}

void Overlay::leaveEvent(int eventMask, bool immediate)
{
    // The trigger type is tested as a bit, and a missing block counts as 1: mask 6 lets type 2
    // pass and ignores type 1.
    const int type = eventBlock().isNull() ? 1 : int(eventBlock().trigger().type());
    if ((eventMask & type) == 0)
        return;
    if (AbstractSplit *first = firstUnderlyingSplit())
        first->leaveEvent(eventMask, immediate);
    if (immediate) {
        reset();
        clearUnderlyingSplits(true);
        emit checkRefreshPlaylist();
    } else {
        // The current spot may finish; reactToPlayerStateChange completes the end once no player
        // is busy.
        m_ending = true;
    }
}

void Overlay::leaveEvent(int eventMask, int, bool immediate)
{
    leaveEvent(eventMask, immediate);
}
