/*
 * Runs one region of a screen: it takes spots from priority queues, loads the next one into a
 * spare player while the current one shows, and hands the screen over. doLoop() is the heartbeat
 * and looks at the current player, then the next one, then timed events. prepareNextSpot() fills
 * m_nextPlayer through getNextSpot() and loadSpot(), playNextSpot() starts it, and
 * handOverToNext() makes it m_currentPlayer. Events change the mode, block and trigger value that
 * queue selection works with. Navigation and sync put a chosen spot into m_cachedSpot, which
 * getNextSpot() serves before the queues.
 */
#include "player/core/abstractsplit.h"

#include "player/core/playersettings.h"
#include "player/core/statsdbwriter.h"
#include "runtime/logger.h"
#include "playlist/localtime.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAbstractSplit, "playback.data.abstractsplit")

using ov::psdata::Block;
using ov::psdata::ContentClass;
using ov::psdata::SpotInstance;
using ov::psdata::SyncTag;
using ov::psdata::Trigger;

namespace {

// Plain integers, because the event mode is stored as an int and also passed to the queues as a
// bit mask of trigger types.
constexpr int kNone = int(Trigger::TriggerType::None);
constexpr int kIdle = int(Trigger::TriggerType::IdleEvent);
constexpr int kTime = int(Trigger::TriggerType::TimeEvent);
constexpr int kStart = int(Trigger::TriggerType::StartEvent);
constexpr int kDefaultSecureSpotSeconds = 1800;
constexpr int kFirstRestMs = 1000;
constexpr int kHandOnMs = 1000;
constexpr int kLongestRestMs = 60000;

// Rest before a failed spot is tried again, doubling with each failure: 1, 2, 4, 8, 16 and 32
// seconds, then 60. The seventh failure reaches 64000 ms, which ends the loop and is cut to
// kLongestRestMs, so a large failure count cannot overflow.
int restAfter(int failures)
{
    qint64 rest = kFirstRestMs;
    for (int i = 1; i < failures && rest < kLongestRestMs; ++i)
        rest *= 2;
    return int(qMin<qint64>(rest, kLongestRestMs));
}

bool verbose()
{
    return Logger::level() >= 3;
}

bool isOneShot(int eventMode)
{
    return eventMode == kTime || eventMode == kStart;
}

// Two blocks with equal triggers belong to the same event even if their ids differ, so moving from
// one to the other does not end a one-shot event.
bool sameTrigger(const Trigger &a, const Trigger &b)
{
    return a.type() == b.type() && a.startValue() == b.startValue() && a.idleSeconds() == b.idleSeconds()
        && a.startTimes() == b.startTimes();
}

QString eventLabel(const Block &block)
{
    switch (block.trigger().type()) {
    case Trigger::TriggerType::IdleEvent:
        return QStringLiteral("Idle");
    case Trigger::TriggerType::TimeEvent:
        return QStringLiteral("Time");
    case Trigger::TriggerType::StartEvent:
        return QStringLiteral("ID-1");
    case Trigger::TriggerType::StartStopEvent:
        return QStringLiteral("ID-n");
    default:
        return QStringLiteral("None");
    }
}

// Cuts as well as pads, so a long name cannot push the later columns of the debug table out of
// line.
QString field(const QString &text, int width)
{
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

} // namespace

AbstractSplit::AbstractSplit(const ov::psdata::ProgramSchema &schema, const QRect &rect, int splitNumber,
                             QObject *parent)
    : QObject(parent), m_schema(schema), m_rect(rect), m_splitNumber(splitNumber), m_factory(new PlayerFactory(this))
{
    qCDebug(lcAbstractSplit, "Split %d created.", splitNumber);
    connect(m_factory, &PlayerFactory::playerCreated, this,
            [this](PlayerController *player) { emit playerCreated(this, player); });
    m_secureSpotTimer.setSingleShot(true);
    // Single shot, but queuePlayNextSpot() starts it again as long as the next player is not
    // ready, so a command is repeated every 500 ms until it can be served.
    m_playNextRetry.setSingleShot(true);
    m_playNextRetry.setInterval(500);
    connect(&m_playNextRetry, &QTimer::timeout, this, &AbstractSplit::queuePlayNextSpot);
    connect(&m_secureSpotTimer, &QTimer::timeout, this, [this] {
        qCWarning(lcAbstractSplit, "Timeout for secure spot mode");
        setSecureSpotMode(false, 0);
    });
    connect(this, &AbstractSplit::currentPlayerChanged, this, &AbstractSplit::spotDebugInfoChanged);
    // The split's own spot problems (no data, no player) must reach the
    // notification store too, not only the controllers' reports.
    connect(this, &AbstractSplit::writeAnmMessage, StatsDbWriter::instance(), &StatsDbWriter::writeAnmMessage,
            Qt::QueuedConnection);
}

AbstractSplit::~AbstractSplit()
{
    // The members are emptied before the players are deleted. A signal sent by a dying player then
    // finds no current player and an empty list instead of objects that are half gone.
    const QList<PlayerController *> players = m_players;
    m_players.clear();
    m_currentPlayer = nullptr;
    m_nextPlayer = nullptr;
    qDeleteAll(players);
    qCDebug(lcAbstractSplit, "All players deleted.");
    qDeleteAll(m_queues);
    m_queues.clear();
    qCDebug(lcAbstractSplit, "All prio queues deleted.");
    qCDebug(lcAbstractSplit, "Split %d destroyed.", m_splitNumber);
}

void AbstractSplit::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void AbstractSplit::setScreenNr(int screenNr)
{
    if (screenNr == m_screenNr)
        return;
    m_screenNr = screenNr;
    emit screenNrChanged(uint(screenNr));
}

void AbstractSplit::setCurrentLoop(int loop)
{
    if (loop == m_loop)
        return;
    m_loop = loop;
    emit currentLoopChanged();
}

void AbstractSplit::setCurrentPlayer(PlayerController *player)
{
    if (player == m_currentPlayer)
        return;
    m_currentPlayer = player;
    emit currentPlayerChanged(player);
    emit spotDebugInfoChanged();
}

// ---- Blocks and players ----

void AbstractSplit::addBlock(const Block &block)
{
    // A block without spot instances would only add an empty queue. The second test keeps an
    // overlay to blocks meant for it, since the other blocks are played by the split underneath.
    if (block.getSpotInstanceCount() == 0) {
        if (verbose())
            qCInfo(lcAbstractSplit, "Block %d contains no valid spots, will be ignored.", block.id());
        return;
    }
    if (isOverlay() && block.trigger().getPlaybackPosition() != int(Trigger::PlaybackPosition::AsOverlay))
        return;
    struct Warned
    {
        ContentClass contentClass;
        const char *warning;
    };
    static const Warned classes[] = {
        {ContentClass::Image, "Cannot add image content to audio split, spots will be ignored!"},
        {ContentClass::Pdf, "Cannot add pdf content to audio split, spots will be ignored!"},
        {ContentClass::Flash, "Cannot add flash content to audio split, spots will be ignored!"},
        {ContentClass::Web, "Cannot add html content to audio split, spots will be ignored!"},
        {ContentClass::Video, nullptr},
        {ContentClass::Audio, nullptr},
        {ContentClass::Trigger, nullptr},
        {ContentClass::Qml, nullptr},
    };
    for (const Warned &entry : classes) {
        if (!block.containsContent(entry.contentClass))
            continue;
        // The flag decides in createPlayers() which kinds of player are built. It is set on an
        // audio split as well; there getNextSpot() passes over the spots that do not fit.
        setContent(entry.contentClass, true);
        if (isAudioSplit() && entry.warning)
            qCWarning(lcAbstractSplit, "%s", entry.warning);
    }

    // The queues are kept sorted from highest to lowest priority, one per value, and
    // findPlayableQueue() relies on that order. With queues 5, 3 and 1, a block of priority 4
    // stops at the 3 and gets a new queue before it; a block of priority 3 joins the existing one.
    const double priority = block.getPriority();
    PrioQueue *queue = nullptr;
    int insertAt = m_queues.size();
    for (int i = 0; i < m_queues.size(); ++i) {
        if (m_queues.at(i)->getPriority() == priority) {
            queue = m_queues.at(i);
            break;
        }
        if (m_queues.at(i)->getPriority() < priority) {
            insertAt = i;
            break;
        }
    }
    if (!queue) {
        queue = new PrioQueue(priority);
        m_queues.insert(insertAt, queue);
    }
    m_spotCount += block.getSpotInstanceCount();
    if (verbose())
        qCInfo(lcAbstractSplit, "Adding block %d (%s) to split %d with priority %.1f", block.id(),
               qUtf8Printable(block.name()), m_splitNumber, priority);
    // A new queue knows nothing of earlier failures, so spots left out for good and spots still
    // resting are taken out again after the block is in.
    queue->addBlock(block);
    // The overlay gets its event blocks, in queues of their own, afresh for
    // every event.
    for (const qint32 spotId : qAsConst(m_leftOutSpots))
        queue->leaveOutSpot(spotId);
    for (auto it = m_failedSpots.cbegin(); it != m_failedSpots.cend(); ++it) {
        if (it.value().resting)
            queue->leaveOutSpot(it.key());
    }
}

bool AbstractSplit::hasOverlay() const
{
    for (const PrioQueue *queue : m_queues) {
        for (const Block &block : queue->getBlocks()) {
            if (block.trigger().getPlaybackPosition() == int(Trigger::PlaybackPosition::AsOverlay))
                return true;
        }
    }
    return false;
}

void AbstractSplit::createPlayers()
{
    qCDebug(lcAbstractSplit) << "createPlayers, isOverlay: " << isOverlay();
    qCDebug(lcAbstractSplit) << "this->hasOverlay() " << hasOverlay();
    prepareContentKinds();
    const auto make = [this](int type, int count, const QRect &rect) {
        for (int i = 0; i < count; ++i) {
            if (PlayerController *player =
                    m_factory->createPlayer(type, rect.x(), rect.y(), rect.width(), rect.height()))
                m_players.append(player);
        }
    };
    // Two players for each visible kind, because one has to load the next spot while the other
    // still shows the current one. Video and audio share a pair, and so do Flash and web pages.
    if (hasContent(ContentClass::Image))
        make(PlayerController::ImagePlayer, 2, m_rect);
    if (hasContent(ContentClass::Pdf))
        make(PlayerController::PdfPlayer, 2, m_rect);
    if (hasContent(ContentClass::Video) || hasContent(ContentClass::Audio))
        make(PlayerController::AVPlayer, 2, m_rect);
    if (hasContent(ContentClass::Flash) || hasContent(ContentClass::Web))
        make(PlayerController::WebPlayer, 2, m_rect);
    if (hasContent(ContentClass::Trigger)) {
        // The factory may return no player, in which case the list has not grown and its last
        // entry would be a player of another kind.
        const int before = m_players.size();
        make(PlayerController::TriggerPlayer, 1, QRect());
        if (m_players.size() > before)
            connect(m_players.last(), &PlayerController::triggerPlaylist, this, &AbstractSplit::triggerPlaylist);
    }
    if (hasContent(ContentClass::Qml))
        make(PlayerController::HubRulePlayer, 2, QRect());
    qCDebug(lcAbstractSplit).noquote() << QStringLiteral("All players created in split ") + m_schema.name() + QStringLiteral("!")
                                       << " is overlay " << isOverlay();
    // Wired up after all players exist, since the handlers of one player walk over the whole list.
    for (PlayerController *player : qAsConst(m_players))
        wireUp(player);
    emit allPlayersCreated();
}

void AbstractSplit::wireUp(PlayerController *player)
{
    player->setScreenNr(uint(m_screenNr));
    player->setSplitNr(m_splitNumber);
    // A player that has already been replaced may still report that it is done. Without this test
    // its late signal would cut the new current spot short.
    connect(player, &PlayerController::playDoneSignal, this, [this, player] {
        if (player == m_currentPlayer)
            playNextSpot();
    });
    // Only players that are on screen or about to be are made see-through, and not the player that
    // asks; idle ones have nothing to show.
    connect(player, &PlayerController::assureRendering, this, [this, player](bool force) {
        for (PlayerController *other : qAsConst(m_players)) {
            if (other != player && (other->isPlayingContent() || other->getPlayerState() == PlayerController::m_handoffIn))
                other->forceSeeThrough(force);
        }
    });
    connect(player, &PlayerController::spotPlayingSignal, this,
            [this, player] { emit spotStart(player->getCurrentSpot()); });
    connect(player, &PlayerController::animOutDoneSignal, this,
            [this, player] { emit spotEnd(player->getCurrentSpot()); });
    connect(player, &PlayerController::playerStateChanged, this, &AbstractSplit::spotDebugInfoChanged);
    // Queued, so that the hand-over or the load runs after the player has finished its state
    // change and not in the middle of it. Both flags are tested again on arrival, as they may have
    // been cleared meanwhile.
    connect(player, &PlayerController::playerStateChanged, this, [this] {
        if (m_promptHandOver)
            QMetaObject::invokeMethod(this, &AbstractSplit::handOverOnceShowing, Qt::QueuedConnection);
        if (m_switchWaiting)
            QMetaObject::invokeMethod(this, &AbstractSplit::serveSwitchCommand, Qt::QueuedConnection);
    });
    // In secure spot mode a spot cannot end itself by asking for it; its playtime is set to its
    // duration and the player is not stopped here.
    connect(player, &PlayerController::requestStop, this, [this, player] {
        if (m_secureSpotMode)
            player->setPlaytime(player->getDuration());
        else
            player->stop();
    });
    connect(player, &PlayerController::anmForSpotOccured, this, &AbstractSplit::noteSpotOutcome);
}

// ---- The tick ----

void AbstractSplit::doLoop()
{
    // Done before the playable test below, so that a spot whose rest has just ended already counts
    // in this tick.
    if (!m_failedSpots.isEmpty())
        takeBackRestedSpots();
    // With nothing to play the tick shrinks to the timed events, which may bring new content. A
    // player still playing keeps the full tick going, so that its spot is ended and replaced in
    // the normal way.
    if (!hasPlayableContent() && !std::any_of(m_players.cbegin(), m_players.cend(), [](PlayerController *p) {
            return p->getPlayerState() == PlayerController::m_playing;
        })) {
        checkTimedEvents();
        return;
    }
    // Time events still have to be noticed during a pause, though no spot is switched.
    if (m_paused) {
        checkTimedEvents();
        return;
    }
    if (!mayRun())
        return;
    beforePlayers();
    // The current player goes first: when its spot is over it starts the next player, and
    // checkNextPlayer() can then hand over in the same tick.
    checkCurrentPlayer();
    checkNextPlayer();
    checkTimedEvents();
    emit doLoopDone();
}

// More than a question: when nothing is playable in a split that is not an overlay, it also ends
// the running event, turns sync back on and clears the current priority, so that selection starts
// afresh.
bool AbstractSplit::hasPlayableContent()
{
    if (m_queues.isEmpty())
        return false;
    bool playable = false;
    for (PrioQueue *queue : qAsConst(m_queues)) {
        // Queues with an idle event block count only while the idle event runs; otherwise its
        // spots would pass for normal content.
        if (m_eventMode != kIdle && queue->hasIdleEventBlock())
            continue;
        for (int loop = 0; loop < kLoops; ++loop) {
            if (queue->hasPlayableBlock(loop, uint(m_eventMode), currentTriggerValue(), idleTime(), isOverlay(),
                                        hasOpenSpotSelection(), m_timeEventStart))
                playable = true;
        }
    }
    // Setting the counter to its limit makes the first tick without content log at once. An
    // overlay leaves here without the reset below, as having nothing to play is its normal state.
    if (playable || isOverlay()) {
        m_nothingPlayableCounter = 300;
        return playable;
    }
    // Only the log line is held back, to one in 301 fruitless calls: the counter goes from 0 to
    // 300 in 300 calls and the next one logs. The reset below runs each time.
    if (m_nothingPlayableCounter < 300) {
        ++m_nothingPlayableCounter;
    } else {
        m_nothingPlayableCounter = 0;
        qCDebug(lcAbstractSplit, "No valid spot found in split '%s'. Resetting events and priorities.",
                qUtf8Printable(m_schema.name()));
    }
    if (m_overlay && m_overlay != this)
        resetOverlayEvent();
    m_eventBlock = Block();
    m_eventMode = kNone;
    if (m_syncManager)
        m_syncManager->setSyncEnabled(true);
    m_currentPriority = -1.0;
    return false;
}

// Ends the event in the overlay and here together. The overlay is emptied and cut loose from the
// splits under it, its window is no longer reported as paused, and sync is allowed again because
// no event blocks it any more.
void AbstractSplit::resetOverlayEvent()
{
    if (m_overlay && m_overlay != this) {
        m_overlay->reset();
        m_overlay->clearUnderlyingSplits(true);
    }
    m_eventBlock = Block();
    m_eventMode = kNone;
    if (m_overlay && m_overlay != this)
        emit m_overlay->windowPaused(false);
    if (m_syncManager)
        m_syncManager->setSyncEnabled(true);
}

// Decides from the state of the current player whether its spot stays, ends or gives way. A
// missing player lands in the idle case, which therefore tests the pointer before using it.
void AbstractSplit::checkCurrentPlayer()
{
    const int state = stateOf(m_currentPlayer);
    switch (state) {
    case PlayerController::m_loading:
        m_currentPlayer->setError(QStringLiteral("Current player is in loading state"));
        return;
    case PlayerController::m_ready:
        qCDebug(lcAbstractSplit, "current player is in ready state");
        m_currentPlayer->play();
        return;
    case PlayerController::m_playing:
    case PlayerController::m_handoffOut: {
        // The next player is already on its way in, so nothing may be started a second time. If it
        // has nothing to show yet, the current picture is held so that the screen does not go
        // blank.
        if (stateOf(m_nextPlayer) == PlayerController::m_handoffIn) {
            if (m_nextPlayer->holdsHandOver())
                m_currentPlayer->holdOnScreen();
            return;
        }
        // Already fading out with no successor and no wait for one running: the player is stopped
        // so that it does not linger in this state.
        if (!m_nextPlayer && state == PlayerController::m_handoffOut && !handsOn())
            m_currentPlayer->stop();
        updateSoundState(true);
        if (!m_currentPlayer->isSpotOver())
            return;
        if (m_currentPlayer->getPlayerState() == PlayerController::m_playing) {
            // In secure spot mode the end of the playing time does not end the spot. The mode
            // lasts until it is switched off, its timer fires or a hand-over takes place.
            if (m_secureSpotMode)
                return;
            qCDebug(lcAbstractSplit) << "STOP due to ending time with state " << m_currentPlayer->getPlayerState();
        }
        // A split outside a sync group may keep its spot a little longer for a late successor. In
        // a sync group the switch time is shared, so it is not stretched here.
        if (!switchesInSync() && keepsCurrentForNext())
            return;
        // Reached with a loading player only in a sync group, since keepsCurrentForNext() has
        // dealt with that case otherwise. The load is given up because the group switches now.
        if (stateOf(m_nextPlayer) == PlayerController::m_loading) {
            qCWarning(lcAbstractSplit, "Loading next data '%s' failed in %s (%i).",
                      qUtf8Printable(m_nextPlayer->getContentUrl()), m_nextPlayer->metaObject()->className(),
                      m_nextPlayer->getPlayerId());
            m_nextPlayer->loadTimedOut();
            m_nextPlayer = nullptr;
        }
        playNextSpot();
        return;
    }
    case PlayerController::m_error:
        qCCritical(lcAbstractSplit, "Error playing current spot, continue with next one!");
        Q_FALLTHROUGH();
    case PlayerController::m_idle:
        // Nothing is on screen from here on, so a next player that is ready is started and made
        // current in the same tick, without waiting for checkNextPlayer().
        if (m_currentPlayer)
            setCurrentPlayer(nullptr);
        if (stateOf(m_nextPlayer) == PlayerController::m_ready) {
            // When sync does not allow the switch yet, the ready player stays prepared and is
            // asked about again at the next tick.
            if (m_syncManager && !m_syncManager->maySwitch(firstSyncTag(nextSpot()), eventBlockType()))
                return;
            playNextSpot();
            handOverToNext();
        }
        return;
    case PlayerController::m_unknown:
    case PlayerController::m_handoffIn:
    case PlayerController::m_animIn:
    case PlayerController::m_paused:
    case PlayerController::m_animOut:
        return;
    default:
        qCWarning(lcAbstractSplit, "Current player is in unknown state");
        return;
    }
}

// Follows the next player from loading to its turn. While it loads or waits, prepareNextSpot() is
// still called, because it also checks whether the prepared spot has become invalid and must be
// replaced.
void AbstractSplit::checkNextPlayer()
{
    const int state = stateOf(m_nextPlayer);
    switch (state) {
    case PlayerController::m_loading:
        // The deadline may lie beyond the plain load time, as prepareNextSpot() extends it while
        // the current spot runs. Once it has passed, the player is put into the error state, and a
        // later tick deals with that.
        if (!(QDateTime::currentDateTime() < m_loadDeadline)) {
            m_nextPlayer->setError(QStringLiteral("Loading time exceeded, ") + m_loadDeadline.toString()
                                   + QStringLiteral(" vs ") + QDateTime::currentDateTime().toString());
        }
        prepareNextSpot();
        return;
    case PlayerController::m_ready:
        prepareNextSpot();
        return;
    case PlayerController::m_handoffIn:
    case PlayerController::m_animIn:
    case PlayerController::m_playing:
    case PlayerController::m_handoffOut:
        // Called at every tick from the first sign of showing; handOverToNext() itself waits until
        // the current spot is over.
        handOverToNext();
        return;
    case PlayerController::m_error:
        qCWarning(lcAbstractSplit, "Loading next data '%s' failed in %s (%i).",
                  qUtf8Printable(m_nextPlayer->getContentUrl()), m_nextPlayer->metaObject()->className(),
                  m_nextPlayer->getPlayerId());
        Q_FALLTHROUGH();
    case PlayerController::m_idle:
        // A player without a spot is of no use as next player, so the slot is freed and filled
        // again in the same tick.
        if (!m_nextPlayer || m_nextPlayer->getCurrentSpot().isNull()) {
            m_nextPlayer = nullptr;
            prepareNextSpot();
        }
        return;
    case PlayerController::m_unknown:
        return;
    default:
        m_nextPlayer->setError(QStringLiteral("Next player in invalid State ")
                               + PlayerController::stateText(state));
        return;
    }
}

// Tells whether the finished spot should stay on screen because its successor is late. It waits
// for a loading player up to the end of its load time, and after a failure for another kHandOnMs,
// so that a replacement can be found without a black gap.
bool AbstractSplit::keepsCurrentForNext()
{
    const int next = stateOf(m_nextPlayer);
    if (next == PlayerController::m_loading) {
        // The load time is used up: the player is dropped and the window for a replacement opens.
        // The call still returns true, so the current spot covers this tick as well.
        if (m_nextLoadEnd.hasExpired()) {
            qCWarning(lcAbstractSplit, "Loading next data '%s' failed in %s (%i).",
                      qUtf8Printable(m_nextPlayer->getContentUrl()), m_nextPlayer->metaObject()->className(),
                      m_nextPlayer->getPlayerId());
            m_nextPlayer->loadTimedOut();
            m_nextPlayer = nullptr;
            m_handingOn = true;
            m_handOnEnd.setRemainingTime(kHandOnMs);
        }
        m_currentPlayer->holdOnScreen();
        return true;
    }
    const bool nothingNext = !m_nextPlayer || (next == PlayerController::m_idle && nextSpot().isNull());
    // The window is opened only once per failure. Starting it again at every tick in the error
    // state would keep the old spot on screen without end.
    if (next == PlayerController::m_error && !m_handingOn) {
        m_handingOn = true;
        m_handOnEnd.setRemainingTime(kHandOnMs);
    } else if (!nothingNext && next != PlayerController::m_error) {
        // A next player that is neither loading, failed nor empty can take over, so the waiting
        // ends and the caller goes on to playNextSpot().
        m_handingOn = false;
        return false;
    }
    // The time for finding a replacement is over, or no such wait was running; the current spot
    // ends even with nothing to follow.
    if (!handsOn()) {
        m_handingOn = false;
        return false;
    }
    m_currentPlayer->holdOnScreen();
    return true;
}

// The quick way to a hand-over, run from player state changes instead of the tick. The wish in
// m_promptHandOver survives while the next player is ready or coming in, and is dropped once the
// hand-over is done or the player has gone to some other state.
void AbstractSplit::handOverOnceShowing()
{
    if (!m_promptHandOver)
        return;
    switch (stateOf(m_nextPlayer)) {
    case PlayerController::m_ready:
    case PlayerController::m_handoffIn:
        return; // not showing yet: the next state change asks again
    case PlayerController::m_animIn:
    case PlayerController::m_playing:
        handOverToNext();
        // A successful hand-over clears m_nextPlayer. If it is still set, the current spot is not
        // over yet and the wish stays open for the next state change.
        if (m_nextPlayer)
            return;
        break;
    default:
        break;
    }
    m_promptHandOver = false;
}

// Makes the next player the current one. It does nothing while the current spot is still running,
// so it may be called at each tick.
void AbstractSplit::handOverToNext()
{
    if (!m_nextPlayer || (m_currentPlayer && !m_currentPlayer->isSpotOver()))
        return;
    // A next spot that is not to be seen yet (a web page still drawing)
    // leaves the current one on screen; the hand-over follows as soon as the
    // next one shows.
    if (m_currentPlayer && stateOf(m_nextPlayer) == PlayerController::m_handoffIn && m_nextPlayer->holdsHandOver()) {
        m_promptHandOver = true;
        return;
    }
    qCDebug(lcAbstractSplit).nospace() << "Handing off current player from "
                                       << (m_currentPlayer ? m_currentPlayer->getPlayerId() : -1) << " to "
                                       << m_nextPlayer->getPlayerId();
    if (m_currentPlayer)
        m_currentPlayer->handoff();
    // Kept in a local variable because m_nextPlayer is cleared before the rest of the method needs
    // the player. The slot is free from here on, so the following spot can be prepared.
    PlayerController *next = m_nextPlayer;
    setCurrentPlayer(next);
    m_nextPlayer = nullptr;
    // Secure spot mode belongs to the spot that has just left. It ends here with its timer, or it
    // would hold the new spot too.
    m_secureSpotTimer.stop();
    if (m_secureSpotMode) {
        m_secureSpotMode = false;
        qCInfo(lcAbstractSplit, "%s secure spot mode for screen %d, split %d", "Disabled", m_screenNr,
               m_splitNumber);
        emit secureSpotModeChanged();
    }
    const SpotInstance spot = next->getCurrentSpot();
    qCDebug(lcAbstractSplit, "spotBeingPlayed %s", qUtf8Printable(spot.spotName()));
    if (!isAudioSplit()) {
        // A new spot means a new announcement later on, so updateSoundState() is armed again;
        // whether this spot has sound is told right away.
        m_soundAnnounced = false;
        if (!spot.isNull())
            emit willBePlayingSound(this, spot.playsAudio());
    }
    // Leaves the new player as the only one showing content: others still playing are stopped, and
    // those already on their way out are told to hand off.
    for (PlayerController *other : qAsConst(m_players)) {
        if (other == next)
            continue;
        if (other->isPlayingContent())
            other->stop();
        else if (other->getPlayerState() == PlayerController::m_handoffOut)
            other->handoff();
    }
}

// ---- Choosing spots ----

SpotInstance AbstractSplit::getNextSpot()
{
    // Serves a cached spot first, then a pending jump back, then the best queue. A null result
    // does not mean the playlist is over: often only the loop or the event has moved on, and the
    // next call finds a spot.
    qCDebug(lcAbstractSplit, "getNextSpot");
    if (!m_cachedSpot.isNull()) {
        const SpotInstance spot = m_cachedSpot;
        m_cachedSpot = SpotInstance();
        return spot;
    }
    if (!m_jumpBackSpot.isNull()) {
        const SpotInstance back = m_jumpBackSpot;
        // Cleared before the call, so the jump happens once. playSpotWithSIID() does not return
        // the spot but puts it into m_cachedSpot; this call gives null and the following one
        // delivers it.
        m_jumpBackSpot = SpotInstance();
        playSpotWithSIID(back.spotInstanceId(), false, false);
        return SpotInstance();
    }
    // findPlayableQueue() leaves the old choice in place when it finds nothing, so without this
    // line an exhausted queue would look like a new result.
    m_currentQueue = nullptr;
    selectPlayableQueue(false);
    if (!m_currentQueue) {
        qCDebug(lcAbstractSplit) << "No playable queue found for loop" << m_loop << isOverlay();
        qCDebug(lcAbstractSplit, "No playable queue found for loop %d", m_loop);
        m_currentPriority = -1.0;
        // Nothing fits this loop, so the search moves on by one loop per call. Returning instead
        // of looping here keeps a playlist with nothing to play from blocking the thread.
        startNextLoop(true);
        return SpotInstance();
    }
    SpotInstance spot = m_currentQueue->takeNextSpot(m_loop, QString(), hasOpenSpotSelection());
    if (!spot.isNull()) {
        // The spot has already been taken from its queue, so a kind that an audio split does not
        // play is passed over and the following call goes on behind it.
        if (isAudioSplit() && !spot.isContent(ContentClass::Audio) && !spot.isContent(ContentClass::Video)
            && !spot.isContent(ContentClass::Web))
            return SpotInstance();
        if (verbose())
            qCInfo(lcAbstractSplit, "Split %d selects next content '%s' from prio %.2f in loop %i.", m_splitNumber,
                   qUtf8Printable(spot.spotName()), m_currentPriority, m_loop);
        return spot;
    }
    // A one-shot event has run out of spots. An overlay leaves the event at once, while another
    // split first fetches a spot of the normal playlist, so that it can load while the last event
    // spot is still showing.
    if (isOneShot(m_eventMode)) {
        if (isOverlay()) {
            leaveEvent(m_eventMode, false);
            return SpotInstance();
        }
        m_currentQueue = nullptr;
        // Mask 0 and an empty value look for blocks outside the event, and priority -1 lets any
        // queue of priority 0 or more be chosen. m_eventMode stays as it is; playNextSpot() leaves
        // the event when it sees that the next spot has a different trigger.
        findPlayableQueue(false, -1.0, 0, QString(), idleTime(), hasOpenSpotSelection(), -1);
        if (m_currentQueue)
            spot = m_currentQueue->takeNextSpot(m_loop, QString(), hasOpenSpotSelection());
        selectPlayableQueue(false);
        if (!spot.isNull())
            return spot;
    }
    qCDebug(lcAbstractSplit) << "No more playable spots with prio" << m_currentPriority << "found for loop" << m_loop;
    startNextLoop(true);
    // A priority of -1 makes the next selection prepare its queue afresh for the new loop.
    m_currentPriority = -1.0;
    return SpotInstance();
}

void AbstractSplit::selectPlayableQueue(bool reset)
{
    findPlayableQueue(reset, m_currentPriority, m_eventMode, currentTriggerValue(), idleTime(),
                      hasOpenSpotSelection(), m_timeEventStart);
}

// Chooses the first queue with a playable block, which is the one of highest priority as the list
// is sorted. Without a match m_currentQueue and m_currentPriority stay untouched, so a caller that
// needs to know must clear the queue before.
void AbstractSplit::findPlayableQueue(bool reset, double priority, int eventMask, const QString &value,
                                      qint64 idleMs, bool openSpotSelection, int eventTime)
{
    PrioQueue *chosen = nullptr;
    for (PrioQueue *queue : qAsConst(m_queues)) {
        if (m_eventMode != kIdle && queue->hasIdleEventBlock())
            continue;
        qCDebug(lcAbstractSplit) << "canPlay: " << isOverlay() << eventMask;
        if (queue->hasPlayableBlock(m_loop, uint(eventMask), value, idleMs, isOverlay(), openSpotSelection,
                                    eventTime)) {
            chosen = queue;
            break;
        }
    }
    if (!chosen)
        return;
    m_currentQueue = chosen;
    qCDebug(lcAbstractSplit) << "Prio:" << chosen->getPriority() << "vs" << priority;
    // Only a rise in priority prepares the queue. With an equal priority it simply goes on where
    // it stood; preparing it again would start the loop over at each spot. Coming from 2 to a
    // queue of 5 prepares it, staying at 5 does not.
    if (priority < chosen->getPriority()) {
        m_currentPriority = chosen->getPriority();
        qCDebug(lcAbstractSplit) << "Found a new playable prio" << priority << "for loop" << m_loop;
        chosen->prepareLoop(m_loop, uint(eventMask), value, idleMs, isOverlay(), reset, SpotInstance(), 0, eventTime);
    } else if (priority > chosen->getPriority()) {
        qCDebug(lcAbstractSplit, "priority already lower than the current priority");
        m_currentQueue = nullptr;
        qCWarning(lcAbstractSplit, "Unexpected priority queue error (%.2f).", m_currentPriority);
    }
}

// Prepares every loop of every queue and not just the current one, because an event or a restart
// may go on in any of them. It reads the trigger value and start time from the members, so callers
// set those first.
void AbstractSplit::clearQueues(int eventMask, bool reset)
{
    for (PrioQueue *queue : qAsConst(m_queues)) {
        for (int loop = 0; loop < kLoops; ++loop)
            queue->prepareLoop(loop, uint(eventMask), currentTriggerValue(), idleTime(), isOverlay(), reset,
                               SpotInstance(), 0, m_timeEventStart);
    }
    qCDebug(lcAbstractSplit, "done clearing queue");
}

// ---- Loops ----

void AbstractSplit::startNextLoop(bool logIfEmpty)
{
    // The flag is set by playNextSpot() once a spot has run for 3 seconds, so a loop in which
    // spots only flashed by counts as empty.
    if (logIfEmpty && !m_loopPlayed[m_loop] && !isAudioSplit())
        qCInfo(lcAbstractSplit, "No content has been played in loop %i.", m_loop);
    // The last loop wraps to the first. If no loop of the round has played anything, the priority
    // is cleared so that the queue is prepared anew, and the flags then start from false for the
    // next round.
    if (m_loop == kLoops - 1) {
        m_loop = 0;
        const bool anyPlayed = std::any_of(std::begin(m_loopPlayed), std::end(m_loopPlayed), [](bool b) { return b; });
        if (!(logIfEmpty && anyPlayed)) {
            qCWarning(lcAbstractSplit, "No content could be played in split %i.", m_splitNumber);
            m_currentPriority = -1.0;
        }
        std::fill(std::begin(m_loopPlayed), std::end(m_loopPlayed), false);
    } else {
        ++m_loop;
    }
    emit currentLoopChanged();
    qCDebug(lcAbstractSplit) << "New loop" << m_loop << "in split" << m_splitNumber << isOverlay();
}

void AbstractSplit::advanceToLoop(int loop)
{
    // Brings any number into the range of the loops, negative ones included, as % keeps the sign
    // in C++. With ten loops, 12 becomes 2, and -1 becomes -1 + 10 = 9.
    const int target = ((loop % kLoops) + kLoops) % kLoops;
    // Goes forward one loop at a time so that listeners see each change, and so that passing the
    // last loop clears the played flags as a normal round would.
    while (m_loop != target) {
        if (m_loop == kLoops - 1) {
            m_loop = 0;
            std::fill(std::begin(m_loopPlayed), std::end(m_loopPlayed), false);
            qCWarning(lcAbstractSplit, "No content could be played in split %i.", m_splitNumber);
            m_currentPriority = -1.0;
        } else {
            ++m_loop;
        }
        emit currentLoopChanged();
        qCDebug(lcAbstractSplit) << "New loop" << m_loop << "in split" << m_splitNumber << isOverlay();
    }
}

// The loop that is left has its flag cleared, since it will be run again. Stepping back from loop
// 0 goes to the last loop and clears all flags, as the round they describe is no longer valid.
void AbstractSplit::stepLoopBack()
{
    if (m_loop > 0) {
        m_loopPlayed[m_loop] = false;
        --m_loop;
    } else {
        m_loop = kLoops - 1;
        std::fill(std::begin(m_loopPlayed), std::end(m_loopPlayed), false);
    }
    emit currentLoopChanged();
    qCDebug(lcAbstractSplit) << "New loop" << m_loop << "in split" << m_splitNumber << isOverlay();
}

// ---- Preparing and switching ----

bool AbstractSplit::prepareNextSpot()
{
    // An overlay at the end of a one-shot event has nothing left to fetch; asking for a spot now
    // would only touch a queue that is about to go.
    if (isOverlay() && m_currentQueue && !m_currentQueue->hasSpots(true) && isOneShot(m_eventMode) && isEnding())
        return false;
    // Preloading waits until the current spot has run for its longer transition plus 500 ms, so
    // that loading does not disturb the animation. With 1000 ms in and 1500 ms out, it starts
    // after 2000 ms.
    if (m_currentPlayer && !m_currentPlayer->isIdleOrError()) {
        const ov::psdata::Transition &transition = m_currentPlayer->transition();
        const int longer = qMax(transition.inTransition().duration(), transition.outTransition().duration());
        const int state = m_currentPlayer->getPlayerState();
        if (state != PlayerController::m_playing && !(state == PlayerController::m_handoffOut && handsOn()))
            return false;
        // A commanded switch does not wait for the current spot's lead: it
        // is asked for now.
        if (m_currentPlayer->getPlaytime() < longer + 500 && !(m_switchWaiting && !switchesInSync()))
            return false;
    }
    // A spot is already prepared. It is kept unless its time window has closed or its sync tag is
    // to be skipped; only then is the player freed and another spot chosen below.
    if (m_nextPlayer && !m_nextPlayer->getCurrentSpot().isNull()) {
        const SpotInstance prepared = m_nextPlayer->getCurrentSpot();
        bool drop = false;
        if (!switchesInSync() && !prepared.isPlayable(hasOpenSpotSelection(), m_loop, QString())) {
            if (verbose())
                qCInfo(lcAbstractSplit, "Spot '%s' has become invalid since caching.",
                       qUtf8Printable(prepared.spotName()));
            drop = true;
        } else if (!prepared.syncTags().isEmpty() && skipsSyncTag(firstSyncTag(prepared), false)) {
            if (verbose())
                qCInfo(lcAbstractSplit, "Spot '%s' has become invalid because of synctag.",
                       qUtf8Printable(prepared.spotName()));
            drop = true;
        }
        if (!drop)
            return false;
        m_nextPlayer->stop();
        m_nextPlayer = nullptr;
    }
    // At most one player may be busy, namely the current one. A second one is still leaving the
    // screen, and loading a third beside it would need more players than a kind has. A current
    // player that is idle or failed must first be cleared by checkCurrentPlayer().
    int busy = 0;
    for (PlayerController *player : qAsConst(m_players)) {
        const int state = player->getPlayerState();
        if (state == PlayerController::m_unknown)
            return false;
        if (state == PlayerController::m_idle || state == PlayerController::m_error) {
            if (player == m_currentPlayer)
                return false;
            continue;
        }
        if (++busy > 1)
            return false;
    }
    // Taking the spot moves the queue on, so every test that can refuse without a spot in hand
    // stands above this line.
    const SpotInstance spot = getNextSpot();
    if (spot.isNull())
        return false;
    // The skipped spot is not put back; the next call continues with the one after it.
    if (!spot.syncTags().isEmpty() && skipsSyncTag(firstSyncTag(spot), true))
        return false;
    if (!loadSpot(spot))
        return false;
    // -1 stands for no current spot, so there is nothing to wait for.
    const qint64 remaining = m_currentPlayer ? m_currentPlayer->remainingTimeBeforeOut() : -1;
    const SyncTag tag = firstSyncTag(spot);
    if (m_syncManager && !tag.key().isEmpty() && !tag.value().isEmpty() && m_syncManager->syncAllowedFor(m_eventMode))
        m_syncManager->markPreloadSyncTag(tag, long(remaining));
    // Loaded ahead, a spot gets at least its own load time, as it would
    // loaded at its turn; the current spot stays on screen meanwhile.
    if (m_currentPlayer)
        m_loadDeadline = QDateTime::currentDateTime().addMSecs(qMax(remaining, m_nextLoadEnd.remainingTime()));
    else if (m_nextPlayer)
        m_loadDeadline = QDateTime::currentDateTime().addMSecs(m_nextPlayer->maxLoadingTime(spot));
    return m_nextPlayer && !m_nextPlayer->getCurrentSpot().isNull();
}

Block AbstractSplit::blockOfSpot(const SpotInstance &spot) const
{
    if (spot.isNull())
        return Block();
    return programSchema().getBlock(spot.blockId());
}

// One player that can play the spot is enough. The reason must not be null; it comes back empty
// when the spot can play or when no player accepts its kind, and otherwise holds the last refusal.
bool AbstractSplit::canEverPlay(const SpotInstance &spot, QString *reason) const
{
    reason->clear();
    for (PlayerController *player : m_players) {
        if (!player->acceptsSpot(spot))
            continue;
        *reason = player->unplayableReason(spot);
        if (reason->isEmpty())
            return true;
    }
    return false;
}

// An empty reason means that no player takes this kind of spot. The id is remembered beside the
// queues because queues come and go with events, and addBlock() takes the spot out of new ones
// again.
void AbstractSplit::leaveOutSpot(const SpotInstance &spot, const QString &reason)
{
    if (reason.isEmpty())
        qCCritical(lcAbstractSplit, "Cannot load %s spot, no valid player found!", qUtf8Printable(spot.spotName()));
    else
        qCCritical(lcAbstractSplit, "Cannot load %s spot: %s", qUtf8Printable(spot.spotName()), qUtf8Printable(reason));
    qCInfo(lcAbstractSplit, "Spot %d ('%s') can never play in split %d; it is left out until the next playlist.",
           spot.spotId(), qUtf8Printable(spot.spotName()), m_splitNumber);
    m_leftOutSpots.insert(spot.spotId());
    for (PrioQueue *queue : qAsConst(m_queues))
        queue->leaveOutSpot(spot.spotId());
    reportSpotNotification(true, spot);
}

// Keeps the record of failing spots. A failure takes the spot out of all queues for a rest that
// grows with each one; a success wipes the record and brings the spot back.
void AbstractSplit::noteSpotOutcome(bool failed, const SpotInstance &spot)
{
    if (spot.isNull())
        return;
    const qint32 id = spot.spotId();
    if (!failed) {
        const auto it = m_failedSpots.find(id);
        if (it == m_failedSpots.end())
            return;
        const bool resting = it.value().resting;
        m_failedSpots.erase(it);
        // Left out for good outweighs a success after a failure, so such a spot is not put back
        // into the queues.
        if (resting && !m_leftOutSpots.contains(id)) {
            for (PrioQueue *queue : qAsConst(m_queues))
                queue->takeBackSpot(id);
        }
        return;
    }
    // Creates an entry with no failures on the first report. It stays after the rest has ended,
    // and that is how a second failure in a row comes to wait 2 seconds instead of 1.
    FailedSpot &entry = m_failedSpots[id];
    ++entry.failures;
    const int rest = restAfter(entry.failures);
    entry.resting = true;
    entry.restEnd.setRemainingTime(rest);
    entry.mediaPath = spot.mediaFilePath();
    const QFileInfo media(entry.mediaPath);
    // Time and size identify the file that failed. A missing file is noted as size -1, so its
    // arrival shows up as a change.
    entry.mediaModified = media.lastModified();
    entry.mediaSize = media.exists() ? media.size() : -1;
    for (PrioQueue *queue : qAsConst(m_queues))
        queue->leaveOutSpot(id);
    qCInfo(lcAbstractSplit, "Spot %d ('%s') failed in split %d; it is tried again in %d ms.", id,
           qUtf8Printable(spot.spotName()), m_splitNumber, rest);
    // One notification until the spot plays again: its later failures
    // would add a row to the store at every try.
    if (entry.failures == 1)
        reportSpotNotification(true, spot);
}

// Puts spots back whose rest is over or whose file has changed. Entries are not erased here: the
// failure count must outlive the rest, and only a success ends it.
void AbstractSplit::takeBackRestedSpots()
{
    for (auto it = m_failedSpots.begin(); it != m_failedSpots.end(); ++it) {
        FailedSpot &entry = it.value();
        if (!entry.resting)
            continue;
        if (!entry.restEnd.hasExpired()) {
            // A new download need not wait for the rest to end.
            const QFileInfo media(entry.mediaPath);
            const qint64 size = media.exists() ? media.size() : -1;
            // Still the same file that failed, so trying it early would give the same result; it
            // waits out its rest.
            if (size == entry.mediaSize && media.lastModified() == entry.mediaModified)
                continue;
        }
        entry.resting = false;
        if (m_leftOutSpots.contains(it.key()))
            continue;
        for (PrioQueue *queue : qAsConst(m_queues))
            queue->takeBackSpot(it.key());
        qCDebug(lcAbstractSplit, "Spot %d is playable again in split %d.", it.key(), m_splitNumber);
    }
}

// Finds an idle player for the spot and starts loading. False means that m_nextPlayer has not
// received this spot. The cheap refusals come first, and problems the user should learn about are
// reported before leaving.
bool AbstractSplit::loadSpot(const SpotInstance &spot)
{
    if (spot.isNull()) {
        qCWarning(lcAbstractSplit, "Cannot load empty spot!");
        return false;
    }
    // A spot chosen before it was left out (cached for a command or a jump
    // back) stays out, without another report.
    if (m_leftOutSpots.contains(spot.spotId()))
        return false;
    if (!spot.isMediaAvailable()) {
        qCCritical(lcAbstractSplit, "Cannot load %s spot, data is not available!", qUtf8Printable(spot.spotName()));
        reportSpotNotification(true, spot);
        return false;
    }
    // A spot prepared earlier gives way. Its player is freed before the search below, as it may be
    // the only one that accepts the new spot.
    if (m_nextPlayer) {
        m_nextPlayer->stop();
        m_nextPlayer = nullptr;
    }
    if (spot.spotType() == SpotInstance::HubPlugin)
        return false;
    // No player of the split can ever play it (no backend for its kind, no
    // plug-in it needs): taken again at every turn it would fail at every
    // tick, each time with a report. Like a spot whose files are missing, it
    // no longer counts as playable.
    QString unplayable;
    if (!canEverPlay(spot, &unplayable)) {
        leaveOutSpot(spot, unplayable);
        return false;
    }
    for (PlayerController *player : qAsConst(m_players)) {
        // The current player is left out even when it is idle, since its slot is cleared by
        // checkCurrentPlayer() and not here.
        if (player != m_currentPlayer && player->acceptsSpot(spot) && player->isIdleOrError()) {
            m_nextPlayer = player;
            break;
        }
    }
    // Some player could play the spot, but each one that accepts it is busy. This can pass, so the
    // spot is reported but not left out.
    if (!m_nextPlayer) {
        qCCritical(lcAbstractSplit, "Cannot load %s spot, no valid player found!", qUtf8Printable(spot.spotName()));
        reportSpotNotification(true, spot);
        return false;
    }
    placePlayer(m_nextPlayer);
    const int loadingTime = m_nextPlayer->maxLoadingTime(spot);
    m_loadDeadline = QDateTime::currentDateTime().addMSecs(loadingTime);
    // Kept apart from m_loadDeadline: prepareNextSpot() may move that one to the end of the
    // current spot, while this one keeps the plain load time that keepsCurrentForNext() waits for.
    m_nextLoadEnd.setRemainingTime(loadingTime);
    m_nextPlayer->load(spot, m_currentQueue ? m_currentQueue->getBlockOfSpot(spot) : Block());
    return true;
}

// Starts the prepared spot, if event and sync allow it, and lets the current one end. The players
// do not change roles here; that is left to handOverToNext(), once the new spot shows.
void AbstractSplit::playNextSpot()
{
    if (!mayRun())
        return;
    // The current spot belongs to a one-shot event and the next one to something else, such as the
    // normal playlist that getNextSpot() fetched ahead. The event is left first, and the switch
    // then follows from another call.
    if (isOneShot(m_eventMode)) {
        const Block current = currentBlock();
        const Block next = nextBlock();
        if (!current.isNull() && next.id() != current.id() && current.trigger().type() != Trigger::TriggerType::None
            && !sameTrigger(current.trigger(), next.trigger())) {
            qCDebug(lcAbstractSplit, "No more playable spots in this one-shot eventplaylist");
            leaveEvent(m_eventMode, true);
            m_eventMode = kNone;
            m_loop = 0;
            return;
        }
    }
    // The mode says that the event is over but its block is still set. Clearing it takes away the
    // trigger value used for queue selection, and sync may work again.
    if (!isOverlay() && m_eventMode == kNone && !m_eventBlock.isNull()) {
        m_eventBlock = Block();
        if (m_syncManager)
            m_syncManager->setSyncEnabled(true);
    }
    if (m_syncManager) {
        const SyncTag tag = firstSyncTag(nextSpot());
        const Block current = currentBlock();
        const int type = current.isNull() ? 1 : int(current.trigger().type());
        // Sync does not allow the switch yet. The current spot ends, but waiting for the group is
        // no fault of its player, so the check for a stuck player is turned off.
        if (!m_syncManager->maySwitch(tag, type)) {
            if (stateOf(m_currentPlayer) == PlayerController::m_playing)
                m_currentPlayer->stop();
            if (m_currentPlayer)
                m_currentPlayer->disableStuckError();
            return;
        }
        m_syncManager->markSwitch(tag);
    }
    qCDebug(lcAbstractSplit) << "playNextSpot isOverlay()" << isOverlay();
    // Three seconds on screen count as played; startNextLoop() uses this to tell an empty round
    // from a real one.
    if (m_currentPlayer && m_currentPlayer->getPlaytime() >= 3000)
        m_loopPlayed[m_loop] = true;
    if (m_nextPlayer) {
        m_handingOn = false;
        // Splits of a sync group switch together: the leader and its
        // followers hand the screen over as soon as the next spot shows,
        // not at their own next tick (up to 100 ms apart). A commanded
        // switch does so too, so that it does not wait for the tick either.
        m_promptHandOver = m_commandedSwitch || switchesInSync();
        if (!switchesInSync()) {
            // Any switch serves a command that waited for it: the spot after
            // this one must not follow at once.
            m_switchWaiting = false;
            m_playNextRetry.stop();
        }
        // The next player starts before the current one stops, so that something is on its way in
        // when the old spot begins to leave.
        m_nextPlayer->play();
        if (stateOf(m_currentPlayer) == PlayerController::m_playing)
            m_currentPlayer->stop();
        // Asks once more by itself, in case the player was already showing and no further state
        // change comes.
        if (m_promptHandOver)
            QMetaObject::invokeMethod(this, &AbstractSplit::handOverOnceShowing, Qt::QueuedConnection);
    } else if (m_currentPlayer && m_currentPlayer->isPlayingContent()) {
        m_currentPlayer->stop();
        m_currentPlayer->stop();
    }
}

// Carries out a command to switch now. If the next player is ready, it plays at once; otherwise
// the wish is remembered and repeated.
void AbstractSplit::queuePlayNextSpot()
{
    if (stateOf(m_nextPlayer) == PlayerController::m_ready) {
        m_playNextRetry.stop();
        m_switchWaiting = false;
        if (m_syncManager)
            m_syncManager->openSwitchWindow();
        // Set only for the length of the call, so that playNextSpot() asks for a prompt hand-over
        // here but not for switches made by the tick.
        m_commandedSwitch = true;
        playNextSpot();
        m_commandedSwitch = false;
        return;
    }
    qCDebug(lcAbstractSplit, "Queued playNextSpot command");
    if (!switchesInSync()) {
        // Outside a sync group nothing else sets the pace: the next spot is
        // prepared now if it is not yet, and played as soon as its player is
        // ready (serveSwitchCommand), not at a retry.
        m_switchWaiting = true;
        // This calls back into queuePlayNextSpot() only when the next player is ready, and that
        // branch returns above, so the two cannot call each other in circles.
        serveSwitchCommand();
    }
    // One pending retry per split: every further command while the next
    // player is not ready is the same wish.
    if (!m_playNextRetry.isActive())
        m_playNextRetry.start();
}

// Run directly by a command and again, queued, on player state changes. The wish may have been
// served before a queued call arrives, hence the test at the start. A player that is still loading
// is left alone; its next change of state leads back here.
void AbstractSplit::serveSwitchCommand()
{
    if (!m_switchWaiting || switchesInSync())
        return;
    const int state = stateOf(m_nextPlayer);
    if (state == PlayerController::m_ready)
        queuePlayNextSpot();
    else if (state == PlayerController::m_idle && (!m_nextPlayer || m_nextPlayer->getCurrentSpot().isNull())) {
        // At the end of a loop the first try only moves on to the next loop;
        // the tick would choose its first spot a tick later, the command
        // does now.
        const int loop = m_loop;
        // A changed loop number is the sign that getNextSpot() found nothing and moved on. One
        // more try is made, not a loop, so an empty playlist cannot hold the caller.
        if (!prepareNextSpot() && m_loop != loop)
            prepareNextSpot();
    }
}

void AbstractSplit::updateSoundState(bool ahead)
{
    Q_UNUSED(ahead)
    if (isAudioSplit() || m_soundAnnounced)
        return;
    const SpotInstance spot = currentSpot();
    // No spot means silence, which is announced once and not at every tick; the flag holds until
    // the next hand-over.
    if (spot.isNull()) {
        emit willBePlayingSound(this, false);
        m_soundAnnounced = true;
        return;
    }
    // A spot is announced in its last two seconds: with 2500 ms left nothing happens, with 1999 ms
    // it does. The flag then stops further signals for the same spot.
    if (!m_currentPlayer || m_currentPlayer->remainingTime() > 1999)
        return;
    if (spot.playsAudio())
        emit willBePlayingSound(this, true);
    m_soundAnnounced = true;
}

// ---- Stopping, pausing, resetting ----

void AbstractSplit::stopAllPlayers()
{
    // Clears the screen and goes back to loop 0, but does not touch the queues; a caller that
    // wants them to start over has to prepare them as well.
    for (PlayerController *player : qAsConst(m_players)) {
        if (player->getPlayerState() != PlayerController::m_idle) {
            player->stop();
            player->stop();
        }
    }
    if (m_currentPlayer)
        setCurrentPlayer(nullptr);
    m_nextPlayer = nullptr;
    m_paused = false;
    m_loop = 0;
}

void AbstractSplit::setPaused(bool paused)
{
    // The flag keeps doLoop() from switching spots, and pausePlayers() freezes what is on screen;
    // a pause needs both.
    m_paused = paused;
    pausePlayers(paused);
}

void AbstractSplit::pausePlayers(bool paused)
{
    for (PlayerController *player : qAsConst(m_players)) {
        // Only playing content is paused, and only paused players are resumed. Calling play() on
        // every player would start a next spot that is merely loaded.
        if (paused && player->isPlayingContent())
            player->pause();
        else if (!paused && player->getPlayerState() == PlayerController::m_paused)
            player->play();
    }
}

// Empties the split and puts its selection state back to the start. The records of left-out and
// failed spots survive, so blocks added afterwards do not bring those spots back.
void AbstractSplit::reset()
{
    qDeleteAll(m_queues);
    m_queues.clear();
    stopAllPlayers();
    updateSoundState(true);
    m_eventMode = kNone;
    m_loop = 0;
    // It pointed to one of the queues deleted above.
    m_currentQueue = nullptr;
    m_currentPriority = -1.0;
    m_eventBlock = Block();
    m_timeEventStart = -1;
    m_paused = false;
}

// ---- Events (entering; leaving is the kinds') ----

void AbstractSplit::doEvent(const Block &block)
{
    const Trigger &trigger = block.trigger();
    const bool immediate =
        trigger.getCurrentPlaylistHandling() == int(Trigger::CurrentPlaylistHandling::Immediate);
    // A spot that the event pushes aside is given back to its queue, so that it comes up again
    // later: the current spot for an immediate event, otherwise the prepared one, as the current
    // spot may finish. This must come before an overlay deletes its queues.
    if (m_currentQueue) {
        if (immediate && !currentSpot().isNull())
            m_currentQueue->rewindTo(currentSpot());
        else if (!immediate && !nextSpot().isNull())
            m_currentQueue->rewindTo(nextSpot());
    }
    // An overlay plays one event at a time, so it is emptied and given just this block. The event
    // block is set afterwards, because reset() clears it.
    if (isOverlay()) {
        reset();
        addBlock(block);
    }
    m_eventBlock = block;
    emit checkRefreshPlaylist();
    qCDebug(lcAbstractSplit) << "EVENT: " << int(trigger.type()) << ", isOverlay: " << isOverlay();
    if (trigger.type() == Trigger::TriggerType::TimeEvent) {
        const QTime start = trigger.getTimeEventTime(ov::psdata::currentLocalDateTime().time());
        // Milliseconds since midnight; 08:30 gives 30600000. -1 stands for no start time, as with
        // events of other kinds.
        m_timeEventStart = start.isValid() ? start.msecsSinceStartOfDay() : -1;
    } else {
        m_timeEventStart = -1;
    }
    // Uses the event block and start time set above, so it cannot be moved up. With reset, the
    // event begins at its first spot even if it has run before.
    clearQueues(int(trigger.type()), true);
    qCDebug(lcAbstractSplit, "Stop current playlist and change to event mode %d.", int(trigger.type()));
    m_eventMode = int(trigger.type());
    m_loop = 0;
    // The prepared spot comes from the former playlist and would otherwise be the first thing
    // shown in the event.
    if (m_nextPlayer) {
        m_nextPlayer->stop();
        m_nextPlayer = nullptr;
    }
    // An event that is not immediate lets the current spot run to its end, and the tick then
    // switches to the event.
    if (immediate && m_currentPlayer && !m_currentPlayer->isIdleOrError()) {
        m_currentPlayer->stop();
        setCurrentPlayer(nullptr);
    }
}

void AbstractSplit::leaveEvent(int, bool) {}

void AbstractSplit::leaveEvent(int, int, bool) {}

void AbstractSplit::restartPlaylist()
{
    qCDebug(lcAbstractSplit, "restartPlaylist()");
    if (m_secureSpotMode) {
        qCInfo(lcAbstractSplit, "Won't restart playlist because split is in secure spot mode");
        return;
    }
    // Players first, then the queues, then the priority. Stopping goes back to loop 0, the queues
    // are wound back, and -1 makes the next selection accept its queue as new.
    stopAllPlayers();
    clearQueues(m_eventMode, true);
    m_currentPriority = -1.0;
}

// Enabling it again while it is active sends no signal but restarts the timer, so a spot can
// prolong the mode step by step. A timeout below 1 takes the configured value, which defaults to
// 1800 seconds.
void AbstractSplit::setSecureSpotMode(bool enable, int timeoutSeconds)
{
    if (enable) {
        const int seconds = timeoutSeconds < 1
            ? playerSettingInt(QStringLiteral("TIMEOUT_SECURE_SPOT"), kDefaultSecureSpotSeconds)
            : timeoutSeconds;
        m_secureSpotTimer.start(seconds * 1000);
    } else {
        m_secureSpotTimer.stop();
    }
    if (enable == m_secureSpotMode)
        return;
    m_secureSpotMode = enable;
    qCInfo(lcAbstractSplit, "%s secure spot mode for screen %d, split %d", enable ? "Enabled" : "Disabled",
           m_screenNr, m_splitNumber);
    emit secureSpotModeChanged();
}

void AbstractSplit::sendSpotMessage(const QString &uniqueID, const QString &value)
{
    // Players are touched only on the split's own thread. A call from another thread waits until
    // the message is delivered, so that thread must not hold anything the split's thread is
    // waiting for.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "sendSpotMessage", Qt::BlockingQueuedConnection, Q_ARG(QString, uniqueID),
                                  Q_ARG(QString, value));
        return;
    }
    // Both players get the message, as a spot that is still loading may be the one it is meant
    // for.
    if (m_currentPlayer)
        m_currentPlayer->receiveSpotMessage(uniqueID, value);
    if (m_nextPlayer)
        m_nextPlayer->receiveSpotMessage(uniqueID, value);
}

