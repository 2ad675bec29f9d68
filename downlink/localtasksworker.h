#pragma once

#include "downlink/schedule/schedule.h"
#include "downlink/timedworker.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QString>

class BoxStatus;
struct UdcMediaFile;

Q_DECLARE_LOGGING_CATEGORY(lcLocalTasks)

// The LOCAL LOOP on the main thread: never talks to the server and is not
// held back while offline, so it keeps the watchdog informed while the
// worker thread is busy. When the worker thread's relayed heartbeat is
// missing for HEARTBEAT_COMM_TIMEOUT seconds (a server call or a download
// hangs there), it stops the watchdog heartbeat and the watchdog restarts the
// agent.
//
// On its schedules (each due on the first tick) it collects the box status,
// checks disk and temperature readings against the notification limits,
// clears unwanted spot play times and cleans up the user-defined content,
// the charts and old statistics.
class LocalTasksWorker : public TimedWorker
{
    Q_OBJECT

public:
    // The readings the system checks compare with their limits.
    struct Readings
    {
        QMap<QString, QString> systemInfos;
        QList<float> cpuTemperatures;
        QList<float> systemTemperatures;
    };

    LocalTasksWorker(QObject *parent, int intervalSeconds);

    // Writes one notification (module 6) per check that has a reading:
    // free disk space, disk temperature, disk health, then each processor
    // core and each system temperature. Limits are read at each call.
    static void runSystemChecks(const Readings &readings);
    // Deletes the files of removed media records below the user-defined
    // content folder and the folders they leave empty. A record leading
    // outside that folder is skipped; the folder itself always stays.
    static void removeUdcMediaFiles(const QList<UdcMediaFile> &removed);

public slots:
    void run() override;
    // The worker thread's relayed heartbeat; on the main thread.
    void mainTasksHeartbeat();

private:
    void clearSpotPlaytimes();
    void cleanUpUdc();

    QElapsedTimer m_mainTasksHeartbeat;
    BoxStatus *m_boxStatus = nullptr;
    Schedule m_collectAnm;
    Schedule m_collectStatus;
    Schedule m_spotPlaytimes;
    Schedule m_udcCleanup;
    Schedule m_chartCleanup;
    Schedule m_cleanupStats;
};
