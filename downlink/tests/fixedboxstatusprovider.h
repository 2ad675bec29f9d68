#pragma once

// The box status's readings of the machine fixed by the test: sensors,
// SMART, memory, the disk, the adapters, the services and processes, the
// integrity test's folders and day. The bus readings (tool versions, bus
// names, the player's graphics details) stay real: tests run them on their
// private bus.
#include "downlink/boxstatusprovider.h"

#include <QSet>

#include <memory>

namespace ov::test {

struct FixedReadings
{
    QString architecture = QStringLiteral("x86_64");
    QString cpuName;
    BoxStatusProvider::DiskSpace disk;
    BoxStatusProvider::Memory memory;
    int hddTemperature = 0;
    QList<float> cpuTemperatures;
    QList<float> systemTemperatures;
    QString osProductName;
    NetworkDevicePtr activeDevice;
    QList<NetworkDevicePtr> networkDevices;
    QMap<QString, BoxStatusProvider::ServiceState> services;
    QSet<QString> processes;
    QString frameworkDir;
    QString toolsDir;
    QDate today = QDate(2024, 5, 1);
};

class FixedBoxStatusProvider : public BoxStatusProvider
{
public:
    // The readings are shared so that a test can change them between
    // collections of the object that owns the provider.
    explicit FixedBoxStatusProvider(std::shared_ptr<FixedReadings> readings)
        : m_readings(std::move(readings))
    {
    }

    QString architectureName() override { return m_readings->architecture; }
    QString cpuName() override { return m_readings->cpuName; }
    DiskSpace diskSpace() override { return m_readings->disk; }
    Memory memory() override { return m_readings->memory; }
    int hddTemperature() override { return m_readings->hddTemperature; }
    QList<float> cpuTemperatures() override { return m_readings->cpuTemperatures; }
    QList<float> systemTemperatures() override { return m_readings->systemTemperatures; }
    QString osProductName() override { return m_readings->osProductName; }
    NetworkDevicePtr activeDevice() override { return m_readings->activeDevice; }
    QList<NetworkDevicePtr> networkDevices() override { return m_readings->networkDevices; }
    ServiceState serviceState(const QString &tool) override
    {
        return m_readings->services.value(tool, ServiceState::Missing);
    }
    bool isProcessRunning(const QString &tool) override { return m_readings->processes.contains(tool); }
    QString frameworkDir() override { return m_readings->frameworkDir; }
    QString toolsDir() override { return m_readings->toolsDir; }
    QDate today() override { return m_readings->today; }

private:
    std::shared_ptr<FixedReadings> m_readings;
};

} // namespace ov::test
