#pragma once

#include "core/asyncplaylistreader.h"
#include "playlist/playlist.h"
#include "shell/windowworkeraccess.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class AbstractSplit;
class AudioSplit;
class Overlay;
class PlayerController;
class Split;

Q_DECLARE_LOGGING_CATEGORY(lcWindowWorker)

// The playback of one window: reads the screen's playlist (AsyncPlaylistReader),
// applies it by building the splits of its screen definition (unless the
// refresh policy refuses), ticks them every 100 ms once the start delay has
// passed, and beats for the window controller's watchdog heartbeat.
//
// Owned by its PlayerWindow; GUI thread only. The splits of a replaced
// playlist stay on screen, untouched and unticked, until the new splits show
// their first spots (or a few seconds have passed); then they are stopped,
// their rectangles removed (removeSplitRect) and deleted later through the
// event loop. So a new playlist never blanks the screen in between.
class WindowWorker : public QObject, public WindowWorkerAccess
{
    Q_OBJECT
    Q_INTERFACES(WindowWorkerAccess)
    Q_PROPERTY(bool playlistOk READ playlistOk WRITE setPlaylistOk NOTIFY playlistOkChanged)

public:
    explicit WindowWorker(QObject *parent = nullptr, int width = 0, int height = 0, int screenNr = 1,
                          Overlay *overlay = nullptr);
    ~WindowWorker() override;

    bool playlistOk() const { return m_playlistOk; }
    void setPlaylistOk(bool ok);

    AbstractSplit *splitById(int id) const;
    QList<AbstractSplit *> visibleSplits(bool withAudio) const;

    // What the bus interfaces reach.
    AbstractSplit *overlaySplit() const override;
    QList<AbstractSplit *> ordinarySplits() const override { return visibleSplits(false); }
    AbstractSplit *audioSplit() const override;
    void requestWindowVisible(bool visible) override { emit setWindowVisible(visible); }
    QString screenGroupName() const override { return m_currentPlaylist.screenGroupName(); }
    const ov::psdata::Playlist &currentPlaylist() const { return m_currentPlaylist; }
    Overlay *overlay() const;
    int screenNr() const { return m_screenNr; }
    bool inSecureSpotMode() const;
    bool setAudioSplitPlaying(bool play);
    AsyncPlaylistReader &reader() { return m_reader; }

    // Test seam: the start delay and the retry interval (1000 / 3000 ms and
    // 60000 ms).
    void setTimingsForTesting(int startDelayMs, int retryMs);

signals:
    void playlistOkChanged();
    void playlistApplied();
    void clearSplitRects();
    void createSplitRect(AbstractSplit *split);
    // The rectangle and player items of one split of a replaced playlist.
    void removeSplitRect(AbstractSplit *split);
    void looped();
    void playerCreated(AbstractSplit *split, PlayerController *controller);
    void hideDialog();
    void setInfoDialogVisible(bool v, bool startup = false);
    void setWindowPlaysSound(bool sound);
    void heartbeat();
    void setWindowVisible(bool visible);
    void heartbeatDbRecordRequested(int screenNr);
    void currentPlayerChanged(PlayerController *controller);

public slots:
    void startLoop();
    void windowActivity() override;
    void playSpot(const QString &name, bool jumpBack = false);
    void playSIID(int siid, bool jumpBack = false);
    // Spot-to-spot messages of the channel, handed to the current splits.
    void sendSpotMessage(const QString &uniqueID, const QString &value);

private slots:
    void startTriggerPlaylist(const QString &playlistPath);
    void applyNewPlaylist(const ov::psdata::Playlist &playlist, const QString &playlistPath, bool force = false);
    void SplitPlaysSound(AbstractSplit *split, bool sound);
    void retryDefaultPlaylist();
    void retryInhibitedPlaylist();

private:
    void tick();
    void startTicks();
    void heartbeatRowCheck();
    bool refreshRefused(const QString &playlistPath);
    void tearDown();
    // The current splits become the outgoing ones (or go at once when the
    // outgoing ones are still on screen).
    void retireSplits();
    void removeSplits(const QList<AbstractSplit *> &splits);
    // Every visible split shows its current spot.
    bool showsFirstSpots() const;
    // On each tick: the outgoing splits go once the new ones show.
    void switchWhenShowing();
    void buildSplits();

    QTimer m_tickTimer;
    QTimer m_heartbeatTimer;
    QTimer m_heartbeatRowTimer;
    QTimer m_startTimer;
    QTimer m_retryTimer;
    bool m_ticked = false;
    bool m_inhibited = false;
    bool m_playlistOk = true;
    bool m_overlayPrepared = false;
    int m_screenNr;
    int m_width;
    int m_height;
    ov::psdata::Playlist m_currentPlaylist;
    QPointer<Overlay> m_overlay;
    QList<Split *> m_splits;
    AudioSplit *m_audioSplit = nullptr;
    QList<AbstractSplit *> m_outgoing;
    int m_switchTicks = 0;
    QSet<AbstractSplit *> m_soundSplits;
    AsyncPlaylistReader m_reader;
};
