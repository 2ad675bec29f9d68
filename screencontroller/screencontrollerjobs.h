#pragma once

#include "screencontroller/rs232configuration.h"
#include "screencontroller/screencontroller.h"

#include <QObject>
#include <QString>

#include <atomic>

class QProcess;

// The slow work of one screen, on its controller's thread: DDC/CI or the
// monitor power broadcast, command sequences over the serial line or the
// shell, the black screen of the web-view program while the screen is off,
// and the screen's status after each job. Reached only through queued
// signals; answers only through screenStatusReady.
class ScreenControllerJobs : public QObject
{
    Q_OBJECT
public:
    explicit ScreenControllerJobs(int screenNumber, QObject *parent = nullptr);
    // Ends a black screen that still runs.
    ~ScreenControllerJobs() override;

    // One command: a Shell command's exit status, a Hex command's
    // classified reply, -1 for an empty command, one that cannot run or a
    // Shell command that overran its time limit (it is ended with what it
    // started).
    int runCommand(const RS232Configuration &configuration, const ScreenCommand &command);
    // Starts the web-view program's black screen unless it runs, and has
    // the watchdog end it should this program die.
    void startBlackScreen();
    int systemFallbackStatus(const QString &screenIdentifier, ScreenController::ScreenType type, bool assumeOn);
    int rs232Status(const QString &screenIdentifier, const RS232Configuration &configuration);

    bool isBlackScreenRunning() const;

    // From any thread: the commands not yet begun are left out, so that the
    // thread ends soon after the one that runs.
    void stop() { m_stopping.store(true); }

    static void setShellCommandTimeoutForTesting(int milliseconds);

signals:
    void screenStatusReady(int status);

public slots:
    void updateScreenStatus(QString screenIdentifier, ScreenController::ScreenType type, bool screenShouldBeOn,
                            RS232Configuration rs232Configuration);
    void screenOn(QString screenIdentifier, ScreenController::ScreenType type, bool allScreensSame,
                  RS232Configuration rs232Configuration);
    void screenOff(QString screenIdentifier, ScreenController::ScreenType type, bool allScreensSame,
                   RS232Configuration rs232Configuration);
    void screenRemoved(bool removed);

private:
    void stopBlackScreen();
    void runSequence(const RS232Configuration &configuration, const QList<ScreenCommand> &commands);
    QString offMode() const;

    int m_screenNumber;
    QProcess *m_blackScreen;
    bool m_blackScreenShown = false;
    bool m_screenRemoved = false;
    // 0 none, 1 on, 2 off.
    int m_requestedState = 0;
    std::atomic<bool> m_stopping{false};
};
