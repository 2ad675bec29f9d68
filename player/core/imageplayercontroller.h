#pragma once

#include "player/core/playercontroller.h"

Q_DECLARE_LOGGING_CATEGORY(lcImagePlayer) // "player.controller.image"

// Shows one image file (content kind image) for the spot's duration, or for
// TIMEOUT_IMAGE seconds when the spot has none.
class ImagePlayerController : public PlayerController
{
    Q_OBJECT

public:
    explicit ImagePlayerController(int x = 0, int y = 0, int width = 0, int height = 0);
    ~ImagePlayerController() override;

    Q_INVOKABLE PlayerController::PlayerType getPlayerType() const override { return ImagePlayer; }
    bool acceptsSpot(const ov::psdata::SpotInstance &spot) override;
    void finishPlayback() override;

public slots:
    void loadFinished(bool status) override;

protected:
    void onLoading() override;
};
