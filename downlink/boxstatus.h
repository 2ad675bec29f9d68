#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QReadWriteLock>
#include <QString>

#include <memory>

class BoxStatusProvider;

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
// The system, network and software maps are also written to the statistics
// cache, and each collection takes the cache's rows of the last 24 hours in
// their place: a value that could not be read this time (a failed sensor,
// the graphics keys while the player is down) is still reported for a day.
//
// Threads: every member is guarded by one recursive read/write lock; the
// getters copy under the read lock, so a reader never sees a half-written
// map. The collection holds the write lock while it asks the tools and the
// player over the bus (up to 2000 ms a call), so a reader may wait that
// long; the integrity test hashes without the lock.
class BoxStatus
{
public:
    // The process-wide object, made (and filled) on the main thread's first
    // call; null on another thread before that, and once it has been
    // destroyed at exit.
    static BoxStatus *instance();

    // Both run a full collection: from the running system, or from the
    // provider's readings.
    BoxStatus();
    explicit BoxStatus(std::unique_ptr<BoxStatusProvider> provider);
    ~BoxStatus();
    BoxStatus(const BoxStatus &) = delete;
    BoxStatus &operator=(const BoxStatus &) = delete;

    // The full collection: tools, system, network and software facts, the
    // cache, then the integrity test (once per calendar day). Main thread.
    void collectAll();
    // The tools' versions and states alone, for the quick status.
    void refreshToolInfos();

    QMap<QString, ToolInfo> tools() const;
    QMap<QString, QString> systemInfos() const;
    QMap<QString, QString> networkInfos() const;
    QMap<QString, QString> softwareInfos() const;
    QMap<QString, QString> videoInfos() const;
    QMap<QString, QString> checksumTests() const;
    QList<float> cpuTemperatures() const;
    QList<float> systemTemperatures() const;

    // The differences between a folder and its "ov.md5" list: a listed file
    // that is missing or changed and a file that is not listed count one
    // each; -1 when the folder or its list cannot be read.
    static int countChecksumDifferences(const QString &folder);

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
    // Test seam: the provider the process-wide object is made with; set it
    // before the first instance() call.
    static void setInstanceProviderForTesting(std::unique_ptr<BoxStatusProvider> provider);

private:
    void registerToolVersions();
    void registerToolVersion(const QString &tool);
    void readToolInfos();
    int toolState(const QString &tool);
    void collectSystemInfos();
    void collectGraphicsInfos();
    void collectTemperatures();
    void collectNetworkInfos();
    void collectSoftwareInfos();
    void reloadFromCache();
    void runChecksumTests();

    std::unique_ptr<BoxStatusProvider> m_provider;
    bool m_firstCollection = true;
    Contents m_contents;
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    QDate m_lastChecksumTest;
};
