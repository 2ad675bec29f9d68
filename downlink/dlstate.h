#pragma once

#include <QDBusAbstractAdaptor>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcDlState)

// The agent's server-communication state on the bus, on the agent's root
// object: whether it may talk to the server now, how long ago it last spoke
// to it successfully (also kept in DATA/.last_server_connection, so the
// answer survives restarts and other programs can read it without the bus),
// and a mail through the server's mail service. Only the tools' group
// reaches the bus (its configuration), which is the callers' check.
//
// Lives on the main thread; the bus calls and the monitor's signal are
// served there. Other threads reach updateConnectionTimer only through a
// queued call (requestConnectionTimerUpdate).
class DLState : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovDownlink.ServerCommunication")
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(qint64 secsSinceLastConnection READ secsSinceLastConnection NOTIFY secsSinceLastConnectionChanged)

public:
    // Made with parent (the application object) on the first call, and
    // connected to the online-state monitor; later calls return it.
    static DLState *instance(QObject *parent);

    bool isConnected() const { return m_isConnected; }
    // Seconds since the last successful status check of this process, else
    // since the stamp of an earlier run (0 when it does not read as a date),
    // else -1.
    qint64 secsSinceLastConnection() const;

public slots:
    // Blocks the main thread for the mail call; its outcome is not reported.
    void sendMail(const QString &recipient, const QString &subject, const QString &content);
    void updateConnectionTimer();

signals:
    void isConnectedChanged(bool isConnected);
    void secsSinceLastConnectionChanged();

private slots:
    void updateIsConnected(bool val);

private:
    explicit DLState(QObject *parent);

    QElapsedTimer m_connectionTimer;
    bool m_isConnected = false;
};

// Marks now as the last successful server contact, from any thread (queued
// to the main thread; returns at once).
void requestConnectionTimerUpdate();
