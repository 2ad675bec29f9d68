#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// A snapshot of one network adapter, filled once by
// NetworkDeviceManager::networkDevices and never updated: ask again for
// fresh data. Always held by NetworkDevicePtr.
class NetworkDevice : public QObject
{
    Q_OBJECT
public:
    struct Ipv4
    {
        bool configured = false;  // not filled on this platform
        bool dhcpActive = true;
        QByteArray address;
        QByteArray netmask;
        QByteArray gateway;       // the box's default gateway, the same for every adapter
        QList<QByteArray> dnsServers; // the box's resolvers in the system's order
    };

    using QObject::QObject;

    QByteArray name;                          // the interface's system name
    QString uni;                              // not filled on this platform
    int kind = 1;                             // not filled on this platform
    QByteArray humanReadableName = "Unknown";
    QByteArray label = "Unknown";             // not filled on this platform
    QByteArray macAddress = "00:00:00:00:00:00";
    bool connected = false;                   // up and running
    Ipv4 ipv4;
};

using NetworkDevicePtr = QSharedPointer<NetworkDevice>;
