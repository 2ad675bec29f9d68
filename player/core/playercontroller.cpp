/*
 * Takes one spot at a time through loading, ready, hand-over, animation and playing back to idle.
 * Commands such as load(), play() and stop() only emit signals; a QStateMachine decides which
 * state follows, and enterState does the work of that state and calls the hooks subclasses
 * override. Play time is a stored part plus a running timer. A guard timer and checkState, which
 * runs with every state query, catch spots that hang. Delayed steps carry the load serial, so
 * those left over from an earlier spot do nothing, and finishSpot empties the player on the way to
 * idle or error.
 */
#include "player/core/playercontroller.h"

#include "player/core/statsdbwriter.h"

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QState>
#include <QStateMachine>

#include <limits>

Q_LOGGING_CATEGORY(lcPlayerController, "player.controller.player")

using ov::psdata::SpotInstance;

namespace {

// Atomic, so ids stay unique even if players are created on different threads; the first player
// gets 100.
std::atomic<int> g_nextPlayerId{100};
// Read once by each constructor, so a change reaches only players created afterwards.
int g_guardIntervalMs = 5000;

// A transition state that lasts this long is stuck.
constexpr qint64 kStuckMs = 2000;

const char *enterText(PlayerController::State state)
{
    switch (state) {
    case PlayerController::m_idle:
        return "Enter Idle for player #";
    case PlayerController::m_loading:
        return "Enter Loading for player #";
    case PlayerController::m_ready:
        return "Enter Ready for player #";
    case PlayerController::m_handoffIn:
        return "Enter handoffIn for player #";
    case PlayerController::m_animIn:
        return "Enter AnimIn for player #";
    case PlayerController::m_playing:
        return "Enter Playing for player #";
    case PlayerController::m_paused:
        return "Enter Pausing for player #";
    case PlayerController::m_handoffOut:
        return "Enter handoffOut for player #";
    case PlayerController::m_animOut:
        return "Enter AnimOut for player #";
    case PlayerController::m_error:
        return "Enter Error for player #";
    default:
        return "Enter unknown state for player #";
    }
}

// These four states should pass quickly. enterState times them, and checkState steps in when one
// lasts too long.
bool isTransitionState(int state)
{
    return state == PlayerController::m_handoffIn || state == PlayerController::m_animIn
        || state == PlayerController::m_handoffOut || state == PlayerController::m_animOut;
}

} // namespace

PlayerController::PlayerController(int x, int y, int width, int height)
    : m_rect(x, y, width, height), m_playerid(g_nextPlayerId.fetch_add(1))
{
    installEventFilter(this);
    m_guardTimer.setInterval(g_guardIntervalMs);
    m_guardTimer.setSingleShot(false);
    connect(&m_guardTimer, &QTimer::timeout, this, &PlayerController::doPlaytimeGuard);
    // A finished load does not make the player ready by itself: doPreRendering comes first, and
    // its renderDoneSignal leads to ready.
    connect(this, &PlayerController::loadDoneSignal, this, &PlayerController::doPreRendering);

    // Queued connections copy their arguments and deliver them later from the writer's event loop.
    // That keeps database work out of the state change and lets finishSpot clear the spot right
    // after emitting.
    StatsDbWriter *writer = StatsDbWriter::instance();
    connect(this, &PlayerController::writeSimpleStatistic, writer, &StatsDbWriter::writeSimpleStatistic,
            Qt::QueuedConnection);
    connect(this, &PlayerController::writeSpotPlaytime, writer, &StatsDbWriter::writeSpotPlaytime,
            Qt::QueuedConnection);
    connect(this, &PlayerController::writeAnmMessage, writer, &StatsDbWriter::writeAnmMessage,
            Qt::QueuedConnection);

    buildStateMachine();
}

PlayerController::~PlayerController()
{
    qCDebug(lcPlayerController, "~Player()!!!");
}

void PlayerController::setGuardIntervalForTesting(int milliseconds)
{
    g_guardIntervalMs = milliseconds;
}

