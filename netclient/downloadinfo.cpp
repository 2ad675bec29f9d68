/*
 * Keeps a table of downloads by id and serves it over D-Bus. A downloader draws an id with
 * getNextId(), enters the download with addDownload() and then reports progress, HTTP code and
 * status under that id. Calls from other threads are queued to the adaptor's thread, where those
 * of one thread run in the order they were made, so an entry exists before its first update
 * arrives.
 */
#include "netclient/downloadinfo.h"

#include "bus/dbusutils.h"
#include "netclient/downloadrefcounter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>

#include <atomic>

namespace {

std::atomic<DownloadInfo *> s_instance{nullptr};

} // namespace

DownloadInfo::DownloadInfo(QObject *parent)
    : QDBusAbstractAdaptor(parent)
{
}

bool DownloadInfo::isListingProgram()
{
    return DBusUtils::programName() == QLatin1String("ovDownlink");
}

DownloadInfo *DownloadInfo::instance(QObject *parent)
{
    // An existing list is returned whatever the parent, so a worker thread can pass null just to
    // look it up.
    if (DownloadInfo *existing = s_instance.load())
        return existing;
    if (!isListingProgram() || !parent)
        return nullptr;
    DownloadInfo *made = new DownloadInfo(parent);
    DownloadInfo *expected = nullptr;
    // When two threads get here together, one wins; the exchange puts the winner's pointer into
    // expected, and the loser deletes its own object.
    if (!s_instance.compare_exchange_strong(expected, made)) {
        delete made;
        return expected;
    }
    // Connected only for the winner, so deleting a loser above does not clear the pointer.
    QObject::connect(made, &QObject::destroyed, [] { s_instance.store(nullptr); });
    return made;
}

// True means the call was queued and the caller must return. The queued lambda calls the same
// method again, which then finds itself on the right thread and does the work. Lambdas have to
// capture their arguments by value, as they outlive the call.
template<typename Call>
bool DownloadInfo::postedToOwnThread(Call call)
{
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    return true;
}

void DownloadInfo::addDownload(const QString &src, const QString &dest, int id)
{
    if (postedToOwnThread([this, src, dest, id] { addDownload(src, dest, id); }))
        return;
    // One entry per target: a new download to it replaces the earlier one.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->dest == dest)
            it = m_entries.erase(it);
        else
            ++it;
    }
    Entry entry;
    entry.source = src;
    entry.dest = dest;
    m_entries.insert(id, entry);
}

void DownloadInfo::setProgress(int id, qint64 bytesLoaded, qint64 bytesTotal)
{
    if (postedToOwnThread([this, id, bytesLoaded, bytesTotal] { setProgress(id, bytesLoaded, bytesTotal); }))
        return;
    const auto it = m_entries.find(id);
    // Updates for an id that was replaced or cleared in the meantime are dropped.
    if (id < 0 || it == m_entries.end())
        return;
    it->bytesLoaded = bytesLoaded;
    it->bytesTotal = bytesTotal;
}

void DownloadInfo::setFileStatus(int id, int status)
{
    if (postedToOwnThread([this, id, status] { setFileStatus(id, status); }))
        return;
    const auto it = m_entries.find(id);
    if (id < 0 || it == m_entries.end())
        return;
    it->status = status;
}

void DownloadInfo::setHTTPCode(int id, int httpCode)
{
    if (postedToOwnThread([this, id, httpCode] { setHTTPCode(id, httpCode); }))
        return;
    const auto it = m_entries.find(id);
    if (id < 0 || it == m_entries.end())
        return;
    it->httpCode = httpCode;
}

int DownloadInfo::getNumberOfDownloads()
{
    // Counts running transfers, not entries: finished downloads stay in the table until they are
    // cleared.
    return DownloadRefCounter::instance()->count();
}

// 512 of 2048 bytes give 0.25. A finished download gives 1.0 even if its size was never known; an
// unknown id or total gives -1.
double DownloadInfo::getProgress(int id)
{
    const auto it = m_entries.constFind(id);
    if (it == m_entries.cend())
        return -1.0;
    if (it->status == FileState::Finished)
        return 1.0;
    if (it->bytesTotal > 0)
        return double(it->bytesLoaded) / double(it->bytesTotal);
    return -1.0;
}

void DownloadInfo::clearFinishedDownloads()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Comparing with exactly 1.0 works because equal byte counts divide to exactly 1.
        if (getProgress(it.key()) == 1.0 || it->status > FileState::Active)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

QString DownloadInfo::getDownloadsJSON()
{
    QJsonArray list;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        list.append(QJsonObject{
                {QStringLiteral("id"), it.key()},
                {QStringLiteral("source"), it->source},
                {QStringLiteral("dest"), it->dest},
                {QStringLiteral("bytesLoaded"), it->bytesLoaded},
                {QStringLiteral("bytesTotal"), it->bytesTotal},
                {QStringLiteral("progress"), getProgress(it.key())},
                {QStringLiteral("httpCode"), it->httpCode},
                {QStringLiteral("status"), it->status},
        });
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented));
}

int DownloadInfo::getNextId()
{
    // The first id is 1, so a downloader can use -1 for "not listed".
    return ++m_lastId;
}