// ---- Queries ----

SpotInstance AbstractSplit::currentSpot() const
{
    return m_currentPlayer ? m_currentPlayer->getCurrentSpot() : SpotInstance();
}

SpotInstance AbstractSplit::nextSpot() const
{
    return m_nextPlayer ? m_nextPlayer->getCurrentSpot() : SpotInstance();
}

Block AbstractSplit::currentBlock() const
{
    return blockOfSpot(currentSpot());
}

Block AbstractSplit::nextBlock() const
{
    return blockOfSpot(nextSpot());
}

int AbstractSplit::currentPlayerState() const
{
    return stateOf(m_currentPlayer);
}

int AbstractSplit::nextPlayerState() const
{
    return stateOf(m_nextPlayer);
}

// Empty outside an event. Queue selection compares this with the start value of a block's trigger.
QString AbstractSplit::currentTriggerValue() const
{
    return m_eventBlock.isNull() ? QString() : m_eventBlock.trigger().startValue();
}

bool AbstractSplit::hasOpenSpotSelection() const
{
    return currentTriggerValue() == QLatin1String("OpenSpotSelection");
}

void AbstractSplit::reportSpotNotification(bool error, const SpotInstance &spot)
{
    qCDebug(lcAbstractSplit).noquote() << (error ? "Report anm-error for:" : "Report anm-solution for:")
                                       << spot.spotFilename();
    emit writeAnmMessage(PlayerController::spotNotification(error, spot));
}

