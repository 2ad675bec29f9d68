/*
 * Starts and ends the events that interrupt a split's normal playback. checkTimedEvents decides
 * which kinds of event may start now, while windowActivity restarts the idle clock and ends an
 * idle event. Both forms of leaveEvent meet in the longer one, which first resets the event state
 * and then resumes a spot or restarts the playlist, as the finished action asks.
 */
#include "player/core/split.h"

#include "player/core/playersettings.h"

Q_LOGGING_CATEGORY(lcSplit, "playback.data.split")

Split::Split(const ov::psdata::ProgramSchema &schema, const QRect &rect, int splitNumber, QObject *parent)
    : Split(schema, rect, splitNumber, parent, AddBlocks::Later)
{
    // A derived part does not exist yet while this body runs, so virtual calls made from here
    // cannot reach its overrides.
    for (const ov::psdata::Block &block : schema.getBlocks())
        addBlock(block);
}

Split::Split(const ov::psdata::ProgramSchema &schema, const QRect &rect, int splitNumber, QObject *parent, AddBlocks)
    : AbstractSplit(schema, rect, splitNumber, parent), m_activity(std::make_unique<QElapsedTimer>())
{
    setVisible(true);
    m_activity->start();
}

Split::~Split() = default;

void Split::leaveEvent(int eventMask, bool immediate)
{
    const ov::psdata::Block &block = eventBlock();
    leaveEvent(eventMask, block.isNull() ? 0 : block.trigger().getFinishedAction(), immediate);
}

void Split::leaveEvent(int eventMask, int finishedAction, bool immediate)
{
    using ov::psdata::Trigger;
    // With no event block the type counts as 1, so a mask with its lowest bit set passes the check
    // below even when no event is running.
    const int ownType = eventBlock().isNull() ? 1 : int(eventBlock().trigger().type());
    const int overlayType =
        (overlay() && !overlay()->eventBlock().isNull()) ? int(overlay()->eventBlock().trigger().type()) : 1;
    if ((eventMask & ownType) == 0 && (eventMask & overlayType) == 0)
        return;
    qCDebug(lcAbstractSplit) << "activity in " << getId();
    if (eventMask & int(Trigger::TriggerType::IdleEvent))
        m_activity->start();
    emit checkRefreshPlaylist();
    qCDebug(lcAbstractSplit, "Wake up from event.");
    qCDebug(lcAbstractSplit) << "behaviour: " << finishedAction << " splitnr: " << getId();
    if (immediate)
        resetOverlayEvent();
    setEventMode(1);
    setTimeEventStart(-1);
    if (finishedAction != int(Trigger::FinishedAction::Continue))
        setCurrentPriority(-1.0);
    switch (Trigger::FinishedAction(finishedAction)) {
    case Trigger::FinishedAction::PlayNextSpot:
    case Trigger::FinishedAction::RestartLastSpot:
        clearQueues(1, false);
        if (!m_resumeSpot.isNull())
            playSpotWithSIID(m_resumeSpot.spotInstanceId(), false, immediate);
        else if (immediate)
            stopAllPlayers();
        // Cleared after use, so that a later leave does not go back to the same spot.
        m_resumeSpot = ov::psdata::SpotInstance();
        break;
    case Trigger::FinishedAction::RestartPlaylist:
        clearQueues(1, false);
        if (immediate)
            restartPlaylist();
        break;
    default:
        break;
    }
}

void Split::placePlayer(PlayerController *player)
{
    if (!player)
        return;
    qCDebug(lcSplit).noquote() << "Reposition player " << player->getClassName();
    player->setOverlayPosRect(rect());
}

void Split::checkTimedEvents()
{
    constexpr int idle = int(ov::psdata::Trigger::TriggerType::IdleEvent);
    constexpr int time = int(ov::psdata::Trigger::TriggerType::TimeEvent);
    const bool overlayIdle = overlay() && overlay() != this && overlay()->eventMode() == idle;
    // The idle bit is added only with a screen saver and while neither this split nor its overlay
    // is in idle mode, so a running idle event is not started again.
    const int mask = (screenSaver() && eventMode() != idle && !overlayIdle) ? idle | time : time;
    startMatchingEvents(mask, QString(), false);
}

void Split::windowActivity()
{
    m_activity->start();
    // Read once per process, so a changed setting takes effect only after a restart.
    static const bool clickThrough = playerSettingInt(QStringLiteral("IDLE_CLICKTHROUGH"), 0) != 0;
    constexpr int idle = int(ov::psdata::Trigger::TriggerType::IdleEvent);
    if (clickThrough)
        leaveEvent(idle, true);
    else
        QTimer::singleShot(0, this, [this] { leaveEvent(idle, true); });
}
