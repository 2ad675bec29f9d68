#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class PlayerWindow;
class QKeyEvent;
class QScreen;
class QSessionManager;

Q_DECLARE_LOGGING_CATEGORY(lcWindowController)

// Turns the process's screen number into its player window: creates and
// places it, routes its keys (also to the other player processes), sends the
// watchdog's heartbeat while the window's worker is alive, mutes and resumes
// audio splits, and restarts the player through the watchdog when its
// display changes resolution.
//
// One process-wide instance (context property windowController), created by
// main with the application object as parent. GUI thread only.
class WindowController : public QObject
{
    Q_OBJECT

public:
    static WindowController *instance(QObject *parent = nullptr);

    void setScreenNr(int screenNr);
    int getScreenNr() const { return m_screenNr; }
    bool servesFirstDisplay() const;
    PlayerWindow *windowForScreen(int screenNr) const;
    QList<PlayerWindow *> windowList() const;
    bool showDisplayNumber(int index);
    bool hideDisplayNumber();
    void applyMouseCursor();
    bool handleKey(QKeyEvent *event);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Test seam: the watchdog heartbeat interval (20000 ms).
    void setHeartbeatIntervalForTesting(int milliseconds) { m_heartbeatTimer.setInterval(milliseconds); }

signals:
    void doCreateScreen(int id);
    void windowActivity();

public slots:
    void createScreens();
    void registerScreen(PlayerWindow *window, int screenNr);
    void deactivateTopmost() {}

private slots:
    void sendOverseerHeartbeat();
    void sessionEndRequested(QSessionManager &manager);
    void aboutToQuit();

public:
    Q_INVOKABLE QString loadResource(const QString &path);

private:
    explicit WindowController(QObject *parent);
    void placeWindow(PlayerWindow *window, int screenNr);
    void setWindowPlaysSound(PlayerWindow *window, bool sound);
    void forwardKey(QKeyEvent *event);
    void restartForResolutionChange(QScreen *screen);
    void connectInputDevice();
    void writeDeviceNotification(bool connected);
    void firstWindowConfiguration(int action);

    bool m_hideMouse = true;
    bool m_cursorPushed = false;
    QList<QPointer<PlayerWindow>> m_windows;
    QSet<PlayerWindow *> m_soundWindows;
    int m_windowCount = 0;
    int m_screenNr = 1;
    QTimer m_heartbeatTimer;
    bool m_acceptNextClose = false;
};