QString AbstractSplit::spotDebugInfo() const
{
    // The table walks through all queues and players, so it is built only when someone wants to
    // see it.
    if (!m_processDebugInfo)
        return QString();
    QString text = QString(100, QLatin1Char('-')) + QLatin1Char('\n');
    text += QStringLiteral("Cur").leftJustified(4) + QStringLiteral("Event").leftJustified(6)
        + QStringLiteral("ID").leftJustified(10) + QStringLiteral("SIID").leftJustified(10)
        + QStringLiteral("Spot Displayname").leftJustified(30) + QStringLiteral("In Player").leftJustified(16)
        + QStringLiteral("SpotFile\n");
    const SpotInstance current = currentSpot();
    const SpotInstance next = nextSpot();
    for (const PrioQueue *queue : m_queues) {
        for (const Block &block : queue->getBlocks()) {
            const ov::psdata::BlockInstance instance = block.getCurrentBlockInstance();
            for (const SpotInstance &spot : instance.spotInstances()) {
                if (!spot.isValidAt())
                    continue;
                QString marker = QStringLiteral("    ");
                // The current spot is tested first, so a spot that is both current and next is
                // marked with C.
                if (!current.isNull() && spot.isSameInstance(current))
                    marker = QStringLiteral(" C  ");
                else if (!next.isNull() && spot.isSameInstance(next))
                    marker = QStringLiteral(" N  ");
                QString inPlayer;
                for (PlayerController *player : m_players) {
                    if (player->getCurrentSpot().isSameInstance(spot)) {
                        inPlayer = QStringLiteral("#%1[%2]")
                                       .arg(player->getPlayerId())
                                       .arg(PlayerController::stateText(player->getPlayerState()));
                        break;
                    }
                }
                text += marker + field(eventLabel(block), 6) + field(QString::number(spot.spotId()), 10)
                    + field(QString::number(spot.spotInstanceId()), 10) + field(spot.getDisplayName(), 30)
                    + field(inPlayer, 16) + spot.spotFilename() + QLatin1Char('\n');
            }
        }
    }
    return text + QString(80, QLatin1Char('-'));
}

