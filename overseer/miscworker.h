#pragma once

#include "overseer/worker.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QTime>

Q_DECLARE_LOGGING_CATEGORY(lcMiscWorker)

// The watchdog's 2 s worker: the scheduled reboot (or log-off) inside the
// daily frame, spread over the frame by the box id; once per installation the
// checksum lists of the current framework and tools versions where they are
// missing; jumps of the wall clock; and, where the graphical session comes up
// after the watchdog, the log-on. Main thread only.
class MiscWorker : public QObject, public Worker
{
    Q_OBJECT
public:
    explicit MiscWorker(QObject *parent = nullptr);

    void doWork() override;
    void waitForLogin() { m_waitingForLogin = true; }

    QTime rebootTime() const { return m_rebootTime; }
    // The marker of the checksum step (DATA/cache/ovOverseer/lastCheckTime).
    static QString checksumMarkerPath();

signals:
    void timeChangeDetected();
    void loginDetected();

private:
    void checkScheduledReboot();
    void writeMissingChecksumLists();

    QDateTime m_lastTick;
    QTime m_frameStart;
    QTime m_frameEnd;
    QTime m_rebootTime;
    int m_ticks = 0;
    bool m_checksumsDone = false;
    bool m_waitingForLogin = false;
};
