#pragma once

#include "player/core/playercontroller.h"

Q_DECLARE_LOGGING_CATEGORY(lcTriggerPlayer) // "player.controller.trigger"

// Plays a trigger spot: shows nothing, and when its content starts asks for
// the playlist the spot names (triggerPlaylist). The name is a file name in
// the playlist folder; a name with a path separator is refused like a
// missing playlist.
class TriggerPlayerController : public PlayerController
{
    Q_OBJECT

public:
    TriggerPlayerController();

    Q_INVOKABLE PlayerController::PlayerType getPlayerType() const override { return TriggerPlayer; }
    bool acceptsSpot(const ov::psdata::SpotInstance &spot) override;
    QString playlistPath() const { return m_playlistPath; }

protected:
    void onLoading() override;
    void onContentStarted() override;

private:
    QString m_playlistPath;
};