// ---- Events, navigation (the part above the loop) ----

namespace {

// The moment of the start time due now: today at it, or yesterday when it
// lies after now (a start just before midnight that is still due after it).
QDateTime dueStartMoment(const QTime &start, const QDateTime &now)
{
    // At 00:01 a start of 23:59 is later than the time of day, so it belongs to yesterday. The
    // result stays the same across midnight, and the event does not count as a new one.
    const QDate day = start <= now.time() ? now.date() : now.date().addDays(-1);
    return ov::psdata::makeLocalDateTime(day, start);
}

} // namespace

void AbstractSplit::triggerEvent(const QString &value, bool startStop, bool interruptSameEvent)
{
    startMatchingEvents(startStop ? int(Trigger::TriggerType::StartStopEvent) : kStart, value, interruptSameEvent);
}

// Starts each block whose trigger fits the mask and value and whose priority does not fall behind
// what is playing. The queues run from highest priority down, so once a block has started, blocks
// of lower priority after it are turned away by the event priority test.
void AbstractSplit::startMatchingEvents(int eventMask, const QString &value, bool interruptSameEvent)
{
    if (m_secureSpotMode)
        return;
    // A copy of the list, so that changes to m_queues during the signals and events below do not
    // upset this loop.
    const QList<PrioQueue *> queues = m_queues;
    for (PrioQueue *queue : queues) {
        for (const Block &block : queue->getBlocks()) {
            const Trigger &trigger = block.trigger();
            const bool asOverlay = trigger.getPlaybackPosition() == int(Trigger::PlaybackPosition::AsOverlay);
            const Block overlayBlock = (m_overlay && m_overlay != this) ? m_overlay->eventBlock() : Block();
            if (m_currentPriority > block.getPriority())
                continue;
            if (!interruptSameEvent) {
                // The same event is not started again while it is running, unless the caller asks
                // for it. Overlay blocks are compared with the overlay's event, since that is
                // where they play.
                const Block &playing = asOverlay ? overlayBlock : m_eventBlock;
                if (!playing.isNull() && playing.id() == block.id())
                    continue;
            }
            if (!m_eventBlock.isNull() && m_eventBlock.getPriority() > block.getPriority())
                continue;
            if (!overlayBlock.isNull() && overlayBlock.getPriority() > block.getPriority())
                continue;
            if (!(m_currentPriority >= 0 || !m_currentQueue))
                continue;
            const int type = int(trigger.type());
            if ((eventMask & type) == 0)
                continue;
            if ((type == kStart || type == int(Trigger::TriggerType::StartStopEvent)) && trigger.startValue() != value)
                continue;
            int startTime = -1;
            QDateTime startMoment;
            if (type == kTime) {
                const QDateTime now = ov::psdata::currentLocalDateTime();
                const QTime due = trigger.getTimeEventTime(now.time());
                if (!due.isValid())
                    continue;
                startMoment = dueStartMoment(due, now);
                // The full date and time is the key, not just the time of day: the event fires
                // once for today's 08:00 and again for tomorrow's.
                if (m_firedTimeEvents.contains(block.id(), startMoment))
                    continue;
                startTime = due.msecsSinceStartOfDay();
            }
            // A block may pass its own test and still have no spot to offer, because its spots
            // rest or are left out. An event is started only if some loop holds a spot that the
            // queue would really give.
            bool playable = false;
            for (int loop = 0; loop < kLoops && !playable; ++loop) {
                if (!block.isPlayable(loop, uint(type), value, idleTime(), asOverlay, hasOpenSpotSelection(),
                                      startTime))
                    continue;
                for (const ov::psdata::BlockInstance &instance : block.blockInstances()) {
                    for (const SpotInstance &spot : instance.spotInstances()) {
                        if (queue->isPlayable(spot, hasOpenSpotSelection(), loop, QString())) {
                            playable = true;
                            break;
                        }
                    }
                    if (playable)
                        break;
                }
            }
            if (!playable)
                continue;
            qCDebug(lcAbstractSplit).noquote() << QStringLiteral("Found playable event block ") + block.name() + QStringLiteral(", type: ")
                                               << type;
            // Noted only after the playable test, so a block whose spots are not available yet is
            // tried again while its start time is due.
            if (type == kTime)
                m_firedTimeEvents.insert(block.id(), startMoment);
            // A spot cached for navigation or sync belongs to the playlist being left, and
            // getNextSpot() would serve it ahead of the event.
            m_cachedSpot = SpotInstance();
            auto *overlaySplit = (m_overlay && m_overlay != this) ? m_overlay : nullptr;
            if (overlaySplit && overlaySplit->firstUnderlyingSplit() == this)
                overlaySplit->leaveEvent(30, true);
            if (type != kIdle)
                windowActivity();
            if (asOverlay) {
                if (overlaySplit) {
                    // The overlay is tied to this split alone before the event starts. The
                    // underlying split keeps its own mode, block and queue.
                    overlaySplit->clearUnderlyingSplits(true);
                    overlaySplit->addUnderlyingSplit(this);
                    overlaySplit->doEvent(block);
                }
                continue;
            }
            // The spot to return to is noted only when coming from the normal playlist. An event
            // that interrupts another one keeps the first note, so the return leads to the
            // playlist and not to the event in between.
            if (m_eventMode == kNone) {
                SpotInstance &resume = m_resumeSpot;
                const int action = trigger.getFinishedAction();
                if (action == int(Trigger::FinishedAction::RestartLastSpot)) {
                    if (!currentSpot().isNull())
                        resume = currentSpot();
                } else if (action == int(Trigger::FinishedAction::PlayNextSpot)) {
                    // With nothing prepared, the spot is taken from the queue now, before
                    // doEvent() changes what the queues select.
                    resume = !nextSpot().isNull() ? nextSpot() : getNextSpot();
                }
            }
            // Sync stays off until the event block is cleared again, for example in
            // playNextSpot().
            if (m_syncManager && !m_syncManager->syncAllowedFor(type))
                m_syncManager->setSyncEnabled(false);
            doEvent(block);
        }
    }
}

