#pragma once

#include "player/core/iplaylistpostprocessor.h"
#include "playlist/playlist.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcAsyncPlaylistReader) // "file.asyncplaylistreader"

// Reads the playlist of one screen on the global thread pool and hands it to
// the window worker (playlistDone); a read started later supersedes one
// still running, whose result is dropped. Watches the screen's default playlist,
// the playlist folder and a non-default playlist being played; an MD5 of the
// file tells a change from a mere write, and one second after the last
// change the default playlist is read again. A screen without a playlist
// file gets the built-in default playlist and picture first.
//
// Lives on the window worker's thread; the reads and checksum checks run on
// pool threads and share only the fields under m_mutex (and the default
// path, which never changes).
class AsyncPlaylistReader : public QObject
{
    Q_OBJECT

public:
    using PostProcessorMaker = std::function<std::unique_ptr<IPlaylistPostProcessor>()>;

    AsyncPlaylistReader(QObject *parent, int screenNumber);
    ~AsyncPlaylistReader() override;

    void clearLastPlaylist();
    QString defaultPath() const { return m_defaultPath; }

    // The post-processors every reader made later runs, in this order (the
    // website-cookie step registers itself here). GUI thread, at start-up.
    static void registerPostProcessor(PostProcessorMaker maker);

    // The file checksum: MD5 of the bytes read in text mode; empty (with a
    // critical message) when the file is missing or cannot be opened.
    static QByteArray fileChecksum(const QString &path);

    // Test seam: the refresh delay (1000 ms).
    void setRefreshDelayForTesting(int milliseconds) { m_refreshTimer.setInterval(milliseconds); }

signals:
    void playlistDone(const ov::psdata::Playlist &playlist, const QString &filepath, bool forcedSwitch);

public slots:
    void readDefaultPlaylist(bool forcedSwitch);
    void readPlaylistFile(const QString &filepath, bool forcedSwitch);

private slots:
    void fileChanged(const QString &path);
    void directoryChanged(const QString &path);
    void prepareDefaultPlaylist();

private:
    // serial: the read's number; only the latest read records its file as
    // the current playlist.
    ov::psdata::Playlist processPlaylistFile(const QString &filePath, quint64 serial);
    void installBuiltInDefault();
    void startRefresh();
    void watch(const QString &path);
    void checkCurrentAfterDirectoryChange();
    // Runs a checksum check on the global pool; the reader waits for the
    // checks still running when it is destroyed.
    void runCheck(std::function<void()> check);

    int m_screenNumber;
    // Read by the pool threads without the mutex: never changes.
    const QString m_defaultPath;
    QFutureWatcher<ov::psdata::Playlist> *m_readWatcher = nullptr;
    // Every read started and not yet known to be over, superseded ones too:
    // the destructor waits for them all.
    QList<QFuture<ov::psdata::Playlist>> m_reads;
    QMutex m_mutex;
    quint64 m_readSerial = 0;
    QString m_currentPath;
    QByteArray m_currentHash;
    QByteArray m_defaultHash;
    QTimer m_refreshTimer{this};
    QFileSystemWatcher m_fileWatcher{this};
    std::vector<std::unique_ptr<IPlaylistPostProcessor>> m_postProcessors;
    QList<QFuture<void>> m_checks;
};