void PlayerController::buildStateMachine()
{
    m_machine = new QStateMachine(this);
    auto *idle = new QState(m_machine);
    auto *error = new QState(m_machine);
    // Groups the active states, so that a single errorSignal transition covers all of them. Idle
    // and error lie outside the group.
    auto *running = new QState(m_machine);
    auto *loading = new QState(running);
    auto *ready = new QState(running);
    auto *handoffIn = new QState(running);
    auto *animIn = new QState(running);
    auto *playing = new QState(running);
    auto *paused = new QState(running);
    auto *handoffOut = new QState(running);
    auto *animOut = new QState(running);
    running->setInitialState(loading);
    m_machine->setInitialState(idle);
    m_machine->setErrorState(error);

    using Signal = void (PlayerController::*)();
    const auto on = [this](QState *from, Signal signal, QAbstractState *to) { from->addTransition(this, signal, to); };
    on(idle, &PlayerController::loadSignal, loading);
    on(idle, &PlayerController::playSignal, error);
    on(idle, &PlayerController::errorSignal, error);
    on(running, &PlayerController::errorSignal, error);
    on(loading, &PlayerController::playSignal, error);
    on(loading, &PlayerController::stopSignal, idle);
    on(loading, &PlayerController::renderDoneSignal, ready);
    // A waiting player can be given another spot without a stop first.
    on(ready, &PlayerController::loadSignal, loading);
    on(ready, &PlayerController::playDoneSignal, error);
    on(ready, &PlayerController::playSignal, handoffIn);
    on(ready, &PlayerController::stopSignal, idle);
    // From hand-over on, a new load is an error: the player has to get back to idle before it can
    // take another spot.
    for (QState *transit : {handoffIn, animIn, playing, paused, handoffOut, animOut})
        on(transit, &PlayerController::loadSignal, error);
    on(handoffIn, &PlayerController::playDoneSignal, error);
    on(handoffIn, &PlayerController::stopSignal, idle);
    on(handoffIn, &PlayerController::spotPlayingSignal, animIn);
    on(animIn, &PlayerController::playDoneSignal, error);
    on(animIn, &PlayerController::pauseSignal, paused);
    on(animIn, &PlayerController::stopSignal, animOut);
    on(animIn, &PlayerController::animInDoneSignal, playing);
    on(playing, &PlayerController::pauseSignal, paused);
    // Ending takes two steps: the first stop leads to handoffOut, where the next player can take
    // over, and a second stop or handoffSignal leads on to animOut. A stop during animIn or pause
    // skips the hand-over.
    on(playing, &PlayerController::stopSignal, handoffOut);
    on(playing, &PlayerController::playDoneSignal, handoffOut);
    on(paused, &PlayerController::playSignal, playing);
    on(paused, &PlayerController::stopSignal, animOut);
    on(handoffOut, &PlayerController::playSignal, error);
    on(handoffOut, &PlayerController::stopSignal, animOut);
    on(handoffOut, &PlayerController::handoffSignal, animOut);
    on(animOut, &PlayerController::playSignal, error);
    on(animOut, &PlayerController::animOutDoneSignal, idle);
    // A failed player can be loaded again directly, while play has no transition here and is
    // ignored.
    on(error, &PlayerController::loadSignal, loading);
    on(error, &PlayerController::pauseSignal, idle);
    on(error, &PlayerController::stopSignal, idle);

    const QList<QPair<QState *, State>> states = {
        {idle, m_idle},       {error, m_error},   {loading, m_loading},       {ready, m_ready},
        {handoffIn, m_handoffIn}, {animIn, m_animIn}, {playing, m_playing}, {paused, m_paused},
        {handoffOut, m_handoffOut}, {animOut, m_animOut}};
    for (const auto &entry : states) {
        const State number = entry.second;
        connect(entry.first, &QState::entered, this, [this, number] { enterState(number); });
    }
    // Tied to leaving the state, so the animation also ends when a pause, a stop or an error cuts
    // it short.
    connect(animIn, &QState::exited, this, &PlayerController::endAnimation);
    connect(animOut, &QState::exited, this, &PlayerController::endAnimation);

    const QList<QPair<Signal, const char *>> caught = {
        {&PlayerController::loadSignal, "caught load signal"},
        {&PlayerController::playSignal, "caught play signal"},
        {&PlayerController::pauseSignal, "caught pause signal"},
        {&PlayerController::stopSignal, "caught stop signal"},
        {&PlayerController::loadDoneSignal, "caught loadDone signal"},
        {&PlayerController::renderDoneSignal, "caught renderDone signal"},
        {&PlayerController::animInDoneSignal, "caught animInDone signal"},
        {&PlayerController::playDoneSignal, "caught playDone signal"},
        {&PlayerController::animOutDoneSignal, "caught animOutDone signal"},
        {&PlayerController::errorSignal, "caught error signal"}};
    for (const auto &entry : caught) {
        const char *text = entry.second;
        connect(this, entry.first, this, [text] { qCDebug(lcPlayerController, "%s", text); });
    }
    connect(m_machine, &QStateMachine::started, this, [] { qCDebug(lcPlayerController, "machine started"); });
    // The machine enters idle only when the event loop runs. By then the subclass is fully
    // constructed, so its onIdle override is the one called. Signals emitted before that are lost
    // to the machine.
    m_machine->start();
}

