#pragma once

#include "downlink/schedule/schedule.h"
#include "updater/program/confirmedupdates.h"
#include "updater/updatestate.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QThread>
#include <QTimer>

#include <functional>

class UpdateConfirmer;
class UpdateDownloader;
class UpdateWorkerImpl;

Q_DECLARE_LOGGING_CATEGORY(lcUpdater)

// The core of the updater program: the update database (update.db, 0600 for
// the updater's account, so only it or root can queue a package), the two
// schedules on a 30 s tick (download offered updates; install and confirm),
// the install windows, one installer run at a time on its own thread, the
// confirmation to the server and the reboot a confirmed update asks for.
// Main thread, which makes no call to the server; the download side runs on
// "DownloadThread", the confirmations on "ConfirmThread", and both write the
// same table under the one database mutex, which no call to the server holds.
class Updater : public QObject
{
    Q_OBJECT

public:
    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    void start();
    bool addUpdateFile(const QString &path, bool reboot);

    // The install window test on "hh:mm" texts: "00:00" leaves its side open,
    // both bounds count.
    static bool isWindowOpen(const QString &from, const QString &to, const QString &now);
    // The id of the downloaded row that may be installed at now (the lowest
    // such id); 0 when none.
    int nextInstallable(const QDateTime &now);

    // Ends the download, confirmation and installer threads for the
    // program's exit: asks each to stop, then waits for them, at most waitMs
    // in all. A thread that does not stop is left running (the process exits
    // without destroying it).
    void stopThreads(int waitMs);

    QString databaseFile() const { return m_databaseFile; }

    // Test seams: the tick (30000 ms), the longest installation (60 min), and
    // the clock of the install windows and the start times.
    static void setTickIntervalForTesting(int milliseconds);
    static void setInstallLimitForTesting(int minutes);
    static void setClockForTesting(std::function<QDateTime()> clock);
    static QDateTime now();

signals:
    void downloadUpdates();

public slots:
    void updateState(int id, update_state_t s, const QString &error);
    // Asks the confirmation thread for a run (one for all asked while it is busy).
    void confirmUpdates();
    void tick();
    void installUpdates();

private:
    void openDatabase();
    void setPermissions();
    void startInstallation(int id, const QString &file, bool reboot);
    bool unverifiedUpdatesAllowed();

    QString m_databaseFile;
    bool m_ready = false;
    QRecursiveMutex m_mutex;
    ConfirmedUpdates m_confirmed;
    Schedule m_downloadSchedule;
    Schedule m_applySchedule;
    QTimer m_timer;
    QThread m_downloadThread;
    UpdateDownloader *m_downloader = nullptr;
    QThread m_confirmThread;
    UpdateConfirmer *m_confirmer = nullptr;
    QPointer<UpdateWorkerImpl> m_worker;
    QElapsedTimer m_workerClock;
};
