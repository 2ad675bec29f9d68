#pragma once

#include "player/core/playercontroller.h"

Q_DECLARE_LOGGING_CATEGORY(lcAvPlayer) // "player.controller.av"

// Plays video files, audio spots and network streams through the media item
// of the multimedia backend. The medium knows its length and ends by itself:
// the item reports length, position and the end; without block transitions
// the spot may run up to 3000 ms past its duration so that the medium can
// end first. A stream's address is the spot's spotTypeData1.
class AVPlayerController : public PlayerController
{
    Q_OBJECT

public:
    explicit AVPlayerController(int x = 0, int y = 0, int width = 0, int height = 0);
    ~AVPlayerController() override;

    Q_INVOKABLE PlayerController::PlayerType getPlayerType() const override { return AVPlayer; }
    Q_INVOKABLE bool hasVideo() const;
    Q_INVOKABLE bool hasStreamLoaded() const;
    Q_INVOKABLE bool isSpotPreloadable() const;
    Q_INVOKABLE void qmlPlaybackStarted();

    bool acceptsSpot(const ov::psdata::SpotInstance &spot) override;
    int maxLoadingTime(const ov::psdata::SpotInstance &spot) override;
    int spotPlayingDelay() override { return 0; }
    void finishPlayback() override;

public slots:
    // The medium ended by itself.
    void stopPlayback();
    void loadFinished(bool status) override;

protected:
    void onIdle() override {}
    void onLoading() override;
};