QString PlayerController::stateText(int state)
{
    switch (state) {
    case m_error:
        return QStringLiteral("m_error");
    case m_idle:
        return QStringLiteral("m_idle");
    case m_loading:
        return QStringLiteral("m_loading");
    case m_ready:
        return QStringLiteral("m_ready");
    case m_handoffIn:
        return QStringLiteral("m_handoffIn");
    case m_animIn:
        return QStringLiteral("m_animIn");
    case m_playing:
        return QStringLiteral("m_playing");
    case m_paused:
        return QStringLiteral("m_paused");
    case m_handoffOut:
        return QStringLiteral("m_handoffOut");
    case m_animOut:
        return QStringLiteral("m_animOut");
    default:
        return QStringLiteral("m_unknown");
    }
}

void PlayerController::enterState(State state)
{
    // State and timer are set before playerStateChanged goes out, so a listener that queries the
    // player sees the new state.
    m_playerState = state;
    if (isTransitionState(state))
        m_stateTimer.start();
    else
        m_stateTimer.invalidate();
    emit playerStateChanged(this);
    qCDebug(lcPlayerController).nospace() << enterText(state) << m_playerid;

    switch (state) {
    case m_idle:
        hide();
        finishSpot();
        onIdle();
        break;
    case m_loading:
        hide();
        if (m_currentSpot.isNull()) {
            setError(QStringLiteral("tried to load empty spot"));
            break;
        }
        // Makes every pending single-shot step of the previous load stale; each one compares the
        // serial it captured with this one.
        ++m_loadSerial;
        m_loadTimer.start();
        m_contentUrl = m_currentSpot.mediaFilePath();
        m_hasAudio = m_currentSpot.playsAudio();
        // Widened before multiplying: 3000000 s make 3000000000 ms, more than a 32-bit int holds.
        m_duration = qint64(m_currentSpot.duration()) * 1000;
        m_loadTimedOutFlag = false;
        // Called last, so a subclass can replace the duration just set, as the image and PDF
        // players do.
        onLoading();
        break;
    case m_ready:
        onReady();
        break;
    case m_handoffIn: {
        if (m_currentSpot.isNull()) {
            setError(QStringLiteral("Spot not loaded"));
            break;
        }
        // In a standard transition the content starts hidden, early enough to be running when it
        // is due: with halves of 1000 and 600 ms and a playing delay of 300 ms, it starts after
        // 1000 - 300 = 700 ms. A result of 0 or less starts it at once.
        const int delay = isStandardTransition() ? longerHalf() - spotPlayingDelay() : 0;
        if (delay > 0) {
            const quint64 serial = m_loadSerial;
            QTimer::singleShot(delay, this, [this, serial] {
                if (serial == m_loadSerial)
                    startContent(false);
            });
        } else {
            startContent(false);
        }
        onHandoffIn();
        break;
    }
    case m_animIn: {
        const quint64 serial = m_loadSerial;
        const int inDuration = m_transition.inTransition().duration();
        if (isStandardTransition()) {
            // A standard transition reveals the content only after the incoming half has passed.
            QTimer::singleShot(qMax(0, inDuration), this, [this, serial] {
                if (serial != m_loadSerial)
                    return;
                startContent(true);
                onAnimInDone();
            });
        } else if (m_transition.effect() == ov::psdata::Transition::None) {
            startContent(true);
            onAnimInDone();
        } else {
            // With an animated effect the content is visible from the start of the animation, and
            // this timer alone marks its end.
            QTimer::singleShot(qMax(0, inDuration), this, [this, serial] {
                if (serial == m_loadSerial)
                    onAnimInDone();
            });
            emit causeAnimation(m_transition.inTransition());
            startContent(true);
        }
        break;
    }
    case m_playing:
        onPlaying();
        break;
    case m_paused:
        // The running part has to be added before the timer is invalidated, or the time since the
        // last start would be lost.
        if (m_playTimer.isValid())
            m_storedPlaytime += m_playTimer.elapsed();
        m_playTimer.invalidate();
        onPaused();
        break;
    case m_handoffOut:
        onHandoffOut();
        break;
    case m_animOut:
        if (!isStandardTransition() && m_transition.effect() != ov::psdata::Transition::None) {
            // The content must be visible for its outgoing animation to be seen; hiding follows
            // when idle is entered.
            show();
            emit causeAnimation(m_transition.outTransition());
            const quint64 serial = m_loadSerial;
            QTimer::singleShot(qMax(0, m_transition.outTransition().duration()), this, [this, serial] {
                if (serial == m_loadSerial)
                    onAnimOutDone();
            });
        } else {
            hide();
            onAnimOutDone();
        }
        break;
    case m_error:
        finishSpot();
        onError();
        break;
    default:
        break;
    }
}

