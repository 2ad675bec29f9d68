#pragma once

#include "screencontroller/playtimelist.h"
#include "screencontroller/rs232configuration.h"

#include <QObject>
#include <QString>
#include <QThread>

class ScreenControllerJobs;

// One display device of the box: how its screen is switched, whether its
// settings are usable, whether its number is managed at all, whether its
// play times want it on now and whether a switch is needed. The slow work of
// switching goes to its jobs object on a thread of its own, reached only
// through the queued do... signals, which carry copies of everything the
// jobs need.
//
// Lives on the main thread and is used only there.
class ScreenController : public QObject
{
    Q_OBJECT
public:
    enum ScreenType { Undefined = 0, HDMI = 1, RS232 = 2 };
    Q_ENUM(ScreenType)

    // On 0, Off 1, Undetermined -1.
    static constexpr int statusOn = 0;
    static constexpr int statusOff = 1;
    static constexpr int statusUndetermined = -1;

    // screenNumber is 1-based; it chooses the settings keys, the play-time
    // file, the command file and the player tool.
    ScreenController(const QString &screenIdentifier, int screenNumber, QObject *parent = nullptr);
    // Quits the jobs thread and waits for it.
    ~ScreenController() override;

    // Reads the control type again (and the command file of a serial
    // screen) and the active flag; returns valid.
    bool setupScreenType();
    void readCommandFile();
    // Reads the play-time file when it changed, decides shouldBeOn anew and
    // whether a switch is needed.
    void checkPlaytimes();
    void readScreenInfo();

    void startPlayer(bool restart);
    void stopPlayer();
    // Starts (or restarts) the player when the screen should be on, stops it
    // otherwise; nothing for a screen that is not managed.
    void updatePlayer(bool restart);

    // Switches a serial screen on once at start-up so that it can be found,
    // on the calling thread; true when it did.
    bool initialize();
    // Moves the jobs object to the controller's thread and starts it.
    void startJobs();
    // Applies the screen's orientation setting; changed tells whether the
    // screen was rotated now. Returns the rotation's result.
    bool applyOrientation(bool &changed, bool skipRotation);

    int screenNumber() const { return m_screenNumber; }
    ScreenType screenType() const { return m_screenType; }
    bool valid() const { return m_valid; }
    bool active() const { return m_active; }
    bool shouldBeOn() const { return m_shouldBeOn; }
    bool actionNeeded() const { return m_actionNeeded; }
    int status() const { return m_status; }
    QString screenIdentifier() const { return m_screenIdentifier; }
    QString screenConfigName() const { return m_screenConfigName; }
    QString screenInfo() const { return m_screenInfo; }
    // The control-type setting text of the screen, as stored.
    QString controlTypeName() const;
    const RS232Configuration &rs232Configuration() const { return m_rs232Configuration; }
    // The player tool of the screen; empty above screen 2.
    QString playerTool() const;
    ScreenControllerJobs *jobs() const { return m_jobs; }

    void setStatus(int status) { m_status = status; }

signals:
    void doUpdateScreenStatus(QString screenIdentifier, ScreenController::ScreenType type, bool screenShouldBeOn,
                              RS232Configuration rs232Configuration);
    void doScreenOn(QString screenIdentifier, ScreenController::ScreenType type, bool allScreensSame,
                    RS232Configuration rs232Configuration);
    void doScreenOff(QString screenIdentifier, ScreenController::ScreenType type, bool allScreensSame,
                     RS232Configuration rs232Configuration);
    void doScreenRemoved(bool removed);

public slots:
    void screenStatusReady(int status);

private:
    // The screen's state can be read back: not a serial screen without a
    // status command.
    bool isObservable() const;

    bool m_valid = false;
    bool m_active = true;
    PlaytimeList m_playTimes;
    bool m_shouldBeOn = true;
    bool m_actionNeeded = false;
    QString m_playtimesFile;
    int m_screenNumber;
    ScreenType m_screenType = Undefined;
    QString m_screenIdentifier;
    QString m_screenConfigName;
    int m_status = statusUndetermined;
    RS232Configuration m_rs232Configuration;
    QThread m_thread;
    ScreenControllerJobs *m_jobs = nullptr;
    QString m_screenInfo;
};
