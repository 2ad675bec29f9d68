#pragma once

#include <QObject>
#include <QString>

class ServiceHandlingSCM;

// The service of the box's bus daemon, "ovdbus": its command line runs the
// current tools version's launcher with --ipc. A thin layer over the service
// handling that fixes name, display name and command line; it logs nothing
// itself.
class IPCService : public QObject
{
    Q_OBJECT
public:
    IPCService(QObject *parent, const QString &version);

    static QString serviceName();
    static QString displayName() { return QStringLiteral("Orvanta Framework - DBus Service"); }
    static QString serviceCommandLine();

    bool exists() const;
    // Installs the service, then sets it to automatic start.
    bool install();
    // Points the installed service at the current launcher, then sets it to
    // automatic start; its other settings stay.
    bool replace();
    bool stop();
    bool deactivate();
    bool isActivated() const;
    bool isRunning() const;
    bool remove();

private:
    QString m_version;
    ServiceHandlingSCM *m_handling;
};