int PlayerController::longerHalf() const
{
    return qMax(m_transition.inTransition().duration(), m_transition.outTransition().duration());
}

void PlayerController::hide()
{
    // Visibility signals go out only on a real change, so repeated calls are harmless.
    if (!m_visible)
        return;
    m_visible = false;
    emit visibleChanged(false);
}

void PlayerController::show()
{
    if (m_visible)
        return;
    m_visible = true;
    emit visibleChanged(true);
}

void PlayerController::startGuard()
{
    m_guardTimer.start();
    // -1 means no reading yet, so the first tick only records the play time and cannot fail the
    // spot.
    m_lastGuardPlaytime = -1;
}

void PlayerController::stopGuard()
{
    m_guardTimer.stop();
    m_lastGuardPlaytime = -1;
}

// Runs on every state query and can change things: it starts or stops the play timer, hides an
// idle player and ends a stalled transition. Asking for the state is therefore not a pure read.
void PlayerController::checkState(int state)
{
    switch (state) {
    case m_idle:
        hide();
        break;
    case m_playing:
        // After a pause nothing else restarts the timer, since startContent does not run again;
        // the first query in the playing state does it.
        if (!m_playTimer.isValid())
            m_playTimer.start();
        break;
    case m_paused:
        m_playTimer.invalidate();
        break;
    case m_handoffIn:
    case m_animIn:
    case m_handoffOut:
    case m_animOut:
        // A spot that holds the hand-over until it can be seen waits for
        // its own time-out instead.
        if (m_stateTimer.isValid() && m_stateTimer.elapsed() >= kStuckMs
            && !(state == m_handoffIn && holdsHandOver())) {
            // Cleared first, so that state queries made while the error or stop is handled do not
            // report the same stall again.
            m_stateTimer.invalidate();
            if (m_stuckIsError)
                setError(QStringLiteral("Player was stuck in transition state ") + stateText(state));
            else
                stop();
        }
        break;
    default:
        break;
    }
    onStateCheck(state);
}

player_state_t PlayerController::getPlayerState()
{
    checkState(m_playerState);
    // Read after the check, which may itself have moved the player to another state.
    return m_playerState;
}

