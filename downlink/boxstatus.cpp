#include "downlink/boxstatus.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <atomic>

namespace {

std::atomic<bool> destroyed{false};
BoxStatus *theInstance = nullptr;

} // namespace

BoxStatus *BoxStatus::instance()
{
    if (destroyed)
        return nullptr;
    static BoxStatus status;
    theInstance = &status;
    return &status;
}

BoxStatus::BoxStatus() = default;

BoxStatus::~BoxStatus()
{
    if (this == theInstance)
        destroyed = true;
}

QMap<QString, ToolInfo> BoxStatus::tools() const
{
    QReadLocker locker(&m_lock);
    return m_contents.tools;
}

QMap<QString, QString> BoxStatus::systemInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.systemInfos;
}

QMap<QString, QString> BoxStatus::networkInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.networkInfos;
}

QMap<QString, QString> BoxStatus::softwareInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.softwareInfos;
}

QMap<QString, QString> BoxStatus::videoInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.videoInfos;
}

QMap<QString, QString> BoxStatus::checksumTests() const
{
    QReadLocker locker(&m_lock);
    return m_contents.checksumTests;
}

QList<float> BoxStatus::cpuTemperatures() const
{
    QReadLocker locker(&m_lock);
    return m_contents.cpuTemperatures;
}

QList<float> BoxStatus::systemTemperatures() const
{
    QReadLocker locker(&m_lock);
    return m_contents.systemTemperatures;
}

void BoxStatus::setContentsForTesting(const Contents &contents)
{
    QWriteLocker locker(&m_lock);
    m_contents = contents;
}
