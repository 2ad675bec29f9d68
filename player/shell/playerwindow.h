/*
 * Declares the window object that QML binds to: getters expose its state, and related properties
 * share one notify signal, so a change to one makes QML read the whole group again. Commands come
 * in through the public slots, while split, sound and player events go out as signals for other
 * objects to act on. The overlay, worker and event handler are held through QPointers, so each can
 * be deleted elsewhere and then reads as null.
 */
#pragma once

#include "shell/passworddialogcontroller.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>

class AbstractSplit;
class Overlay;
class PlayerController;
class QOpenGLContext;
class WindowWorker;

Q_DECLARE_LOGGING_CATEGORY(lcPlayerWindow)

// The full-screen Qt Quick window of one screen (the root of Window.qml): the
// state its QML shows (dialogs, debug overlays, keyboard, display number),
// its overlay split and window worker, user activity to all player processes
// and the OpenGL information for the graphics details. GUI thread only.
class PlayerWindow : public QQuickWindow
{
    Q_OBJECT
    Q_PROPERTY(bool debugOverlayPlayerVisible READ debugOverlayPlayerVisible NOTIFY debugOverlayVisibleChanged)
    Q_PROPERTY(bool debugOverlayBlockVisible READ debugOverlayBlockVisible NOTIFY debugOverlayVisibleChanged)
    Q_PROPERTY(bool infoDialogVisible READ infoDialogVisible NOTIFY infoDialogChanged)
    Q_PROPERTY(bool infoDialogStartup READ infoDialogStartup NOTIFY infoDialogChanged)
    Q_PROPERTY(uint infoDialogPage READ infoDialogPage NOTIFY infoDialogChanged)
    Q_PROPERTY(bool passwordDialogVisible READ passwordDialogVisible WRITE setPasswordDialogVisible
                       NOTIFY passwordDialogChanged)
    Q_PROPERTY(PasswordDialogController::action_t passwordAction READ passwordAction NOTIFY passwordDialogChanged)
    Q_PROPERTY(bool virtualKeyboardVisible READ virtualKeyboardVisible WRITE setVirtualKeyboardVisible
                       NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(int indexNumber READ indexNumber WRITE setIndexNumber NOTIFY indexNumberChanged)
    Q_PROPERTY(bool indexNumberVisible READ indexNumberVisible WRITE setIndexNumberVisible NOTIFY indexNumberChanged)
    Q_PROPERTY(int screennr READ screennr NOTIFY screenNrChanged)
    Q_PROPERTY(bool playlistOk READ playlistOk NOTIFY playlistOkChanged)
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY isInitializingChanged)

public:
    explicit PlayerWindow(QWindow *parent = nullptr);
    ~PlayerWindow() override;

    bool debugOverlayPlayerVisible() const { return m_debugOverlayPlayerVisible; }
    bool debugOverlayBlockVisible() const { return m_debugOverlayBlockVisible; }
    bool infoDialogVisible() const { return m_infoDialogVisible; }
    bool infoDialogStartup() const { return m_infoDialogStartup; }
    uint infoDialogPage() const { return m_infoDialogPage; }
    bool passwordDialogVisible() const { return m_passwordDialogVisible; }
    void setPasswordDialogVisible(bool visible);
    PasswordDialogController::action_t passwordAction() const { return m_passwordAction; }
    bool virtualKeyboardVisible() const { return m_virtualKeyboardVisible; }
    // The property's write goes through showVirtualKeyboard() with the fixed level 2, so QML
    // cannot choose a level; C++ code that needs another one calls showVirtualKeyboard() directly.
    void setVirtualKeyboardVisible(bool visible) { showVirtualKeyboard(visible, 2); }
    int indexNumber() const { return m_indexNumber; }
    void setIndexNumber(int index);
    bool indexNumberVisible() const { return m_indexNumberVisible; }
    void setIndexNumberVisible(bool visible);
    int screennr() const { return m_screennr; }
    void setScreennr(int screenNr);
    // No member stands behind this property, so the answer is worked out on each call. QML reads
    // it again only after playlistOkChanged, which must therefore be emitted whenever the answer
    // may have changed.
    bool playlistOk() const;
    bool isInitializing() const { return m_isInitializing; }

    void showVirtualKeyboard(bool visible, int level);
    bool workerAlive() const;
    WindowWorker *worker() const;
    Overlay *overlay() const;

    // Sees only the events of objects on which this window was installed as a filter; returning
    // true stops the event there, false lets it go on to the watched object.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void playerCreated(AbstractSplit *split, PlayerController *controller);
    void debugOverlayVisibleChanged();
    // Announces visibility, startup flag and page together. Set all the members that change before
    // emitting it, or bindings see a mix of old and new values.
    void infoDialogChanged();
    void passwordDialogChanged();
    void virtualKeyboardChanged();
    void indexNumberChanged();
    void screenNrChanged();
    // A signal in spite of its setter-like name: emitting it changes nothing in this window, the
    // connected receivers do the work. The same holds for the split rectangle signals and
    // deactivateTopmost() below.
    void setWindowPlaysSound(PlayerWindow *window, bool sound);
    void clearSplitRects();
    void createSplitRect(AbstractSplit *split);
    void removeSplitRect(AbstractSplit *split);
    void playlistOkChanged();
    void isInitializingChanged();
    void deactivateTopmost();
    void currentPlayerChanged(PlayerController *controller);

public slots:
    void initialize();
    // Does not take ownership. A null handler clears the earlier one, and a handler deleted
    // elsewhere becomes null by itself.
    void setEventHandler(QObject *handler) { m_eventHandler = handler; }
    void setOpenGLInfo(QOpenGLContext *context);
    QString cachePath();
    void startLoop();
    void hideDialog();
    void enterConfiguration(PasswordDialogController::action_t action = PasswordDialogController::Action_initbox);
    void toggleDebugOverlayPlayer();
    void toggleDebugOverlayBlock();
    void toggleInfoDialog();
    void toggleVirtualKeyboard();
    bool setAudioSplitPlaying(bool play);
    void playSpot(const QString &name, bool jumpBack = false);
    void playSIID(int siid, bool jumpBack = false);
    void checkVirtualKeyboardVisibility();
    void windowActivity();

private slots:
    void workerHeartbeat();

private:
    QPointer<Overlay> m_overlay;
    QPointer<QObject> m_eventHandler;
    // Reads as screen 1 until setScreennr() is called; the property has no WRITE, so QML cannot
    // change it.
    int m_screennr = 1;
    QPointer<WindowWorker> m_worker;
    bool m_debugOverlayPlayerVisible = false;
    bool m_debugOverlayBlockVisible = false;
    bool m_infoDialogVisible = false;
    bool m_infoDialogStartup = false;
    uint m_infoDialogPage = 0;
    bool m_passwordDialogVisible = false;
    bool m_virtualKeyboardVisible = false;
    int m_keyboardRequestLevel = 0;
    int m_indexNumber = 0;
    bool m_indexNumberVisible = false;
    // True from construction, so bindings evaluated before initialize() already see the
    // initializing state.
    bool m_isInitializing = true;
    // Invalid until it is first started: check isValid() before relying on elapsed().
    QElapsedTimer m_workerStamp;
    PasswordDialogController::action_t m_passwordAction = PasswordDialogController::Action_initbox;
};