// With a current player only the running and the prepared spot go, and the loop is kept. Without
// one, and if the caller allows it, everything is stopped, which also goes back to loop 0.
void AbstractSplit::interruptRunningSpot(bool allowNoCurrent)
{
    if (m_currentPlayer) {
        m_currentPlayer->stop();
        setCurrentPlayer(nullptr);
        if (m_nextPlayer) {
            m_nextPlayer->stop();
            m_nextPlayer = nullptr;
        }
        m_paused = false;
    } else if (allowNoCurrent) {
        stopAllPlayers();
    }
}

void AbstractSplit::playGotoSpot(const QString &name, bool jumpBack, bool checkRefreshPlaylist,
                                 int totalNumberOfSpotsToPlay)
{
    const Block current = currentBlock();
    const Block next = nextBlock();
    PrioQueue *remembered = nullptr;
    bool eventQueue = false;
    // The running event is about to give way: the current spot still belongs to it, the next one
    // no longer does. The named spot is then searched among the blocks of the event on screen, and
    // the queue chosen before is remembered.
    if (!current.isNull() && !next.isNull() && current.id() != next.id()
        && !sameTrigger(current.trigger(), next.trigger())) {
        remembered = m_currentQueue;
        eventQueue = true;
        findPlayableQueue(false, -1.0, int(current.trigger().type()), current.trigger().startValue(), idleTime(),
                          hasOpenSpotSelection(), -1);
    }
    if (checkRefreshPlaylist)
        selectPlayableQueue(false);
    if (!m_currentQueue)
        return;
    const SpotInstance spot = m_currentQueue->findSpotInPlayableBlocks(
        m_loop, uint(m_eventMode), currentTriggerValue(), idleTime(), isOverlay(), name, true, m_timeEventStart);
    if (spot.isNull())
        return;
    // Without jumpBack an older return wish is dropped. With it, the current spot follows after
    // the one jumped to, through getNextSpot().
    m_jumpBackSpot = jumpBack ? currentSpot() : SpotInstance();
    // The spot may not be due in the present loop. The split moves on to the next loop in which it
    // is, as the queue is prepared for that one.
    const int loop = spot.nextValidLoop(m_loop);
    if (loop != m_loop)
        advanceToLoop(loop);
    const int mask = eventQueue ? int(current.trigger().type()) : m_eventMode;
    const QString value = eventQueue ? current.trigger().startValue() : currentTriggerValue();
    // The prepared spot was taken from the remembered queue and will be discarded, so it is put
    // back there.
    if (eventQueue && remembered && !nextSpot().isNull())
        remembered->rewindTo(nextSpot());
    m_currentQueue->prepareLoop(m_loop, uint(mask), value, idleTime(), isOverlay(), true, spot,
                                totalNumberOfSpotsToPlay, m_timeEventStart);
    const SpotInstance taken = m_currentQueue->takeNextSpot(m_loop, name, true);
    // The queue must deliver the very instance found above. Another one of the same name is not
    // cached, as it could lie elsewhere in the playlist.
    if (taken.isSameInstance(spot))
        m_cachedSpot = taken;
    else
        qCCritical(lcAbstractSplit, "Spot from queue is not equal with calculated spot");
    if (m_cachedSpot.isNull())
        qCCritical(lcAbstractSplit, "Couldn't get goto spot even though it is a part of the current priority queue!");
    // A spot chosen during an event that lets the current spot finish is only cached, and comes up
    // at the next regular switch.
    const bool immediateHandling = m_eventBlock.isNull()
        || m_eventBlock.trigger().getCurrentPlaylistHandling() == int(Trigger::CurrentPlaylistHandling::Immediate);
    if (!checkRefreshPlaylist)
        interruptRunningSpot(true);
    else if (immediateHandling)
        interruptRunningSpot(false);
    qCDebug(lcAbstractSplit, "Caching goto spot '%s',", qUtf8Printable(m_cachedSpot.spotName()));
}

