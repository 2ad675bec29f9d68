#pragma once

#include "overseer/worker.h"

#include <QLoggingCategory>
#include <QObject>

class NetworkDeviceManager;

Q_DECLARE_LOGGING_CATEGORY(lcNetworkWorker)

// Restarts the machine's network configuration while the server agent has
// been out of contact for long: the agent's last-contact stamp older than
// 10 minutes starts the count, and once the offline time passes 10 minutes
// more the network is taken down and up again (then again every 10
// minutes). Boxes without a box id or set up as offline players are left
// alone.
//
// Lives on a thread of its own: the restart blocks that thread until both
// steps have run. Time is measured on the watchdog's monotonic clock, so
// setting the wall clock never shortens or stretches the offline time.
class NetworkWorker : public QObject, public Worker
{
    Q_OBJECT
public:
    explicit NetworkWorker(QObject *parent = nullptr);
    ~NetworkWorker() override;

    void doWork() override;

    // How long the box counts as offline (ms).
    qint64 offlineMs() const;

    // The pause between two runs (30000 ms).
    static int tickIntervalMs();
    static void setTickIntervalForTesting(int milliseconds);

private:
    void restartOfflineTimer();

    NetworkDeviceManager *m_devices;
    qint64 m_offlineSince;
    bool m_offlinePlayer;
};
