#pragma once

#include "netclient/filestate.h"

#include <QDBusAbstractAdaptor>
#include <QMap>
#include <QString>

#include <atomic>

// The list of the downloads the agent's file downloader has started, with
// their progress, HTTP code and state, offered on the bus so that the player
// can show it. Attached to the agent's main object, which the agent exports
// at "/"; only the agent (DBusUtils::programName() "ovDownlink") has one:
// instance() gives no list in any other program. Only the tools' group
// reaches the bus (its configuration), which is the callers' check.
//
// The adaptor belongs to the main thread. The setters may be called from any
// thread: off the adaptor's thread they post themselves to it and return at
// once, so the map only ever changes there. getNextId() is atomic and may be
// called from any thread; the getters run on the main thread.
class DownloadInfo : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovDownlink.DownloadInfo")

public:
    struct Entry
    {
        QString source;
        QString dest;
        qint64 bytesLoaded = 0;
        qint64 bytesTotal = 0;
        int status = FileState::New;
        int httpCode = 0;
    };

    // The one list of the process, made with parent on the first call; null
    // outside the agent.
    static DownloadInfo *instance(QObject *parent);
    // The program whose downloads are listed.
    static bool isListingProgram();

    // Snapshot for the program itself; main thread.
    QMap<int, Entry> entries() const { return m_entries; }

public slots:
    void addDownload(const QString &src, const QString &dest, int id);
    void setProgress(int id, qint64 bytesLoaded, qint64 bytesTotal);
    void setFileStatus(int id, int status);
    void setHTTPCode(int id, int httpCode);
    int getNumberOfDownloads();
    double getProgress(int id);
    Q_NOREPLY void clearFinishedDownloads();
    QString getDownloadsJSON();
    int getNextId();

private:
    explicit DownloadInfo(QObject *parent);
    // Posts the call to the adaptor's thread when made on another one.
    template<typename Call>
    bool postedToOwnThread(Call call);

    QMap<int, Entry> m_entries;
    std::atomic<int> m_lastId{0};
};