// Searches the queues for a spot instance and caches it. A queue is tested twice: first to leave
// queues without the instance alone, then after prepareLoop() to see that it is still there to be
// taken.
void AbstractSplit::playSpotWithSIID(int siid, bool jumpBack, bool immediate)
{
    PrioQueue *found = nullptr;
    for (PrioQueue *queue : qAsConst(m_queues)) {
        if (!queue->containsSiid(siid, false))
            continue;
        const SpotInstance marker = queue->findSpotBySiid(m_loop, siid, true);
        queue->prepareLoop(m_loop, 1, QString(), 0, false, true, marker, 0, -1);
        if (queue->containsSiid(siid, true)) {
            found = queue;
            break;
        }
    }
    if (!found)
        return;
    m_cachedSpot = found->takeNextSpotBySiid(m_loop, siid, true);
    m_jumpBackSpot = jumpBack ? currentSpot() : SpotInstance();
    if (!m_cachedSpot.isNull()) {
        qCDebug(lcAbstractSplit, "Going to spot '%s',", qUtf8Printable(m_cachedSpot.spotName()));
        // Queue and priority are set together. The next selection finds equal priority and goes on
        // behind this spot, instead of preparing the queue and losing the place.
        m_currentQueue = found;
        m_currentPriority = found->getPriority();
    }
    if (immediate)
        stopAllPlayers();
}

