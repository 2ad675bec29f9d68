#pragma once

#include <QList>
#include <QMap>
#include <QReadWriteLock>
#include <QString>

// One installed tool as the box reports it. The state numbers are the
// server's service states: 0 unknown, 1 stopped, 4 running.
struct ToolInfo
{
    QString name;
    QString version;
    int state = 0;
};

// The agent's picture of the box: tools, system, network, software and video
// facts, the integrity-test results and the last temperature readings. The
// status reports and the notification checks read copies; the local loop
// fills it. One object per process.
//
// Threads: every member is guarded by one recursive read/write lock; the
// getters copy under the read lock, so a reader never sees a half-written
// map.
class BoxStatus
{
public:
    // The process-wide object, made on the first call; null once it has been
    // destroyed at exit.
    static BoxStatus *instance();

    BoxStatus();
    ~BoxStatus();
    BoxStatus(const BoxStatus &) = delete;
    BoxStatus &operator=(const BoxStatus &) = delete;

    QMap<QString, ToolInfo> tools() const;
    QMap<QString, QString> systemInfos() const;
    QMap<QString, QString> networkInfos() const;
    QMap<QString, QString> softwareInfos() const;
    QMap<QString, QString> videoInfos() const;
    QMap<QString, QString> checksumTests() const;
    QList<float> cpuTemperatures() const;
    QList<float> systemTemperatures() const;

    // Test seam: everything the reports read, in one go.
    struct Contents
    {
        QMap<QString, ToolInfo> tools;
        QMap<QString, QString> systemInfos;
        QMap<QString, QString> networkInfos;
        QMap<QString, QString> softwareInfos;
        QMap<QString, QString> videoInfos;
        QMap<QString, QString> checksumTests;
        QList<float> cpuTemperatures;
        QList<float> systemTemperatures;
    };
    void setContentsForTesting(const Contents &contents);

private:
    Contents m_contents;
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
};
