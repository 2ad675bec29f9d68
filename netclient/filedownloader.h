#pragma once

#include "netclient/filestate.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>

class Config;
typedef void CURL;
struct curl_slist;

Q_DECLARE_LOGGING_CATEGORY(lcFileDownloader)

// Fetches one file at a time from a URL into a target path over HTTP(S) with
// libcurl. A partial download is kept as "<target>.tmp" and resumed; the
// result is checked against the CRC-32 the server announced; the download
// refuses to fill the volume of the target; the configured bandwidth limit
// is shared among all transfers of the process (DownloadRefCounter); a
// transfer without progress for two minutes is aborted; the watchdog and the
// thread watchdog are fed during long transfers; in the agent every download
// is published in the download list.
//
// Sound forms: a server that answers a resume with the whole file (200) has
// the partial file truncated before its first byte is written, and the body
// of an error answer is never written into the partial file; a part (206)
// whose Content-Range does not run from the partial file's end to the end of
// the resource is refused (Error) and the partial file removed, so the next
// try starts from zero; a file that could not be written, flushed, synced or
// closed is Error and its partial file removed, so that a full volume is
// emptied again; an answer without a length has the volume's free space
// checked as it arrives, and one that would take the reserve is aborted and
// its partial file removed; the finished file replaces the target in one
// rename. Only http and https URLs are fetched.
//
// A partial file is continued only with what belongs to the same version of
// the resource: the first answer's validator (a strong ETag, else
// Last-Modified) is kept beside it as "<target>.tmp.validator" and sent with
// the resume as If-Range, so that a changed file comes whole (200) and
// replaces the partial one. A partial file without a validator is resumed
// only when a checksum will judge the result; otherwise it is fetched whole.
//
// Used by one thread at a time (its owner's); download() blocks it.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    FileDownloader(const QString &proxyHost, int proxyPort, const QString &proxyUser,
                   const QString &proxyPassword, Config *settings, QObject *parent = nullptr);
    ~FileDownloader() override;

    FileState download(const QString &url, const QString &target, quint32 expectedCrc,
                       bool skipFreeSpaceCheck = false);

    // Removes the partial file of a target and what is kept beside it.
    static void removePartialFile(const QString &target);

    // CRC-32 (zlib's) of the file's content; 0 when it cannot be opened.
    static quint32 crc32OfFile(const QString &path);

    // Test seams: the stall, heartbeat/limit re-check and report times (ms),
    // and the free MB of the volume holding a path.
    static void setTimesForTesting(qint64 stallMs, qint64 heartbeatMs, qint64 reportMs);
    static void setFreeSpaceForTesting(std::function<qint64(const QString &path)> freeMb);
    // Trusts the certificates of this file instead of the system's (tests,
    // and boxes whose server has its own authority).
    void setCaFile(const QString &path);
    // Verifies the peer's certificate and name even when IGNORE_SSL_ERRORS
    // switched that off.
    void requireVerifiedPeer();
    // The receive-speed cap (bytes/s) last applied to the running or last
    // transfer; 0 before the first.
    qint64 speedCap() const { return m_appliedCap.load(); }

public slots:
    // Stores the new cap only; the transfer's own thread applies it.
    void concurrentDownloadsChanged(int count);

private:
    static int progress(void *self, qint64 total, qint64 received, qint64, qint64);
    static size_t write(char *data, size_t size, size_t count, void *self);
    int onProgress(qint64 total, qint64 received);
    size_t onWrite(const char *data, size_t bytes);
    // Decides from the answer's head whether its body goes into the file;
    // false when the transfer must stop.
    bool checkBody();
    static qint64 capFor(int limit, int count);
    qint64 freeMb(const QString &path) const;
    void sendAlive();
    void setStatus(int status);
    bool moveResource(const QString &from, const QString &to);
    // The answer's validator goes beside the partial file (or what was there goes).
    void storeValidator();

    CURL *m_curl = nullptr;
    std::atomic<bool> m_running{false};
    int m_downloadId = -1;
    Config *m_settings;
    double m_lastBytes = 0;
    qint64 m_lastProgressTime = 0;
    int m_freeSpaceState = 0;
    qint64 m_lastHeartbeatTime = 0;
    qint64 m_lastReportTime = 0;
    std::atomic<int> m_currentLimit{0};
    // A cap set from another thread, applied by the transfer's; -1: none.
    std::atomic<qint64> m_pendingCap{-1};
    std::atomic<qint64> m_appliedCap{0};
    void applyCap(qint64 cap);

    // The running transfer.
    std::FILE *m_file = nullptr;
    QString m_tmp;
    QString m_target;
    qint64 m_resumeOffset = 0;
    bool m_bodyChecked = false;
    bool m_writeBody = true;
    bool m_rangeRefused = false;
    // The resource's size as a part (206) announced it; -1 for a whole answer.
    qint64 m_partTotal = -1;
    // The first failed write of the body and its errno.
    bool m_writeFailed = false;
    int m_writeErrno = 0;
    // Received bytes at the last free-space check of an answer without a length.
    qint64 m_spaceCheckedAt = 0;
    // The transfer was aborted because its answer, of no announced length, took the reserve.
    bool m_volumeFilled = false;
    // The request's headers (If-Range of a resume); owned.
    curl_slist *m_headers = nullptr;
    // The box's own CA certificates (PEM) for libcurl's TLS set-up.
    QByteArray m_boxCa;
    // libcurl's error text of the transfer (CURL_ERROR_SIZE bytes).
    char m_errorText[256] = {};
};