// With spots A, B and C: from B it goes to A; from A to the last spot of the loop before; from C
// the queue is prepared again and C serves as the reference for finding B.
void AbstractSplit::playPrevSpot()
{
    const SpotInstance current = currentSpot();
    if (current.isNull() || !m_currentQueue)
        return;
    SpotInstance previous;
    if (m_currentQueue->isFirstPlayableSpot(current, m_loop, false)) {
        stepLoopBack();
        m_currentQueue->prepareLoop(m_loop, uint(m_eventMode), currentTriggerValue(), idleTime(), isOverlay(), true,
                                    SpotInstance(), 0, m_timeEventStart);
        previous = m_currentQueue->takeLastSpot(m_loop, false);
    } else {
        SpotInstance reference = current;
        if (m_currentQueue->isLastPlayableSpot(current, m_loop, false)) {
            m_currentQueue->prepareLoop(m_loop, uint(m_eventMode), currentTriggerValue(), idleTime(), isOverlay(),
                                        true, SpotInstance(), 0, m_timeEventStart);
            reference = m_currentQueue->takeLastSpot(m_loop, false);
        }
        previous = m_currentQueue->takePreviousSpot(m_loop, reference, false);
    }
    if (previous.isNull())
        return;
    m_cachedSpot = previous;
    interruptRunningSpot(true);
}

