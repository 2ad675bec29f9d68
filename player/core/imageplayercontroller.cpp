/*
 * Plays a still picture through the state machine of the base class. Entering the loading state
 * runs onLoading, which makes sure there is a duration and announces the URL; the answer comes
 * back through loadFinished, which either passes the load on as done or fails the player.
 */
#include "player/core/imageplayercontroller.h"

#include "player/core/playersettings.h"
#include "runtime/logger.h"

Q_LOGGING_CATEGORY(lcImagePlayer, "player.controller.image")

namespace {
constexpr int kDefaultImageTimeoutSeconds = 10;
}

ImagePlayerController::ImagePlayerController(int x, int y, int width, int height)
    : PlayerController(x, y, width, height)
{
    qCDebug(lcImagePlayer, "ImagePlayer %i created.", getPlayerId());
}

ImagePlayerController::~ImagePlayerController()
{
    qCDebug(lcImagePlayer, "ImagePlayer %i destroyed.", getPlayerId());
}

bool ImagePlayerController::acceptsSpot(const ov::psdata::SpotInstance &spot)
{
    return spot.contentKind() == ov::psdata::SpotInstance::ImageContent;
}

void ImagePlayerController::finishPlayback()
{
    stop();
}

void ImagePlayerController::onLoading()
{
    qCDebug(lcImagePlayer, "Loading '%s' in %s (%i) ...", qUtf8Printable(getContentUrl()), metaObject()->className(),
            getPlayerId());
    // The base class has just set the duration from the spot's seconds, so 0 means the spot brings
    // none. The setting is in seconds: 10 becomes 10000 ms.
    if (duration() == 0) {
        setDurationMs(qint64(playerSettingInt(QStringLiteral("TIMEOUT_IMAGE"), kDefaultImageTimeoutSeconds)) * 1000);
        if (Logger::level() > 2)
            qCInfo(lcImagePlayer, "No duration set for image, using maximum timeout (%.2f)!",
                   double(duration()) / 1000.0);
    }
    emit contentUrlChanged();
}

void ImagePlayerController::loadFinished(bool status)
{
    // An answer that arrives after the spot was stopped or has failed must not touch the state
    // machine.
    if (getPlayerState() != m_loading)
        return;
    if (status && !isLoadTimedOut()) {
        emit loadDoneSignal();
        qCDebug(lcImagePlayer, "Image loaded in %i ms, max. duration %.1f seconds.", int(loadElapsed()),
                double(duration()) / 1000.0);
    } else {
        setError(QStringLiteral("Loading image failed: ") + getContentUrl());
    }
}
