#pragma once

#include "player/core/split.h"

// Sound without picture: plays only audio, video and web spots, and is faded
// out (then paused) while another split of the window plays sound.
class AudioSplit : public Split
{
    Q_OBJECT

public:
    AudioSplit(const ov::psdata::ProgramSchema &schema, int splitNumber, QObject *parent);

    Q_INVOKABLE bool isAudioSplit() const override { return true; }
    void prepareContentKinds() override;
    void placePlayer(PlayerController *player) override;

    void fadeOut();
    void fadeIn();
    bool isFadedOut() const { return m_fadedOut; }

public slots:
    void animationDone() override;

private:
    bool m_fadedOut = false;
};
