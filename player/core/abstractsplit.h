#pragma once

#include "player/core/playercontroller.h"
#include "player/core/playerfactory.h"
#include "player/core/prioqueue.h"
#include "player/core/syncmanager.h"
#include "playlist/programschema.h"
#include "stores/anmmessage.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcAbstractSplit) // "playback.data.abstractsplit"

// One playback area of a player window and its spot loop. Owns the priority
// queues of its program schema and its player controllers (two per content
// kind, one trigger player). On every tick of the window (doLoop, 100 ms) it
// checks the current player, prepares the next spot in a second player while
// the current one plays, and hands the screen over when the current spot is
// over. Six loops: within one loop the split plays the highest priority that
// is playable; when that queue has nothing more, the next loop chooses again.
//
// The kinds (Split, AudioSplit, Overlay) add placement, idle time, events and
// sound. GUI thread only; sendSpotMessage may be called from any thread.
class AbstractSplit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int x READ getX CONSTANT)
    Q_PROPERTY(int y READ getY CONSTANT)
    Q_PROPERTY(int width READ getWidth CONSTANT)
    Q_PROPERTY(int height READ getHeight CONSTANT)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool inSecureSpotMode READ inSecureSpotMode WRITE setInSecureSpotMode NOTIFY secureSpotModeChanged)
    Q_PROPERTY(QString spotDebugInfo READ spotDebugInfo NOTIFY spotDebugInfoChanged)
    Q_PROPERTY(PlayerController *currentPlayer READ currentPlayer NOTIFY currentPlayerChanged)
    Q_PROPERTY(int currentLoop READ currentLoop WRITE setCurrentLoop NOTIFY currentLoopChanged)
    Q_PROPERTY(QString syncState READ syncState NOTIFY syncInfoChanged)