QString PlayerController::getPlayerStateStr()
{
    return stateText(getPlayerState());
}

bool PlayerController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress)
        qCDebug(lcPlayerController) << "Player:KeyEvent:" << event;
    // The filter only logs; the base implementation returns false, so the event goes on to its
    // receiver.
    return QObject::eventFilter(watched, event);
}

PlayerController::PlayerType PlayerController::getPlayerType() const
{
    return UnknownPlayerType;
}

int PlayerController::getDuration() const
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), m_duration, std::numeric_limits<int>::max()));
}

int PlayerController::getPresumableDuration() const
{
    // Always the spot's own seconds, even when a subclass or setDuration has changed the actual
    // duration since.
    return m_currentSpot.duration() * 1000;
}

void PlayerController::restartPlayTime()
{
    m_storedPlaytime = 0;
    m_playTimer.start();
}

qint64 PlayerController::playtime() const
{
    // With 4000 ms stored and the timer at 2500 ms the result is 6500 ms; while paused only the
    // stored part counts.
    return m_storedPlaytime + (m_playTimer.isValid() ? m_playTimer.elapsed() : 0);
}

int PlayerController::getPlaytime() const
{
    return int(qMin<qint64>(playtime(), std::numeric_limits<int>::max()));
}

bool PlayerController::isPlayingContent()
{
    const int state = getPlayerState();
    // Both hand-over states and pause are left out, although the content may already be running in
    // them.
    return state == m_playing || state == m_animIn || state == m_animOut;
}

void PlayerController::setVisible(bool visible)
{
    if (visible)
        show();
    else
        hide();
}

void PlayerController::setDuration(long duration)
{
    m_duration = duration;
}

void PlayerController::finishPlayback() {}

int PlayerController::maxLoadingTime(const SpotInstance &)
{
    qCDebug(lcPlayerController).noquote() << "MaxLoadingTime:" << getClassName() << m_maxLoadingTimeMs;
    qCDebug(lcPlayerController).noquote() << "Spot: " << m_contentUrl;
    return m_maxLoadingTimeMs;
}

bool PlayerController::acceptsSpot(const SpotInstance &)
{
    return false;
}

int PlayerController::spotPlayingDelay()
{
    return 0;
}

int PlayerController::preRenderingTime()
{
    return 0;
}

void PlayerController::handleSpotMessage(const QString &, const QString &) {}

QString PlayerController::unplayableReason(const SpotInstance &) const
{
    return QString();
}

bool PlayerController::acceptsSpotMessage(const QString &, const QString &)
{
    return false;
}

// The subclass is asked first. Only a message it declines can act as the general pause and resume
// toggle, whose id is compared without regard to case but whose value must match exactly.
void PlayerController::receiveSpotMessage(const QString &uniqueID, const QString &value)
{
    if (acceptsSpotMessage(uniqueID, value)) {
        handleSpotMessage(uniqueID, value);
        return;
    }
    if (uniqueID.compare(QLatin1String("OrvantaControlCommand"), Qt::CaseInsensitive) != 0
        || value != QLatin1String("pauseresume"))
        return;
    qCDebug(lcPlayerController).noquote() << "State:" << getPlayerStateStr();
    if (isPlayingContent()) {
        qCDebug(lcPlayerController).nospace() << "called pause for player #" << m_playerid;
        emit pauseSignal();
        // While paused the play time stands still, which the guard would take for a hang.
        stopGuard();
    } else if (getPlayerState() == m_paused) {
        play();
    }
}

void PlayerController::loadFinished(bool) {}

void PlayerController::load(const SpotInstance &si, const ov::psdata::Block &currentblock)
{
    qCDebug(lcPlayerController).noquote().nospace()
        << "called loading " << si.spotName() << " into player #" << m_playerid << " when being in state "
        << getPlayerStateStr();
    // Transition, colour and spot are stored before loadSignal, because entering the loading state
    // reads the spot and the later states use the transition. A block without a valid colour
    // leaves the previous one in place.
    m_transition = currentblock.transition();
    if (currentblock.backColor().isValid())
        m_backgroundColor = currentblock.backColor();
    m_currentSpot = si;
    emit loadSignal();
    emit contentUrlChanged();
}