void AbstractSplit::preloadSpotWithSyncTag(const SyncTag &value, bool immediate, long remainingTime)
{
    const SpotInstance prepared = nextSpot();
    const auto firstTag = [](const SpotInstance &spot) {
        return spot.syncTags().isEmpty() ? SyncTag() : spot.syncTags().first();
    };
    // The leader may repeat its request; a spot that is already loaded must not be loaded again.
    if (!prepared.isNull() && firstTag(prepared) == value) {
        qCDebug(lcAbstractSplit, "Sync-tag spot already preloaded");
        return;
    }
    const qint64 c = m_currentPlayer ? m_currentPlayer->remainingTimeBeforeOut() : -1;
    const qint64 d = qint64(remainingTime) - playerSettingInt(QStringLiteral("SYNCTAG_PRELOAD_THRESHOLD"), 4000);
    // Loading waits while the leader's spot runs longer than ours. With 10000 ms remaining and a
    // threshold of 4000, d is 6000. If c is 2000, the wait is 2500 and the retry starts from 7500;
    // if c is 5800, c + 500 passes d and the wait is 6000. With c at 7000 nothing is delayed.
    if (remainingTime > 0 && c < d) {
        const qint64 wait = (c > 0 && c + 500 < d) ? c + 500 : d;
        qCDebug(lcAbstractSplit,
                "Won't preload sync-tag spot yet as the spot of the master (%ldms) runs still longer than the "
                "current spot (%ldms), retrying in %ldms.",
                remainingTime, long(c), long(wait));
        // Bound to the split, so a retry still pending when the split is deleted does not run.
        QTimer::singleShot(int(wait), this, [this, value, immediate, remainingTime, wait] {
            preloadSpotWithSyncTag(value, immediate, long(remainingTime - wait));
        });
        return;
    }
    // Clearing the priority makes the selection prepare whatever queue it finds, as none is in
    // use.
    if (!m_currentQueue) {
        m_currentPriority = -1.0;
        selectPlayableQueue(false);
        if (!m_currentQueue)
            return;
    }
    if (m_currentQueue->containsSyncTag(value, false)) {
        const SpotInstance marker = m_currentQueue->findSpotBySyncTag(m_loop, value, true);
        m_currentQueue->prepareLoop(m_loop, uint(m_eventMode), currentTriggerValue(), idleTime(), isOverlay(), true,
                                    marker, 0, m_timeEventStart);
        m_cachedSpot = SpotInstance();
        if (m_currentQueue->containsSyncTag(value, true)) {
            m_cachedSpot = m_currentQueue->takeNextSpotBySyncTag(m_loop, value, true);
            qCDebug(lcAbstractSplit, "Caching sync spot '%s',", qUtf8Printable(m_cachedSpot.spotName()));
            // The player holds another spot than the one asked for; freeing it lets the cached
            // spot be loaded next.
            if (m_nextPlayer) {
                m_nextPlayer->stop();
                m_nextPlayer = nullptr;
            }
            if (immediate) {
                qCDebug(lcAbstractSplit, "Immediately playing sync-tag spot '%s' without preloading",
                        qUtf8Printable(m_cachedSpot.spotName()));
                queuePlayNextSpot();
            } else {
                qCDebug(lcAbstractSplit, "Caching sync-tag spot '%s'.", qUtf8Printable(m_cachedSpot.spotName()));
            }
        }
    }
    // The tag led to no spot. The one prepared before is cached again by its instance id, so the
    // split carries on as if it had not been asked.
    if (m_cachedSpot.isNull() && prepared.spotInstanceId() > 0)
        playSpotWithSIID(prepared.spotInstanceId(), false, false);
}

// ---- Sync hooks ----

void AbstractSplit::setupSync()
{
    // A second call keeps the existing manager; a new one would double the connections and lose
    // its state.
    if (m_syncManager)
        return;
    m_syncManager = new SyncManager(m_screenNr, m_splitNumber, this);
    connect(m_syncManager, &SyncManager::forceSwitch, this, &AbstractSplit::onForceSwitch);
    connect(m_syncManager, &SyncManager::forcePreloadSyncTag, this,
            [this](const SyncTag &tag, long remainingTime) { preloadSpotWithSyncTag(tag, false, remainingTime); });
    connect(m_syncManager, &SyncManager::leaderStateChanged, this, &AbstractSplit::syncInfoChanged);
}

// A switch order from the sync group. An empty tag means simply the next spot, and so does a tag
// that is already prepared. Any other tag is fetched first, with -1 as remaining time so that the
// preload does not wait.
void AbstractSplit::onForceSwitch(const SyncTag &tag)
{
    if (!m_syncManager || !m_syncManager->syncAllowedFor(eventBlockType()))
        return;
    if (tag.key().isEmpty() || tag.value().isEmpty() || tag == firstSyncTag(nextSpot())) {
        // A player that is still loading is given time through the queued command, which repeats
        // until it is ready.
        if (m_nextPlayer && stateOf(m_nextPlayer) != PlayerController::m_ready)
            queuePlayNextSpot();
        else
            playNextSpot();
        return;
    }
    preloadSpotWithSyncTag(tag, true, -1);
}

// Without the setting no tag is skipped. With it, a split without a sync manager skips tagged
// spots and a leader keeps them. A follower loads only tags it has received, and keeps a loaded
// one as long as it follows in sync.
bool AbstractSplit::skipsSyncTag(const SyncTag &tag, bool preloading) const
{
    if (!playerSettingBool(QStringLiteral("SKIP_SYNCTAGS_ON_DISABLED_SYNC"), false))
        return false;
    if (!m_syncManager)
        return true;
    if (m_syncManager->leading())
        return false;
    return preloading ? !m_syncManager->hasReceivedSyncTag(tag) : !m_syncManager->followingInSync();
}
