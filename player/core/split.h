#pragma once

#include "player/core/abstractsplit.h"

#include <QElapsedTimer>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcSplit) // "playback.data.split"

// A visible area of the playlist's screen definition: its blocks come from
// its program schema; its idle time is the time since the last activity in
// the window.
class Split : public AbstractSplit
{
    Q_OBJECT

public:
    Split(const ov::psdata::ProgramSchema &schema, const QRect &rect, int splitNumber, QObject *parent);
    ~Split() override;

    Q_INVOKABLE bool isOverlay() const override { return false; }
    Q_INVOKABLE bool isAudioSplit() const override { return false; }
    qint64 idleTime() const override { return m_activity ? m_activity->elapsed() : 0; }
    void leaveEvent(int eventMask, bool immediate) override;
    void leaveEvent(int eventMask, int finishedAction, bool immediate) override;
    void placePlayer(PlayerController *player) override;

    void resetActivityTimer() { m_activity->start(); }
    void checkTimedEvents() override;

protected slots:
    void windowActivity() override;

protected:
    // For kinds that add the blocks themselves, once their own virtuals are
    // in place.
    enum class AddBlocks { Later };
    Split(const ov::psdata::ProgramSchema &schema, const QRect &rect, int splitNumber, QObject *parent, AddBlocks);


private:
    std::unique_ptr<QElapsedTimer> m_activity;
};
