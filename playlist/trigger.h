#pragma once

#include "playlist/playlistdata.h"

#include <QDateTime>
#include <QDomElement>
#include <QList>
#include <QRect>
#include <QString>
#include <QTime>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcTrigger) // "playback.data.trigger"

// When a block plays: in the normal loop of its split (None) or on an event
// (an idle time, fixed times of day, a start or start-stop signal), what
// happens to the interrupted content, and where an overlay block shows.
// Read from a block's "Trigger" element; the player's splits interpret it.
// A value; any thread.
class Trigger : public PlaylistData
{
public:
    // The "type" attribute; the values are distinct bits.
    enum class TriggerType : int { None = 1, IdleEvent = 2, TimeEvent = 4, StartEvent = 8, StartStopEvent = 16 };
    // Positions in the value lists of the index attributes.
    enum class FinishedAction : int { Continue, PlayNextSpot, RestartLastSpot, RestartPlaylist };
    enum class CurrentPlaylistHandling : int { Immediate, AfterCurrentSpot };
    enum class PlaybackPosition : int { Standard, AsOverlay };
    enum class OverlayBackgroundPlaylistAction : int { Continue, Restart, Pause };
    enum class OverlayBackgroundPlaylistTarget : int { Playlist, Screen };

    // A start time is due for this long after it.
    static constexpr int kTimeEventWindowMs = 30000;

    static Trigger fromXml(const QDomElement &element);

    // For a trigger of type None these return 0 whatever was read; otherwise
    // the index read, -1 after an unknown text.
    qint32 getFinishedAction() const;
    qint32 getCurrentPlaylistHandling() const;
    qint32 getPlaybackPosition() const;
    qint32 getOverlayBackgroundPlaylistAction() const;
    qint32 getOverlayBackgroundPlaylistTarget() const;
    qint32 getOverlayNextSpotDelay() const;
    // Null for a trigger of type None.
    QRect getOverlayRect() const;
    // An overlay over the whole screen rather than over its own split.
    bool isScreenOverlay() const;

    // The start time due at now: the most recent start time at most 30 s
    // before now, looking back across midnight; invalid when none is due or
    // the trigger is no time event.
    QTime getTimeEventTime(const QTime &now) const;
    // The same start as a moment: with the day before now's when the window
    // reached back across midnight, so that "fired at" records name the
    // start that fired and not one that is still to come today.
    QDateTime getTimeEventTime(const QDateTime &now) const;

    TriggerType type() const { return TriggerType(m_type); }
    qint32 idleSeconds() const { return m_idleSeconds; }
    const QString &startValue() const { return m_startValue; }
    const QList<QTime> &startTimes() const { return m_startTimes; }

    void sortTimes();

private:
    bool isNone() const { return m_type == int(TriggerType::None); }
    void readParameters(const QDomElement &element, bool &error);

    qint32 m_type = int(TriggerType::None);
    qint32 m_finishedAction = -1;
    qint32 m_currentPlaylistHandling = -1;
    qint32 m_playbackPosition = -1;
    qint32 m_overlayBackgroundPlaylistAction = -1;
    QRect m_overlayRect;
    qint32 m_overlayBackgroundPlaylistTarget = -1;
    qint32 m_overlayNextSpotDelay = -1;
    qint32 m_idleSeconds = -1;
    QString m_startValue;
    QList<QTime> m_startTimes;
};

} // namespace ov::psdata