void PlayerController::stop()
{
    qCDebug(lcPlayerController).nospace() << "called stop for player #" << m_playerid;
    emit stopSignal();
}

void PlayerController::pause()
{
    qCDebug(lcPlayerController).nospace() << "called pause for player #" << m_playerid;
    emit pauseSignal();
    stopGuard();
}

void PlayerController::play()
{
    qCDebug(lcPlayerController).nospace() << "called play for player #" << m_playerid;
    // Covers idle and error too, so play() has an effect only on a loaded spot with time left.
    if (isSpotOver()) {
        qCDebug(lcPlayerController).nospace() << "ignoring play command for finished player #" << m_playerid;
        return;
    }
    const int state = getPlayerState();
    // The guard starts before the signal: the spot can fail or end inside
    // it (a hand-over that stalls past the stuck limit fails at once), and
    // that end stops the guard. Started after it, the guard ran on in the
    // failed player and failed the next spot loaded there as hanging while
    // it waited, ready, for its turn.
    startGuard();
    emit playSignal();
    // On resume startContent is not run again, so the item is told here to carry on. The state was
    // read before the signal, which may have changed it.
    if (state == m_paused)
        emit startPlayingContentSignal();
}

void PlayerController::handoff()
{
    qCDebug(lcPlayerController).nospace() << "called handoff for player #" << m_playerid;
    emit handoffSignal();
}

void PlayerController::setError(const QString &msg)
{
    qCCritical(lcPlayerController, "Error in player #%d: %s", m_playerid, qUtf8Printable(msg));
    // Reported before errorSignal, because entering the error state clears the current spot.
    if (!m_currentSpot.isNull())
        emit anmForSpotOccured(true, m_currentSpot);
    qCDebug(lcPlayerController).nospace() << "called error for player #" << m_playerid;
    qCDebug(lcPlayerController).noquote() << QStringLiteral("got Error: ") + msg;
    emit errorSignal();
}

void PlayerController::setPlaytime(long position)
{
    // Restarting the timer drops its elapsed part, so the new position is exactly the stored
    // value; negative positions become 0.
    if (getPlayerState() == m_playing)
        m_playTimer.start();
    else
        m_playTimer.invalidate();
    m_storedPlaytime = qMax<qint64>(0, position);
}

void PlayerController::forceSeeThrough(bool doForceSeeThrough)
{
    emit assureSeeThrough(doForceSeeThrough);
}

void PlayerController::setOverlayPosRect(const QRect &rect)
{
    qCDebug(lcPlayerController) << "setOverlayPosRect" << rect;
    // Stored before the signals, so listeners that read the geometry back get the new values.
    m_rect = rect;
    emit xChanged(rect.x());
    emit yChanged(rect.y());
    emit widthChanged(rect.width());
    emit heightChanged(rect.height());
}

void PlayerController::setScreenNr(uint screenNr)
{
    if (screenNr == m_screenNr)
        return;
    m_screenNr = screenNr;
    emit screenNrChanged(screenNr);
}

void PlayerController::seek(double seconds, bool absolute, bool reset)
{
    // A jump backwards looks like missing progress to the guard; dropping its last reading avoids
    // a false alarm.
    if (reset)
        m_lastGuardPlaytime = -1;
    const qint64 ms = qint64(seconds * 1000);
    qint64 target = 0;
    // A negative absolute position counts from the end: -5 s in a spot of 60000 ms leads to 55000
    // ms.
    if (absolute)
        target = seconds < 0 ? ms + m_duration : ms;
    else
        target = ms + playtime();
    setPlaytime(long(target));
    if (playtime() >= m_duration)
        emit requestStop();
    emit doSeek(double(playtime()));
}

qint64 PlayerController::remainingTime()
{
    // Outside the playing state the full duration is returned, however much has been played, also
    // during a pause.
    return getPlayerState() == m_playing ? m_duration - playtime() : m_duration;
}

qint64 PlayerController::remainingTimeBeforeOut()
{
    return remainingTime() - m_transition.outTransition().duration();
}

