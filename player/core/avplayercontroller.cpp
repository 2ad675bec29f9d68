/*
 * Steers a media item through loading, playing and ending. onLoading publishes the content
 * address, the item answers through loadFinished, and the outcome goes on as loadDoneSignal or an
 * error. The end of a medium arrives at stopPlayback and is passed on as playDoneSignal. Which
 * steps apply depends on the current spot: streams bring their own address and a longer loading
 * limit.
 */
#include "player/core/avplayercontroller.h"

Q_LOGGING_CATEGORY(lcAvPlayer, "player.controller.av")

using ov::psdata::SpotInstance;

namespace {
constexpr int kStreamLoadingTimeMs = 20000;
}

AVPlayerController::AVPlayerController(int x, int y, int width, int height)
    : PlayerController(x, y, width, height)
{
    qCDebug(lcAvPlayer, "AVPlayer %i created.", getPlayerId());
    setOverrunGrace(true);
}

AVPlayerController::~AVPlayerController()
{
    qCDebug(lcAvPlayer, "AVPlayer %i destroyed.", getPlayerId());
}

// An audio spot is accepted by this player but reports no video; a stream counts as video whatever
// it carries.
bool AVPlayerController::hasVideo() const
{
    const SpotInstance spot = getCurrentSpot();
    return spot.contentKind() == SpotInstance::VideoContent || spot.spotType() == SpotInstance::Stream;
}

bool AVPlayerController::hasStreamLoaded() const
{
    return getCurrentSpot().spotType() == SpotInstance::Stream;
}

bool AVPlayerController::isSpotPreloadable() const
{
    return getCurrentSpot().isPreloadable();
}

void AVPlayerController::qmlPlaybackStarted()
{
    restartPlayTime();
}

bool AVPlayerController::acceptsSpot(const SpotInstance &spot)
{
    return spot.contentKind() == SpotInstance::VideoContent || spot.spotType() == SpotInstance::Audio
           || spot.spotType() == SpotInstance::Stream;
}

int AVPlayerController::maxLoadingTime(const SpotInstance &spot)
{
    if (spot.spotType() == SpotInstance::Stream) {
        qCDebug(lcAvPlayer, "Setting max loading time to 20 sec for stream '%s' ...", qUtf8Printable(spot.spotName()));
        return kStreamLoadingTimeMs;
    }
    return maxLoadingTimeMs();
}

// Outside the playing state there is no playback to report as done, so the controller is stopped
// instead.
void AVPlayerController::finishPlayback()
{
    if (getPlayerState() == m_playing)
        emit playDoneSignal();
    else
        stop();
}

void AVPlayerController::stopPlayback()
{
    emit playDoneSignal();
}

void AVPlayerController::onLoading()
{
    const SpotInstance spot = getCurrentSpot();
    if (spot.spotType() == SpotInstance::Stream) {
        // Without an address the spot ends in an error here, before contentUrlChanged could make
        // the item load anything.
        if (spot.spotTypeData1().isEmpty()) {
            setError(QStringLiteral("No Stream url specified"));
            return;
        }
        setContentUrl(spot.spotTypeData1());
    }
    qCDebug(lcAvPlayer, "Loading '%s' (%i) ...", qUtf8Printable(getContentUrl()), getPlayerId());
    emit contentUrlChanged();
    // The item loads a medium that may not be loaded ahead only when it plays.
    if (!spot.isPreloadable())
        emit loadDoneSignal();
}

// Success counts only while loading and within the time limit; a late one is dropped. A failure
// counts in any state, because the medium can also break during playback, and the state only
// chooses the wording. For a spot that is not preloadable, onLoading has already emitted
// loadDoneSignal, so a success that comes after the state has moved on is ignored.
void AVPlayerController::loadFinished(bool status)
{
    const player_state_t state = getPlayerState();
    if (status && state != m_loading)
        return;
    qCDebug(lcAvPlayer, "Load finished called");
    if (status) {
        if (isLoadTimedOut())
            return;
        emit loadDoneSignal();
        qCDebug(lcAvPlayer, "Video loaded in %i ms, max. duration %.1f seconds (%i).", int(loadElapsed()),
                double(duration()) / 1000.0, getPlayerId());
        return;
    }
    if (state == m_loading)
        setError(QStringLiteral("Loading video '") + getContentUrl() + QStringLiteral("' failed in player ")
                 + QString::number(getPlayerId()));
    else
        setError(QStringLiteral("Video playback of '") + getContentUrl() + QStringLiteral("' failed in player ")
                 + QString::number(getPlayerId()));
}
