#pragma once

#include <QObject>

class QSessionManager;

// Tells the window that the user's session is ending, so that it stops
// refusing to close on a box that is not set up yet. Once true, stays true.
class Shutdowndetector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shutdownDetected READ shutdownDetected WRITE setShutdownDetected NOTIFY shutdownDetectedChanged)

public:
    explicit Shutdowndetector(QObject *parent = nullptr);

    bool shutdownDetected() const { return m_shutdownDetected; }
    void setShutdownDetected(bool detected);

public slots:
    // Connected to the application's commit-data request; the session
    // manager may be null when a test stands in for it.
    void shutdownRequested(QSessionManager *sessionManager);

signals:
    void shutdownDetectedChanged();

private:
    bool m_shutdownDetected = false;
};
