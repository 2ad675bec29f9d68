/*
 * Runs the playlist of one window: takes what the asynchronous reader delivers, builds splits from
 * its screen definition and drives them by a periodic tick. A playlist passes from playlistDone to
 * applyNewPlaylist, which may refuse it, then retires the old splits, builds new ones and starts
 * the delay after which ticking begins. The old splits wait in m_outgoing until a tick finds the
 * new ones showing or has waited long enough. A refused or invalid playlist leaves the running
 * splits alone, and the retry timer or a split's checkRefreshPlaylist can lead to another read.
 * The overlay is passed in and kept across playlists.
 */
#include "shell/windowworker.h"

#include "core/audiosplit.h"
#include "core/overlay.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "core/split.h"
#include "runtime/logger.h"
#include "runtime/shutdownhelper.h"
#include "shell/communicationmanager.h"
#include "shell/playercontrol.h"
#include "shell/playerdetails.h"
#include "shell/playerinfo.h"
#include "system/systeminfo.h"

Q_LOGGING_CATEGORY(lcWindowWorker, "windowworker")

namespace {

constexpr int tickMs = 100;
constexpr int heartbeatMs = 10000;
// Longer than many ticks, so a single slow tick does not cost a row: heartbeatRowCheck only asks
// whether at least one tick completed since the last check.
constexpr int heartbeatRowMs = 25550;
constexpr int startDelayWithInfoMs = 3000;
constexpr int startDelayMs = 1000;
constexpr int retryMs = 60000;
// Ticks after which a replaced playlist leaves the screen even when a new
// split has shown nothing yet (its first spot cannot load, or it has nothing
// to play now): that split would stay black anyway.
constexpr int switchTicks = 50;

using ov::psdata::Trigger;

// A split that has left its event (event mode back to none) still shows the
// event's spot until its next switch; the read that the event's end started
// arrives in that time and must not count it as playing the event.
bool playsEvent(const AbstractSplit *split)
{
    if (split->eventMode() == int(Trigger::TriggerType::None))
        return false;
    const ov::psdata::Block block = split->currentBlock();
    if (!block.isValid())
        return false;
    const Trigger::TriggerType type = block.trigger().type();
    // A block started by an idle event counts as ordinary play, so under the NOEVENT policy it
    // does not hold back a new playlist.
    return type != Trigger::TriggerType::None && type != Trigger::TriggerType::IdleEvent;
}

} // namespace

WindowWorker::WindowWorker(QObject *parent, int width, int height, int screenNr, Overlay *overlay)
    : QObject(parent)
    , m_screenNr(screenNr)
    , m_width(width)
    , m_height(height)
    , m_overlay(overlay)
    , m_reader(this, screenNr)
{
    // Connected once here, since the overlay outlives the playlists. The lambdas call
    // visibleSplits when the signal arrives, so they reach the splits of the current playlist and
    // neither the audio split nor the outgoing ones.
    if (m_overlay) {
        connect(m_overlay, &AbstractSplit::playerCreated, this, &WindowWorker::playerCreated);
        connect(m_overlay, &AbstractSplit::windowPaused, this, [this](bool paused) {
            for (AbstractSplit *split : visibleSplits(false))
                split->setPaused(paused);
        });
        connect(m_overlay, &AbstractSplit::windowRestartPlaylist, this, [this] {
            for (AbstractSplit *split : visibleSplits(false))
                split->restartPlaylist();
        });
        // Queued, so that startTriggerPlaylist runs from the event loop after the emitting split
        // has returned from its own code, not in the middle of it.
        connect(m_overlay, &AbstractSplit::triggerPlaylist, this, &WindowWorker::startTriggerPlaylist,
                Qt::QueuedConnection);
        connect(m_overlay, &AbstractSplit::willBePlayingSound, this, &WindowWorker::SplitPlaysSound);
        connect(m_overlay, &AbstractSplit::checkRefreshPlaylist, this, &WindowWorker::retryInhibitedPlaylist);
    }
    // The timers are only configured here. startLoop starts the two heartbeats, applyNewPlaylist
    // the start delay, and startTicks the tick, so nothing ticks before a playlist has been
    // applied.
    m_tickTimer.setInterval(tickMs);
    m_heartbeatTimer.setInterval(heartbeatMs);
    m_heartbeatRowTimer.setInterval(heartbeatRowMs);
    // Test seam, like the window controller's OV_PLAYER_HEARTBEAT_MS.
    const int testRowInterval = qEnvironmentVariableIntValue("OV_PLAYER_HEARTBEAT_ROW_MS");
    // An unset or non-numeric variable reads as 0, which keeps the default interval.
    if (testRowInterval > 0)
        m_heartbeatRowTimer.setInterval(testRowInterval);
    m_startTimer.setInterval(startDelayWithInfoMs);
    m_startTimer.setSingleShot(true);
    m_retryTimer.setInterval(retryMs);
    m_retryTimer.setSingleShot(true);
    connect(&m_tickTimer, &QTimer::timeout, this, &WindowWorker::tick);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &WindowWorker::heartbeat);
    connect(&m_heartbeatRowTimer, &QTimer::timeout, this, &WindowWorker::heartbeatRowCheck);
    connect(&m_startTimer, &QTimer::timeout, this, &WindowWorker::startTicks);
    connect(&m_retryTimer, &QTimer::timeout, this, &WindowWorker::retryDefaultPlaylist);

    PlayerControl::instance()->registerWindowWorker(m_screenNr, this);
    PlayerDetails::instance()->registerWindowWorker(m_screenNr, this);
    CommunicationManager::instance()->registerWindowWorker(m_screenNr, this);

    connect(&m_reader, &AsyncPlaylistReader::playlistDone, this,
            [this](const ov::psdata::Playlist &playlist, const QString &path, bool forced) {
                applyNewPlaylist(playlist, path, forced);
            });
}

