#pragma once

#include "net/networkdevice.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

class NetworkDeviceManager;

// Where the box status gets its figures from: the machine, the bus, the
// service layer, the network adapters, the installed folders and the
// calendar. Each function is one reading; this class answers from the
// running system, and tests derive from it to hand in fixed readings for
// what a test machine cannot show (sensors, SMART, the disk, the day).
//
// Used by one BoxStatus on the thread that collects (the agent's main
// thread); the bus readings block for up to 2000 ms each.
class BoxStatusProvider
{
public:
    struct DiskSpace
    {
        uint64_t freeBytes = 0;
        uint64_t totalBytes = 0;
    };
    // In KiB, 0 when unknown.
    struct Memory
    {
        uint64_t availablePhysicalKb = 0;
        uint64_t availableVirtualKb = 0;
        uint64_t totalPhysicalKb = 0;
        uint64_t totalVirtualKb = 0;
    };
    enum class ServiceState { Missing, Stopped, Running };

    BoxStatusProvider();
    virtual ~BoxStatusProvider();
    BoxStatusProvider(const BoxStatusProvider &) = delete;
    BoxStatusProvider &operator=(const BoxStatusProvider &) = delete;

    virtual QString architectureName();
    virtual QString cpuName();
    // The volume of the data root, where content is stored.
    virtual DiskSpace diskSpace();
    virtual Memory memory();
    // Degrees Celsius of the first disk from its SMART data; 0 when unknown.
    virtual int hddTemperature();
    virtual QList<float> cpuTemperatures();
    virtual QList<float> systemTemperatures();
    virtual QString osProductName();

    // The first connected adapter (null when none) and every adapter but
    // the loopback ones.
    virtual NetworkDevicePtr activeDevice();
    virtual QList<NetworkDevicePtr> networkDevices();

    // The tool's Version over the bus; empty when it does not answer.
    virtual QString toolVersion(const QString &tool);
    // The tool's bus name is owned.
    virtual bool isOnBus(const QString &tool);
    virtual ServiceState serviceState(const QString &tool);
    // A process whose executable is named tool runs.
    virtual bool isProcessRunning(const QString &tool);
    // A property of the first player's graphics details; invalid when the
    // player does not answer.
    virtual QVariant playerGraphicsProperty(const QString &property);

    // The folders the integrity test walks, and the local calendar day it
    // runs on.
    virtual QString frameworkDir();
    virtual QString toolsDir();
    virtual QDate today();

private:
    std::unique_ptr<NetworkDeviceManager> m_networkDevices;
};
