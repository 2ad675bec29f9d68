#pragma once

#include "playlist/block.h"
#include "playlist/spotinstance.h"
#include "playlist/transition.h"
#include "stores/anmmessage.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <atomic>

class QState;
class QStateMachine;

Q_DECLARE_LOGGING_CATEGORY(lcPlayerController) // "player.controller.player"

using player_state_t = int;

// The program side of one content player of a split. The window's QML makes
// one content item per announced controller; the item follows the
// controller's signals and reports back through its slots (loadFinished,
// setPlaytime, setDuration, setVisible). The life of one spot is a state
// machine: idle -> loading -> ready -> handoffIn -> animIn -> playing ->
// handoffOut -> animOut -> idle, with paused and error beside them. The
// controller measures the play time, ends spots that hang, and writes the
// spot's statistics and notifications through the statistics writer.
//
// The kinds (image, PDF, audio/video, web, trigger) override the hooks.
// Lives on the GUI thread with the QML engine; no locks. Durations are held
// in 64 bits (a PDF's placeholder is a year); the QML-facing getters clamp
// them to 32 bits.
class PlayerController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString contentUrl READ getContentUrl NOTIFY contentUrlChanged)
    Q_PROPERTY(int playerid READ getPlayerId CONSTANT)
    Q_PROPERTY(int x READ getX NOTIFY xChanged)
    Q_PROPERTY(int y READ getY NOTIFY yChanged)
    Q_PROPERTY(int width READ getWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ getHeight NOTIFY heightChanged)
    Q_PROPERTY(QColor backgroundColor READ getBackgroundColor NOTIFY backgroundChanged)
    Q_PROPERTY(int alpha READ getAlpha NOTIFY backgroundChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool hasAudio READ getHasAudio NOTIFY hasAudioChanged)
    Q_PROPERTY(QString classname READ getClassName CONSTANT)
    Q_PROPERTY(int playerState READ getPlayerState WRITE setPlayerState NOTIFY playerStateChanged)
    Q_PROPERTY(QString playerStateStr READ getPlayerStateStr NOTIFY playerStateChanged)
    Q_PROPERTY(ov::psdata::SpotInstance currentSpot READ getCurrentSpot NOTIFY contentUrlChanged)