WindowWorker::~WindowWorker()
{
    // Runs in the destructor body, while the QObject base is still whole, so the signals emitted
    // by tearDown still reach their receivers.
    tearDown();
}

Overlay *WindowWorker::overlay() const
{
    return m_overlay;
}

AbstractSplit *WindowWorker::overlaySplit() const
{
    return m_overlay.data();
}

void WindowWorker::setTimingsForTesting(int startDelay, int retry)
{
    m_startTimer.setInterval(startDelay);
    m_retryTimer.setInterval(retry);
}

void WindowWorker::setPlaylistOk(bool ok)
{
    if (ok == m_playlistOk)
        return;
    m_playlistOk = ok;
    emit playlistOkChanged();
}

// The splits of the current playlist, with the audio split on request. The overlay and the splits
// waiting in m_outgoing are left out; callers that need those handle them separately.
QList<AbstractSplit *> WindowWorker::visibleSplits(bool withAudio) const
{
    QList<AbstractSplit *> splits;
    for (Split *split : m_splits)
        splits << split;
    if (withAudio && m_audioSplit)
        splits << m_audioSplit;
    return splits;
}

AbstractSplit *WindowWorker::audioSplit() const
{
    return m_audioSplit;
}

AbstractSplit *WindowWorker::splitById(int id) const
{
    for (AbstractSplit *split : allSplits()) {
        if (split->getId() == id)
            return split;
    }
    return nullptr;
}

bool WindowWorker::inSecureSpotMode() const
{
    for (AbstractSplit *split : allSplits()) {
        if (split->inSecureSpotMode())
            return true;
    }
    return false;
}

// Returns whether there is an audio split, not whether anything changed: asking a split that
// already plays to play does nothing and still returns true.
bool WindowWorker::setAudioSplitPlaying(bool play)
{
    if (!m_audioSplit)
        return false;
    if (!play)
        m_audioSplit->fadeOut();
    else if (m_audioSplit->currentPlayerState() != PlayerController::m_playing)
        m_audioSplit->fadeIn();
    return true;
}

void WindowWorker::startLoop()
{
    // Shortly after the system has booted the info dialog is shown and the longer start delay
    // stays: an uptime of 90 s gives 3000 ms, one of 300 s gives 1000 ms. The interval is
    // shortened only if it is still the default, so one set by setTimingsForTesting survives.
    const bool showInfo = SystemSpecific::getUptimeSeconds() < 120;
    qCDebug(lcWindowWorker, "Starting player loop ...");
    qCDebug(lcWindowWorker, "Starting player loop (show info: %d) ...", showInfo ? 1 : 0);
    m_heartbeatTimer.start();
    m_reader.readDefaultPlaylist(true);
    if (showInfo)
        emit setInfoDialogVisible(true, true);
    else if (m_startTimer.interval() == startDelayWithInfoMs)
        m_startTimer.setInterval(startDelayMs);
    m_heartbeatRowTimer.start();
}

