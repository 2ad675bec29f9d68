#pragma once

#include "player/core/abstractsplit.h"

#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcOverlay) // "playback.data.overlay"

// Plays the AsOverlay event blocks of the window's splits in the overlay
// rectangle of their trigger, above the other splits. One per window; it
// outlives playlists. Visible while one of its players is busy; when its
// event ends it releases the splits it paused.
class Overlay : public AbstractSplit
{
    Q_OBJECT

public:
    Overlay(int screenNumber, QObject *parent);

    Q_INVOKABLE bool isOverlay() const override { return true; }
    Q_INVOKABLE bool isAudioSplit() const override { return false; }
    qint64 idleTime() const override;
    ov::psdata::ProgramSchema programSchema() const override;
    void prepareContentKinds() override;
    void placePlayer(PlayerController *player) override;
    void leaveEvent(int eventMask, bool immediate) override;
    void leaveEvent(int eventMask, int finishedAction, bool immediate) override;
    void clearUnderlyingSplits(bool notify) override;
    bool isEnding() const override { return m_ending; }

    void addUnderlyingSplit(AbstractSplit *split) override;
    AbstractSplit *firstUnderlyingSplit() const override;
    void applyBackgroundAction();

protected:
    void beforePlayers() override { applyBackgroundAction(); }

private slots:
    void listenToPlayerStateChanges();
    void reactToPlayerStateChange(PlayerController *controller);

private:
    bool m_ending = false;
    bool m_backgroundActionApplied = false;
    QSet<AbstractSplit *> m_underlying;
};