void PlayerController::loadTimedOut()
{
    m_loadTimedOutFlag = true;
    setError(QStringLiteral("Timeout loading spot"));
}

bool PlayerController::isInHandoff()
{
    return getPlayerState() == m_handoffIn || getPlayerState() == m_handoffOut;
}

bool PlayerController::isIdleOrError()
{
    return getPlayerState() == m_idle || getPlayerState() == m_error;
}

bool PlayerController::isSpotOver()
{
    const int state = getPlayerState();
    if (state == m_idle || state == m_error || state == m_handoffOut || m_currentSpot.isNull())
        return true;
    // Without transition times and with the grace flag set, the spot may overrun: a spot of 10000
    // ms is over only at 13000 ms.
    if (m_overrunGrace && m_transition.inTransition().duration() <= 0 && m_transition.outTransition().duration() <= 0)
        return remainingTimeBeforeOut() <= -3000;
    // The end comes early by the outgoing half: 10000 ms with 1000 ms out is over at 9000 ms.
    return remainingTimeBeforeOut() <= 0;
}

// Usually runs twice per spot: hidden during the hand-over to get the content going, then again in
// animIn to show it. The second call restarts the play timer, so the hidden lead-in does not count
// as play time, and stops at the m_contentStarted test below.
void PlayerController::startContent(bool showContent)
{
    if (getPlayerState() == m_loading)
        return;
    if (m_contentStarted && m_visible)
        return;
    m_showStart = QDateTime::currentDateTime();
    m_playTimer.start();
    if (m_currentSpot.isNull()) {
        stop();
        return;
    }
    emit backgroundChanged();
    emit hasAudioChanged();
    // A player without an area is never shown; it only asks for rendering, like a hidden start.
    if (showContent && m_rect.width() > 0 && m_rect.height() > 0) {
        show();
        qCDebug(lcPlayerController).noquote().nospace()
            << "Showing " << getClassName() << " (" << m_playerid << ") "
            << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    } else {
        emit assureRendering(true);
    }
    if (m_contentStarted)
        return;
    if (getPlayerState() != m_paused)
        emit startPlayingContentSignal();
    onContentStarted();
    m_contentStarted = true;
    qCInfo(lcPlayerController, "Playing content item '%s' in %s (%i) until %s.", qUtf8Printable(m_contentUrl),
           metaObject()->className(), m_playerid,
           qUtf8Printable(QDateTime::currentDateTime().addMSecs(m_duration - m_storedPlaytime).toString()));
    if (getPlayerState() != m_paused)
        startGuard();
}

void PlayerController::finishSpot()
{
    if (!m_currentSpot.isNull()) {
        // Must come before the clearing below, since the statistics read the spot and its play
        // time.
        writeStatistics();
        // A spot that ended in an error must not be reported as solved; setError has already
        // announced the failure.
        if (getPlayerState() != m_error) {
            reportSpotNotification(false, m_currentSpot);
            emit anmForSpotOccured(false, m_currentSpot);
        }
    }
    m_playTimer.invalidate();
    m_storedPlaytime = 0;
    hide();
    m_duration = 0;
    m_contentUrl.clear();
    m_currentSpot = SpotInstance();
    m_contentStarted = false;
    m_stuckIsError = true;
    // The spot ended during pre-rendering. Its timer will find another spot or serial and do
    // nothing, so the rendering request is withdrawn here.
    if (m_preRendering) {
        m_preRendering = false;
        emit assureRendering(false);
    }
    emit contentUrlChanged();
    stopGuard();
}

void PlayerController::writeStatistics()
{
    if (m_currentSpot.isNull())
        return;
    qCDebug(lcPlayerController, "Writing statistics for player %s (%i) ...", metaObject()->className(), m_playerid);
    const QString line = m_currentSpot.spotFilename();
    const qint64 played = playtime();
    // Spots that ran for less than 3 s leave no statistics: 2999 ms is skipped, 3000 ms is
    // written.
    if (played > 2999) {
        qCInfo(lcPlayerController, "Spot '%s' played for %.2f secs!", qUtf8Printable(m_currentSpot.spotName()),
               double(played) / 1000.0);
        emit writeSimpleStatistic(line);
        emit writeSpotPlaytime(int(m_screenNr), m_currentSpot.spotId(), m_showStart, line, true);
    }
}