// Decides whether a playlist that is not forced must wait. Secure spot mode refuses whatever the
// policy says. Otherwise ALWAYS accepts, NOEVENT accepts unless a split plays an event, and any
// other value refuses. Only the secure mode and event refusals set m_inhibited and start the retry
// timer, because those conditions pass; a refusal by policy arranges no retry.
bool WindowWorker::refreshRefused(const QString &playlistPath)
{
    if (inSecureSpotMode()) {
        qCInfo(lcWindowWorker, "Won't refresh playlist as secure spot mode is enabled");
        m_inhibited = true;
        m_retryTimer.start();
    } else {
        const QString policy = PlayerConfig::instance()->getString(playerkeys::PLAYLIST_REFRESH).toUpper();
        if (policy == QLatin1String("ALWAYS"))
            return false;
        if (policy == QLatin1String("NOEVENT")) {
            bool eventPlaying = false;
            for (AbstractSplit *split : allSplits())
                eventPlaying = eventPlaying || playsEvent(split);
            if (!eventPlaying)
                return false;
            m_inhibited = true;
            m_retryTimer.start();
        }
    }
    qCInfo(lcWindowWorker, "Applying of new playlist '%s' has been prohibited.", qUtf8Printable(playlistPath));
    return true;
}

void WindowWorker::applyNewPlaylist(const ov::psdata::Playlist &playlist, const QString &playlistPath, bool force)
{
    // With no splits there is nothing to protect, so the first playlist is applied whatever the
    // policy is.
    if (!force && !m_splits.isEmpty() && refreshRefused(playlistPath))
        return;
    // Checked before anything is taken down: an invalid playlist leaves the current splits
    // running, and the default playlist is read again when the retry timer fires.
    if (!playlist.isValid()) {
        qCWarning(lcWindowWorker, "Won't load invalid playlist '%s", qUtf8Printable(playlistPath));
        m_retryTimer.start();
        setPlaylistOk(false);
        return;
    }
    m_retryTimer.stop();
    qCInfo(lcWindowWorker, "Applying new playlist '%s'.", qUtf8Printable(playlistPath));
    // Ticks pause until the start delay has passed, which also keeps the outgoing splits on screen
    // for that time. Another playlist arriving during the delay starts it anew.
    m_tickTimer.stop();
    m_startTimer.start();
    m_inhibited = false;
    // Must be set before buildSplits, which takes the screen definition and the program schemas
    // from it.
    m_currentPlaylist = playlist;

    retireSplits();
    if (m_overlay) {
        m_overlay->reset();
        m_overlay->clearUnderlyingSplits(true);
        // Outlives the playlists: a spot it could not play gets another try
        // (and report) with the next one, as the new splits give theirs.
        m_overlay->forgetLeftOutSpots();
    }
    buildSplits();
    // Done with the first valid playlist only; later ones reset the overlay above but keep its
    // rectangle and players.
    if (!m_overlayPrepared && m_overlay) {
        m_overlayPrepared = true;
        emit createSplitRect(m_overlay);
        m_overlay->createPlayers();
    }
    setPlaylistOk(true);
    PlayerInfo::instance()->setScreenGroup(m_currentPlaylist.isValid() ? m_currentPlaylist.screenGroupName()
                                                                       : QStringLiteral("NONE"));
    PlayerDetails::instance()->playlistApplied(this);
    emit playlistApplied();
}

void WindowWorker::retireSplits()
{
    // Nothing is current, so there is nothing to keep on screen; tearDown also removes any splits
    // still waiting in m_outgoing.
    if (m_splits.isEmpty() && !m_audioSplit) {
        tearDown();
        return;
    }
    QList<AbstractSplit *> current;
    for (Split *split : qAsConst(m_splits))
        current << split;
    if (m_audioSplit)
        current << m_audioSplit;
    if (!m_outgoing.isEmpty()) {
        // Replaced before they showed their first spots: what is on screen
        // is still the playlist before them.
        removeSplits(current);
    } else {
        // They stay on screen, as they are, until the new splits show their
        // first spots (switchWhenShowing); nothing else reaches them.
        for (AbstractSplit *split : qAsConst(current)) {
            disconnect(split, nullptr, this, nullptr);
            // Nor a sync command: the new splits follow the leader now.
            if (split->syncManager())
                disconnect(split->syncManager(), nullptr, split, nullptr);
        }
        m_outgoing = current;
        m_switchTicks = 0;
    }
    if (m_overlay) {
        m_overlay->clearUnderlyingSplits(false);
        m_overlay->stopAllPlayers();
    }
    m_splits.clear();
    m_audioSplit = nullptr;
    // The outgoing splits are disconnected and can no longer report that their sound ended;
    // entries left here would keep the set from ever becoming empty.
    m_soundSplits.clear();
}