public:
    enum PlayerType {
        UnknownPlayerType = 0,
        AVPlayer = 1,
        WebPlayer = 2,
        ImagePlayer = 3,
        PdfPlayer = 4,
        TriggerPlayer = 5,
        LegacyFlashPlayer = 6,
        HubRulePlayer = 7,
    };
    Q_ENUM(PlayerType)

    enum State : player_state_t {
        m_unknown = -2,
        m_error = -1,
        m_idle = 0,
        m_loading = 1,
        m_ready = 2,
        m_handoffIn = 3,
        m_animIn = 4,
        m_playing = 5,
        m_paused = 6,
        m_handoffOut = 7,
        m_animOut = 8,
    };
    Q_ENUM(State)

    explicit PlayerController(int x = 0, int y = 0, int width = 0, int height = 0);
    ~PlayerController() override;

    static QString stateText(int state);
    // The player's spot notification: open (error) or solved, keyed by the
    // spot id, naming the spot's file.
    static AnmMessage spotNotification(bool error, const ov::psdata::SpotInstance &spot);

    Q_INVOKABLE virtual PlayerController::PlayerType getPlayerType() const;
    Q_INVOKABLE int getDuration() const;
    Q_INVOKABLE int getPresumableDuration() const;
    Q_INVOKABLE int getPlaytime() const;
    Q_INVOKABLE bool isPlayingContent();
    Q_INVOKABLE void setVisible(bool visible);
    Q_INVOKABLE void setDuration(long duration);

    // Hooks of the kinds.
    virtual void finishPlayback();
    virtual int maxLoadingTime(const ov::psdata::SpotInstance &spot);
    virtual bool acceptsSpot(const ov::psdata::SpotInstance &spot);
    // Why this player can never play a spot it accepts, as this process is
    // set up (a plug-in the spot needs is missing); empty when it can. The
    // split leaves such a spot out rather than fail it on every turn.
    virtual QString unplayableReason(const ov::psdata::SpotInstance &spot) const;
    virtual int spotPlayingDelay();
    virtual int preRenderingTime();
    virtual void handleSpotMessage(const QString &uniqueID, const QString &value);
    virtual bool acceptsSpotMessage(const QString &uniqueID, const QString &value);
    // Whether the spot, entering the screen, is not ready to be seen yet and
    // the one before it must stay until it is.
    virtual bool holdsHandOver() const { return false; }
    // The split keeps this spot on screen past its end while the next one is
    // not ready to be seen: the transition state it waits in is not stuck.
    void holdOnScreen()
    {
        if (m_stateTimer.isValid())
            m_stateTimer.start();
    }

    // For the split and the bus interfaces.
    void checkState(int state);
    bool isInHandoff();
    bool isSpotOver();
    bool isIdleOrError();
    qint64 remainingTime();
    qint64 remainingTimeBeforeOut();
    void loadTimedOut();
    void disableStuckError() { m_stuckIsError = false; }
    void setOverlayPosRect(const QRect &rect);
    void setScreenNr(uint screenNr);
    uint screenNr() const { return m_screenNr; }
    void setSplitNr(int splitNr) { m_splitNr = splitNr; }
    int splitNr() const { return m_splitNr; }
    void seek(double seconds, bool absolute, bool reset);
    qint64 duration() const { return m_duration; }
    qint64 playtime() const;
    const ov::psdata::Transition &transition() const { return m_transition; }
    QRect rect() const { return m_rect; }

    QString getContentUrl() const { return m_contentUrl; }
    int getPlayerId() const { return m_playerid; }
    int getX() const { return m_rect.x(); }
    int getY() const { return m_rect.y(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    QColor getBackgroundColor() const { return m_backgroundColor; }
    int getAlpha() const { return m_backgroundColor.alpha(); }
    bool isVisible() const { return m_visible; }
    bool getHasAudio() const { return m_hasAudio; }
    QString getClassName() const { return QString::fromLatin1(metaObject()->className()); }
    // Runs the state check first (a stuck transition state ends there).
    player_state_t getPlayerState();
    void setPlayerState(player_state_t state) { m_playerState = state; }
    QString getPlayerStateStr();
    ov::psdata::SpotInstance getCurrentSpot() const { return m_currentSpot; }
    bool isLoadTimedOut() const { return m_loadTimedOutFlag; }
    bool isPreRendering() const { return m_preRendering; }

    // Test seam: the play-time guard's period (5000 ms).
    static void setGuardIntervalForTesting(int milliseconds);

signals:
    void visibleChanged(bool isVisible);
    void contentUrlChanged();
    void loadSignal();
    void playSignal();
    void stopSignal();
    void pauseSignal();
    void errorSignal();
    void handoffSignal();
    void loadDoneSignal();
    void renderDoneSignal();
    void spotPlayingSignal();
    void animInDoneSignal();
    void playDoneSignal();
    void animOutDoneSignal();
    void assureRendering(bool doForceRendering);
    void assureSeeThrough(bool doForceSeeThrough);
    void startPlayingContentSignal();
    void xChanged(int x);
    void yChanged(int y);
    void widthChanged(int width);
    void heightChanged(int height);
    void backgroundChanged();
    void hasAudioChanged();
    void causeAnimation(const TransitionInfo &transInfo);
    void endAnimation();
    void playerStateChanged(PlayerController *player);
    void doSeek(double position);
    void triggerPlaylist(const QString &playlistPath);
    void screenNrChanged(uint newScreenNr);
    void writeSpotPlaytime(int screenId, int spotId, const QDateTime &startingTime, const QString &content,
                           bool success);
    void writeSimpleStatistic(const QString &line);
    void writeAnmMessage(const AnmMessage &messageInfo);
    // error: the spot failed (setError); otherwise it ended without a fault
    // (its notification is then solved).
    void anmForSpotOccured(bool error, const ov::psdata::SpotInstance &spot);
    void requestStop();

public slots:
    virtual void receiveSpotMessage(const QString &uniqueID, const QString &value);
    virtual void loadFinished(bool status);
    void load(const ov::psdata::SpotInstance &si, const ov::psdata::Block &currentblock);
    void stop();
    void pause();
    void play();
    void handoff();
    void setError(const QString &msg);
    void setPlaytime(long position);
    void forceSeeThrough(bool doForceSeeThrough);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    virtual void onIdle();
    virtual void onLoading();
    virtual void onReady();
    virtual void onHandoffIn();
    virtual void onAnimInDone();
    virtual void onPlaying();
    virtual void onPaused();
    virtual void onHandoffOut();
    virtual void onAnimOutDone();
    virtual void onError();
    virtual void onContentStarted();
    virtual void onStateCheck(int state);

    // For the kinds.
    void setContentUrl(const QString &url) { m_contentUrl = url; }
    void setDurationMs(qint64 duration) { m_duration = duration; }
    // Milliseconds since the current load began.
    qint64 loadElapsed() const { return m_loadTimer.isValid() ? m_loadTimer.elapsed() : 0; }
    void reportSpotNotification(bool error, const ov::psdata::SpotInstance &spot);
    void setOverrunGrace(bool grace) { m_overrunGrace = grace; }
    void setMaxLoadingTimeMs(int ms) { m_maxLoadingTimeMs = ms; }
    int maxLoadingTimeMs() const { return m_maxLoadingTimeMs; }
    bool isContentStarted() const { return m_contentStarted; }
    // The play time counts from now (a medium that really starts playing).
    void restartPlayTime();

private slots:
    void writeStatistics();
    void doPlaytimeGuard();
    void doPreRendering();

private:
    void buildStateMachine();
    void enterState(State state);
    void startContent(bool show);
    void finishSpot();
    void hide();
    void show();
    void startGuard();
    void stopGuard();
    // The longer of the two transition halves, in ms.
    int longerHalf() const;
    bool isStandardTransition() const { return m_transition.mode() == ov::psdata::Transition::StandardTransition; }

    bool m_visible = false;
    bool m_contentStarted = false;
    QStateMachine *m_machine = nullptr;
    player_state_t m_playerState = m_unknown;
    QRect m_rect;
    qint64 m_storedPlaytime = 0;
    int m_playerid;
    QDateTime m_showStart;
    ov::psdata::SpotInstance m_currentSpot;
    QElapsedTimer m_loadTimer;
    // Counts the loads; a timer started for one spot does nothing once
    // another load began.
    quint64 m_loadSerial = 0;
    int m_maxLoadingTimeMs = 4000;
    qint64 m_duration = 0;
    QString m_contentUrl;
    QColor m_backgroundColor = QColor(1, 1, 1, 255);
    bool m_stuckIsError = true;
    bool m_hasAudio = false;
    bool m_loadTimedOutFlag = false;
    QElapsedTimer m_playTimer;
    QElapsedTimer m_stateTimer;
    ov::psdata::Transition m_transition;
    QTimer m_guardTimer{this}; // a child, so that it moves with the controller
    qint64 m_lastGuardPlaytime = -1;
    bool m_preRendering = false;
    uint m_screenNr = 0;
    int m_splitNr = 0;
    bool m_overrunGrace = false;
};
