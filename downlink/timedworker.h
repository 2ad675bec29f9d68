#pragma once

#include <QLoggingCategory>
#include <QObject>

class DLNetClient;
class SWGClientConfigProvider;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcTimedWorker)

// The base of every periodic duty of the agent: a repeating timer that calls
// run. A worker that talks to the server is held back while the box is
// offline; the ticks of an offline period collapse into one run as soon as
// the box is back online. An interval of 0 or less switches the worker off.
// The worker, its timer and run belong to one thread; start and stop are
// called there or queued.
class TimedWorker : public QObject
{
    Q_OBJECT

public:
    TimedWorker(QObject *parent, int intervalSeconds, bool onlineDependent);
    ~TimedWorker() override;

    // The server client run uses; owned by whoever hands it in (the worker
    // thread), never by the worker. A worker that talks to the server and was
    // handed none makes its own at its first run, as its child.
    void setClient(DLNetClient *client);
    DLNetClient *client() const { return m_client; }

    int interval() const { return m_interval; }
    // The timer's milliseconds: the interval, or the largest a timer takes.
    int timerInterval() const;

public slots:
    void start();
    void stop();

signals:
    void started();
    void stoped();

protected:
    virtual void run() = 0;
    // For a worker whose interval is fixed in the code rather than set: its
    // timer follows the fixed periods' test scale (FixedIntervals).
    void useFixedInterval();

private slots:
    void triggerWork();
    void handleOnlineStateChange(bool online);

private:
    bool m_onlineDependent;
    DLNetClient *m_client = nullptr;
    SWGClientConfigProvider *m_restConfig;
    int m_interval;
    bool m_online = false;
    bool m_pendingTrigger = false;
    QTimer *m_timer;
};