void WindowWorker::removeSplits(const QList<AbstractSplit *> &splits)
{
    for (AbstractSplit *split : splits) {
        split->stopAllPlayers();
        emit removeSplitRect(split);
        // Deletion is left to the event loop, so a directly connected receiver of removeSplitRect
        // still gets a live split.
        split->deleteLater();
    }
}

// True once each visible split has a current player that is visible. The audio split is not asked,
// and with no visible splits the result is true at once.
bool WindowWorker::showsFirstSpots() const
{
    for (Split *split : m_splits) {
        const PlayerController *player = split->currentPlayer();
        if (!player || !player->isVisible())
            return false;
    }
    return true;
}

void WindowWorker::switchWhenShowing()
{
    if (m_outgoing.isEmpty())
        return;
    // The counter moves only while something is still not showing. At 100 ms a tick, the 50th such
    // tick ends the wait, about 5 seconds after ticking began.
    if (!showsFirstSpots() && ++m_switchTicks < switchTicks)
        return;
    qCDebug(lcWindowWorker, "New splits shown; removing the splits of the previous playlist.");
    const QList<AbstractSplit *> outgoing = m_outgoing;
    // Emptied before the removal, so code that runs from removeSplitRect already finds the switch
    // finished.
    m_outgoing.clear();
    removeSplits(outgoing);
}

void WindowWorker::tearDown()
{
    const QList<AbstractSplit *> outgoing = m_outgoing;
    m_outgoing.clear();
    removeSplits(outgoing);
    emit clearSplitRects();
    if (m_audioSplit) {
        m_audioSplit->stopAllPlayers();
        m_audioSplit->deleteLater();
        m_audioSplit = nullptr;
    }
    for (Split *split : qAsConst(m_splits)) {
        split->stopAllPlayers();
        split->deleteLater();
    }
    if (m_overlay) {
        m_overlay->clearUnderlyingSplits(false);
        m_overlay->stopAllPlayers();
    }
    m_splits.clear();
    m_soundSplits.clear();
}

void WindowWorker::buildSplits()
{
    const ov::psdata::ScreenDefinition definition = m_currentPlaylist.screenDefinition();
    const QRect fitted = definition.aspectFittedRect(QRect(0, 0, m_width, m_height));
    QList<AbstractSplit *> built;
    for (const SplitRect &rect : definition.splitRects()) {
        auto *split = new Split(m_currentPlaylist.getProgramSchema(rect.psID), rect.toRect(fitted), rect.nr, nullptr);
        m_splits << split;
        built << split;
    }
    for (const SplitRect &rect : definition.hiddenSplitRects()) {
        // retireSplits has cleared m_audioSplit, so this is true only from the second hidden
        // rectangle on: of three, the first becomes the audio split, the second is logged and the
        // third is not looked at.
        if (m_audioSplit) {
            qCInfo(lcWindowWorker, "Only one audiosplit per window supported. Ignoring new audiosplit");
            break;
        }
        m_audioSplit = new AudioSplit(m_currentPlaylist.getProgramSchema(rect.psID), rect.nr, nullptr);
        built << m_audioSplit;
    }
    for (AbstractSplit *split : qAsConst(built)) {
        // The audio split's rectangle is empty, but its media items need a
        // parent that it owns, as every split's items do.
        emit createSplitRect(split);
        split->setScreenNr(m_screenNr);
        split->setOverlay(m_overlay);
        qCDebug(lcWindowWorker, "connecting player signals");
        // Connected before createPlayers, so that a playerCreated emitted during that call is not
        // missed.
        connect(split, &AbstractSplit::playerCreated, this, &WindowWorker::playerCreated, Qt::DirectConnection);
        connect(split, &AbstractSplit::triggerPlaylist, this, &WindowWorker::startTriggerPlaylist,
                Qt::QueuedConnection);
        connect(split, &AbstractSplit::checkRefreshPlaylist, this, &WindowWorker::retryInhibitedPlaylist);
        split->createPlayers();
        static_cast<Split *>(split)->resetActivityTimer();
        if (split->isAudioSplit()) {
            // The audio split starts faded out and waits for setAudioSplitPlaying(true). It gets
            // no willBePlayingSound connection, so its own sound does not count in m_soundSplits.
            m_audioSplit->fadeOut();
        } else {
            // Inert unless the player has a sync group.
            split->setupSync();
            connect(split, &AbstractSplit::willBePlayingSound, this, &WindowWorker::SplitPlaysSound);
            connect(split, &AbstractSplit::currentPlayerChanged, this, &WindowWorker::currentPlayerChanged);
        }
    }
}

