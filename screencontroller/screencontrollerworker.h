#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QScreen;
class ScreenController;
class ScreenInfo;

// Keeps one ScreenController per display device, follows displays that come
// and go, drives the 30 s tick, applies the orientations after a tick's
// switches and starts, restarts or stops the players through the watchdog.
// Main thread only; the controllers' jobs threads are reached through their
// queued signals, so a tick never waits for a display.
class ScreenControllerWorker : public QObject
{
    Q_OBJECT
public:
    // Runs before the application object exists: keeps the display on,
    // switches serial screens on once so that they can be identified.
    ScreenControllerWorker();
    ~ScreenControllerWorker() override;

    // After the application object exists: the bus adaptor, one controller
    // per display device, orientations and players.
    void start();
    void afterSwitch(bool anySwitched, bool orientationChanged, bool anySwitchedOn);
    // rotated: every controller rotated its screen in this pass (false
    // without controllers).
    void applyOrientation(bool &rotated, bool skipRotation);
    void updatePlayers(bool restart);

    // By device name, for the platform's notifications (and tests whose X
    // server cannot report a display change).
    void addScreenNamed(const QString &name);
    void removeScreenNamed(const QString &name);

    const QList<ScreenController *> &controllers() const { return m_controllers; }
    ScreenInfo *screenInfo() const { return m_screenInfo; }

signals:
    // A tick has handed its switches to the jobs threads; the after-switch
    // step follows with these flags.
    void tickDone(bool anySwitched, bool orientationChanged, bool anySwitchedOn);

public slots:
    void work();
    void reinitializeScreenControllers();
    void addScreen(QScreen *screen);
    void removeScreen(QScreen *screen);

private:
    ScreenController *addController(const QString &deviceName, int screenNumber);

    QList<ScreenController *> m_controllers;
    ScreenInfo *m_screenInfo = nullptr;
};