void PlayerController::reportSpotNotification(bool error, const SpotInstance &spot)
{
    qCDebug(lcPlayerController).noquote()
        << (error ? "Report anm-error for:" : "Report anm-solution for:") << spot.spotFilename();
    emit writeAnmMessage(spotNotification(error, spot));
}

// An error and its solution carry the same spot id and file name and differ only in the handled
// flag, so the two can be matched.
AnmMessage PlayerController::spotNotification(bool error, const SpotInstance &spot)
{
    AnmMessage message(0, 0, 0);
    message.setEventParameter(QString::number(spot.spotId()));
    message.setEventValues(QStringLiteral("FileName=%1").arg(spot.spotFilename()));
    message.setTableId(spot.spotId());
    message.setHandled(!error);
    return message;
}

void PlayerController::doPlaytimeGuard()
{
    const qint64 played = playtime();
    // The play time must grow by more than half an interval per tick. At 5000 ms, going from 10000
    // to 12600 passes, while 12400 fails the spot.
    if (m_lastGuardPlaytime < 0 || played - m_lastGuardPlaytime > m_guardTimer.interval() / 2)
        m_lastGuardPlaytime = played;
    else
        setError(QStringLiteral("Spot seems to hang or is played very slowly"));
}

void PlayerController::doPreRendering()
{
    const int time = preRenderingTime();
    qCDebug(lcPlayerController, "Loading done. Starting pre-rendering for %ldms", long(time));
    if (time < 1) {
        emit renderDoneSignal();
        return;
    }
    m_preRendering = true;
    emit assureRendering(true);
    const SpotInstance spot = m_currentSpot;
    const quint64 serial = m_loadSerial;
    QTimer::singleShot(time, this, [this, spot, serial] {
        // The serial is checked as well as the spot, because the same spot may have been loaded
        // again in the meantime.
        if (!m_currentSpot.isSameInstance(spot) || serial != m_loadSerial) {
            qCDebug(lcPlayerController, "Ignoring sending renderDoneSignal for old spot");
            return;
        }
        const int state = getPlayerState();
        // Rendering is withdrawn only while the spot still waits; one that has begun to play needs
        // it.
        if (state == m_ready || state == m_loading)
            emit assureRendering(false);
        m_preRendering = false;
        emit renderDoneSignal();
    });
}

void PlayerController::onIdle() {}
void PlayerController::onLoading() {}
void PlayerController::onReady() {}

void PlayerController::onHandoffIn()
{
    const int delay = spotPlayingDelay();
    const int overlap = (!m_currentSpot.isNull() && isStandardTransition()) ? longerHalf() : 0;
    if (delay == 0) {
        emit spotPlayingSignal();
        return;
    }
    // The overlap already waited for in enterState is taken off: a delay of 1500 ms with a longer
    // half of 1000 ms waits 500 ms. When nothing would remain, as with 800 ms, the whole delay is
    // used.
    const int wait = delay - overlap > 0 ? delay - overlap : delay;
    const quint64 serial = m_loadSerial;
    QTimer::singleShot(wait, this, [this, serial] {
        if (serial == m_loadSerial)
            emit spotPlayingSignal();
    });
}

void PlayerController::onAnimInDone()
{
    // Kept as an overridable step, so a subclass can hold back the move to playing; until the
    // signal comes, animIn lasts and the stuck limit applies.
    emit animInDoneSignal();
}

void PlayerController::onPlaying() {}
void PlayerController::onPaused() {}
void PlayerController::onHandoffOut() {}

void PlayerController::onAnimOutDone()
{
    // The same kind of step for the way out: the signal takes the player to idle, where the spot
    // is finished and cleared.
    emit animOutDoneSignal();
}

void PlayerController::onError() {}
void PlayerController::onContentStarted() {}
void PlayerController::onStateCheck(int) {}