void WindowWorker::startTicks()
{
    emit setInfoDialogVisible(false, false);
    m_tickTimer.start();
    m_startTimer.stop();
}

void WindowWorker::tick()
{
    // The tick timer keeps running during shutdown, so the stop is repeated on each tick.
    // Returning early leaves m_ticked alone, so at most one more heartbeat row is requested.
    if (ShutdownHelper::instance().isExiting()) {
        qCDebug(lcWindowWorker, "Shutting down players.");
        qCDebug(lcWindowWorker, "Stopping all player ...");
        for (AbstractSplit *split : visibleSplits(true))
            split->stopAllPlayers();
        for (AbstractSplit *split : qAsConst(m_outgoing))
            split->stopAllPlayers();
        qCDebug(lcWindowWorker, "stopPlayer() done.");
        return;
    }
    if (m_overlay)
        m_overlay->doLoop();
    for (AbstractSplit *split : visibleSplits(true))
        split->doLoop();
    // Comes after the loops, so a spot that became visible in this tick already counts.
    switchWhenShowing();
    m_ticked = true;
}

void WindowWorker::heartbeatRowCheck()
{
    // Without a completed tick since the last check no row is requested, so a missing row shows
    // that the loop stood still, as it also does during the start delay.
    if (!m_ticked)
        return;
    emit heartbeatDbRecordRequested(m_screenNr);
    m_ticked = false;
}

// Keeps the set of splits with sound, so the window falls silent only with the last one: if A and
// B play and A stops, B remains and nothing is emitted. Repeated starts of one split count once,
// so a single stop ends them.
void WindowWorker::SplitPlaysSound(AbstractSplit *split, bool sound)
{
    if (sound) {
        m_soundSplits.insert(split);
        emit setWindowPlaysSound(true);
        return;
    }
    m_soundSplits.remove(split);
    if (m_soundSplits.isEmpty())
        emit setWindowPlaysSound(false);
}

void WindowWorker::startTriggerPlaylist(const QString &playlistPath)
{
    // The trigger is dropped, not postponed: neither m_inhibited nor the retry timer is set.
    if (inSecureSpotMode()) {
        qCInfo(lcWindowWorker, "Ignoring Trigger due to secure spot mode");
        return;
    }
    m_reader.readPlaylistFile(playlistPath, true);
}

void WindowWorker::retryDefaultPlaylist()
{
    m_reader.clearLastPlaylist();
    m_reader.readDefaultPlaylist(false);
}

void WindowWorker::retryInhibitedPlaylist()
{
    // m_inhibited stays set until a valid playlist is applied, so each checkRefreshPlaylist until
    // then starts another read, and a new refusal loses nothing.
    if (!m_inhibited)
        return;
    if (Logger::level() > 2)
        qCInfo(lcWindowWorker, "Retrying previously inhibited playlist refresh");
    retryDefaultPlaylist();
}

void WindowWorker::windowActivity()
{
    // A split's activity is its slot: user input arrives as a signal.
    for (AbstractSplit *split : visibleSplits(false))
        QMetaObject::invokeMethod(split, "windowActivity");
}

// Asks the splits in turn and reports nothing back, so a caller cannot tell from here whether one
// of them had a spot of that name.
void WindowWorker::playSpot(const QString &name, bool jumpBack)
{
    for (AbstractSplit *split : allSplits())
        split->playGotoSpot(name, jumpBack, false, 0);
}

void WindowWorker::playSIID(int siid, bool jumpBack)
{
    for (AbstractSplit *split : allSplits())
        split->playSpotWithSIID(siid, jumpBack, true);
}

void WindowWorker::sendSpotMessage(const QString &uniqueID, const QString &value)
{
    for (AbstractSplit *split : allSplits())
        split->sendSpotMessage(uniqueID, value);
}