public:
    static constexpr int kLoops = 6;

    AbstractSplit(const ov::psdata::ProgramSchema &schema, const QRect &rect, int splitNumber, QObject *parent);
    ~AbstractSplit() override;

    Q_INVOKABLE virtual bool isOverlay() const = 0;
    Q_INVOKABLE virtual bool isAudioSplit() const = 0;
    Q_INVOKABLE int getId() const { return m_splitNumber; }
    Q_INVOKABLE int getScreen() const { return m_screenNr; }
    Q_INVOKABLE int getPsId() const { return m_schema.id(); }
    Q_INVOKABLE bool hasSync() const { return m_syncManager && m_syncManager->syncGroup() >= 0; }
    Q_INVOKABLE int syncGroup() const { return m_syncManager ? m_syncManager->syncGroup() : -1; }
    // Plays the spot with that spot instance id next (jumpBack: the
    // interrupted spot follows it).
    Q_INVOKABLE void playSpotWithSIID(int siid, bool jumpBack = false, bool immediate = true);
    Q_INVOKABLE void playGotoSpot(const QString &name, bool jumpBack = false, bool checkRefreshPlaylist = false,
                                  int totalNumberOfSpotsToPlay = 0);

    virtual bool mayRun() const { return !m_paused; }
    virtual void reset();
    virtual qint64 idleTime() const = 0;
    virtual void leaveEvent(int eventMask, bool immediate);
    virtual void leaveEvent(int eventMask, int finishedAction, bool immediate);
    virtual ov::psdata::ProgramSchema programSchema() const { return m_schema; }
    virtual void prepareContentKinds() {}
    virtual void placePlayer(PlayerController *player) = 0;
    virtual void checkTimedEvents() {}
    // The overlay's: empties its underlying splits (notify: windowPaused(false)).
    virtual void clearUnderlyingSplits(bool notify) { Q_UNUSED(notify) }
    // The overlay's: its event is being left once its players stop.
    virtual bool isEnding() const { return false; }
    // The overlay's: the splits whose events it plays.
    virtual void addUnderlyingSplit(AbstractSplit *split) { Q_UNUSED(split) }
    virtual AbstractSplit *firstUnderlyingSplit() const { return nullptr; }

    void addBlock(const ov::psdata::Block &block);
    // Starts the StartEvent (or, with startStop, StartStopEvent) blocks whose
    // start code is value.
    void triggerEvent(const QString &value, bool startStop, bool interruptSameEvent);
    void startMatchingEvents(int eventMask, const QString &value, bool interruptSameEvent);
    void playPrevSpot();
    void createPlayers();
    void doLoop();
    ov::psdata::SpotInstance getNextSpot();

    ov::psdata::SpotInstance currentSpot() const;
    ov::psdata::SpotInstance nextSpot() const;
    ov::psdata::Block currentBlock() const;
    ov::psdata::Block nextBlock() const;
    int currentPlayerState() const;
    int nextPlayerState() const;
    QString currentTriggerValue() const;
    bool hasOpenSpotSelection() const;

    void selectPlayableQueue(bool reset);
    void findPlayableQueue(bool reset, double priority, int eventMask, const QString &value, qint64 idleMs,
                           bool openSpotSelection, int eventTime);
    void clearQueues(int eventMask, bool reset);
    void startNextLoop(bool logIfEmpty);
    void advanceToLoop(int loop);
    void stepLoopBack();
    bool loadSpot(const ov::psdata::SpotInstance &spot);
    // The spots no player of the split can ever play are left out (by spot
    // id) and reported once each: for the split's life, which is its
    // playlist's; the overlay, which outlives playlists, forgets them with
    // each new one.
    void forgetLeftOutSpots()
    {
        m_leftOutSpots.clear();
        m_failedSpots.clear();
    }
    void playNextSpot();
    void queuePlayNextSpot();
    void handOverToNext();
    // After a synced switch: the hand-over as soon as the next player shows.
    void handOverOnceShowing();
    // A PlayNextSpot still waiting: its spot prepared and played as soon as
    // the players allow it.
    void serveSwitchCommand();
    void stopAllPlayers();
    void setPaused(bool paused);
    void pausePlayers(bool paused);
    void setScreenNr(int screenNr);
    void setOverlay(AbstractSplit *overlay) { m_overlay = overlay; }
    AbstractSplit *overlay() const { return m_overlay; }
    void updateSoundState(bool ahead);
    void reportSpotNotification(bool error, const ov::psdata::SpotInstance &spot);
    void setSecureSpotMode(bool enable, int timeoutSeconds);
    // Leaves the overlay's event started by this split.
    void resetOverlayEvent();

    int getX() const { return m_rect.x(); }
    int getY() const { return m_rect.y(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    QRect rect() const { return m_rect; }
    bool isVisible() const { return m_visible; }
    bool inSecureSpotMode() const { return m_secureSpotMode; }
    void setInSecureSpotMode(bool enable) { setSecureSpotMode(enable, 0); }
    QString spotDebugInfo() const;
    PlayerController *currentPlayer() const { return m_currentPlayer; }
    PlayerController *nextPlayer() const { return m_nextPlayer; }
    int currentLoop() const { return m_loop; }
    void setCurrentLoop(int loop);
    QString syncState() const { return m_syncManager ? m_syncManager->leaderState() : QString(); }
    // Creates the split's sync manager once (every split but the audio split).
    void setupSync();
    SyncManager *syncManager() const { return m_syncManager; }
    const QList<PlayerController *> &players() const { return m_players; }
    const QList<PrioQueue *> &queues() const { return m_queues; }
    double currentPriority() const { return m_currentPriority; }
    PrioQueue *currentQueue() const { return m_currentQueue; }
    int eventMode() const { return m_eventMode; }
    const ov::psdata::Block &eventBlock() const { return m_eventBlock; }
    bool isPaused() const { return m_paused; }
    bool screenSaver() const { return m_screenSaver; }
    void setScreenSaver(bool on) { m_screenSaver = on; }
    int spotCount() const { return m_spotCount; }

signals:
    void playerCreated(AbstractSplit *split, PlayerController *player);
    void allPlayersCreated();
    void checkRefreshPlaylist();
    void currentPlayerChanged(PlayerController *player);
    void willBePlayingSound(AbstractSplit *split, bool sound);
    void visibleChanged();
    void doLoopDone();
    void windowPaused(bool paused);
    void windowRestartPlaylist();
    void triggerPlaylist(const QString &playlistPath);
    void startFadeIn();
    void startFadeOut();
    void spotDebugInfoChanged();
    void screenNrChanged(uint newScreenNr);
    void secureSpotModeChanged();
    void writeAnmMessage(const AnmMessage &message);
    void currentLoopChanged();
    void spotStart(const ov::psdata::SpotInstance &spot);
    void spotEnd(const ov::psdata::SpotInstance &spot);
    void syncInfoChanged();
    void cleanupSplitRect();

public slots:
    virtual void doEvent(const ov::psdata::Block &block);
    void restartPlaylist();
    virtual void animationDone() {}
    void sendSpotMessage(const QString &uniqueID, const QString &value);
    void setProcessDebugInfo(bool process) { m_processDebugInfo = process; }
    // Caches the spot carrying the tag (a sync leader's choice), waiting while
    // the leader's spot runs longer than this one's plus the preload
    // threshold.
    void preloadSpotWithSyncTag(const ov::psdata::SyncTag &value, bool immediate = false, long remainingTime = -1);

protected slots:
    virtual void windowActivity() {}

protected:
    // Work of a kind at the start of each running tick (the overlay's
    // background action).
    virtual void beforePlayers() {}
    void setVisible(bool visible);
    // The content flags, by ContentClass.
    void setContent(ov::psdata::ContentClass contentClass, bool on) { m_content[int(contentClass)] = on; }
    bool hasContent(ov::psdata::ContentClass contentClass) const { return m_content[int(contentClass)]; }
    void setCurrentPlayer(PlayerController *player);
    void setEventMode(int mode) { m_eventMode = mode; }
    void setEventBlock(const ov::psdata::Block &block) { m_eventBlock = block; }
    void setCurrentPriority(double priority) { m_currentPriority = priority; }
    int timeEventStart() const { return m_timeEventStart; }
    void setTimeEventStart(int start) { m_timeEventStart = start; }
    void setNextPlayerNull() { m_nextPlayer = nullptr; }
    void setCachedSpot(const ov::psdata::SpotInstance &spot) { m_cachedSpot = spot; }
    // Stops the running spot for a goto: the current and next player, or all
    // players without a current one (only when allowNoCurrent).
    void interruptRunningSpot(bool allowNoCurrent);
    // The spot to play when the running event is left (kept by the splits
    // that leave events; the overlay never sets it).
    ov::psdata::SpotInstance m_resumeSpot;

private:
    bool hasPlayableContent();
    bool hasOverlay() const;
    void checkCurrentPlayer();
    void checkNextPlayer();
    bool prepareNextSpot();
    // Whether the current spot, which is over, stays on screen: while the
    // next one loads within its own load time-out, and, once that one has
    // failed before it showed, while the one after it is prepared (for a
    // second at most), so that the split's background never shows in
    // between. Not for a split that switches in step with its sync group.
    bool keepsCurrentForNext();
    bool handsOn() const { return m_handingOn && !m_handOnEnd.hasExpired(); }
    // Whether one of the split's players can play the spot (perhaps once it
    // is free). When none can, reason says why, from the player that accepts
    // the spot; it stays empty when no player accepts it at all.
    bool canEverPlay(const ov::psdata::SpotInstance &spot, QString *reason) const;
    void leaveOutSpot(const ov::psdata::SpotInstance &spot, const QString &reason);
    // What a player reports of a spot: failed (it could not be loaded or
    // shown), or finished without a fault.
    void noteSpotOutcome(bool failed, const ov::psdata::SpotInstance &spot);
    // The failed spots whose rest is over, or whose file has changed since
    // they failed, count as playable again.
    void takeBackRestedSpots();
    void wireUp(PlayerController *player);
    void onForceSwitch(const ov::psdata::SyncTag &tag);
    bool skipsSyncTag(const ov::psdata::SyncTag &tag, bool preloading) const;
    // Leads or follows in its sync group: its switches keep the group's pace.
    bool switchesInSync() const
    {
        return m_syncManager && (m_syncManager->leading() || m_syncManager->followingInSync());
    }
    int eventBlockType() const { return m_eventBlock.isNull() ? 1 : int(m_eventBlock.trigger().type()); }
    static ov::psdata::SyncTag firstSyncTag(const ov::psdata::SpotInstance &spot)
    {
        return spot.syncTags().isEmpty() ? ov::psdata::SyncTag() : spot.syncTags().first();
    }
    static int stateOf(PlayerController *player) { return player ? player->getPlayerState() : 0; }
    ov::psdata::Block blockOfSpot(const ov::psdata::SpotInstance &spot) const;

    ov::psdata::ProgramSchema m_schema;
    QRect m_rect;
    bool m_screenSaver = true;
    bool m_visible = false;
    bool m_content[8] = {};
    int m_splitNumber;
    ov::psdata::Block m_eventBlock;
    QList<PrioQueue *> m_queues;
    double m_currentPriority = -1.0;
    PlayerController *m_currentPlayer = nullptr;
    PlayerController *m_nextPlayer = nullptr;
    int m_eventMode = 1;
    int m_timeEventStart = -1;
    int m_screenNr = 1;
    bool m_secureSpotMode = false;
    AbstractSplit *m_overlay = nullptr;
    SyncManager *m_syncManager = nullptr;
    QMultiHash<int, QDateTime> m_firedTimeEvents;
    QTimer m_secureSpotTimer{this};
    QTimer m_playNextRetry{this};
    bool m_soundAnnounced = false;
    bool m_promptHandOver = false;
    // Set while queuePlayNextSpot switches.
    bool m_commandedSwitch = false;
    // A PlayNextSpot outside a sync group waits for the next player.
    bool m_switchWaiting = false;
    bool m_processDebugInfo = false;
    int m_spotCount = 0;
    bool m_loopPlayed[kLoops] = {};
    int m_loop = 0;
    PrioQueue *m_currentQueue = nullptr;
    bool m_paused = false;
    QDateTime m_loadDeadline;
    // The next spot's own load time-out.
    QDeadlineTimer m_nextLoadEnd;
    bool m_handingOn = false;
    QDeadlineTimer m_handOnEnd;
    QList<PlayerController *> m_players;
    ov::psdata::SpotInstance m_cachedSpot;
    ov::psdata::SpotInstance m_jumpBackSpot;
    QSet<qint32> m_leftOutSpots;
    // A spot that failed rests, left out like one that can never play, so
    // that the split does not try it again at every tick: a second, then
    // twice as long after every further failure, up to a minute. It is
    // reported once, until it has played again (its player then solves the
    // notification). By spot id.
    struct FailedSpot
    {
        int failures = 0;
        bool resting = false;
        QDeadlineTimer restEnd;
        QString mediaPath;
        QDateTime mediaModified;
        qint64 mediaSize = -1;
    };
    QHash<qint32, FailedSpot> m_failedSpots;
    int m_nothingPlayableCounter = 300;
    PlayerFactory *m_factory;
};
