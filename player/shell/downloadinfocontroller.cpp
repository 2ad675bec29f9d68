/*
 * Fetches the agent's download list over D-Bus and turns it into entry objects for QML.
 * updateEntries sends the request, one overload of updateEntriesFinished takes the reply, and the
 * JSON overload rebuilds the list and the pending count. The entries have no QObject parent, so
 * they are freed by hand: removeEntries defers the deletion, and the destructor deletes what is
 * left. removeEntries emits nothing, so its callers announce the change.
 */
#include "shell/downloadinfocontroller.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "shell/downloadinfoentry.h"

#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDownloadInfoController, "dialogs.downloadinfocontroller")

namespace {

constexpr int maxNameLength = 52;

} // namespace

DownloadInfoController::DownloadInfoController(QObject *parent)
    : QObject(parent)
{
}

DownloadInfoController::~DownloadInfoController()
{
    qDeleteAll(m_entries);
}

QList<QObject *> DownloadInfoController::model() const
{
    QList<QObject *> entries;
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        entries << *it;
    return entries;
}

// With the data root "/data/", the target "/data/spots/a.mp4" becomes "/spots/a.mp4" and then
// "spots/a.mp4"; a path outside the root keeps its leading slash.
QString DownloadInfoController::displayName(const QString &dest)
{
    QString name = dest;
    // Only a path that starts with the data root is shortened: the root can
    // also occur inside a longer path.
    QString root = QString::fromStdString(paths::getDataDir());
    // Trailing slashes go so that the root matches whether or not it was configured with one; a
    // root of "/" alone is kept.
    while (root.endsWith(QLatin1Char('/')) && root.size() > 1)
        root.chop(1);
    const bool belowRoot = !root.isEmpty() && name.startsWith(root);
    if (belowRoot)
        name.remove(0, root.size());
    if (name.startsWith(QLatin1Char('\\')) || (belowRoot && name.startsWith(QLatin1Char('/'))))
        name.remove(0, 1);
    // The dots count towards the limit: 53 characters are cut to 49 plus three, while 52 stay
    // whole.
    if (name.size() > maxNameLength)
        name = name.left(maxNameLength - 3) + QStringLiteral("...");
    return name;
}

// The HTTP code shows only for a state without a text of its own: 3 with 404 gives "Error (404)".
QString DownloadInfoController::statusText(int status, int httpCode)
{
    switch (status) {
    case 0:
        return QStringLiteral("New");
    case 1:
        return QStringLiteral("Downloading");
    case 2:
        return QStringLiteral("Inv.Checksum");
    case 4:
        return QStringLiteral("Finished");
    default:
        return QStringLiteral("Error (%1)").arg(httpCode);
    }
}

void DownloadInfoController::updateEntries()
{
    // A call from another thread is queued to this object's thread and repeated there, because the
    // entries and the interface are used without a lock.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "updateEntries", Qt::QueuedConnection);
        return;
    }
    if (!m_interface)
        m_interface = new QDBusInterface(QStringLiteral("com.orvanta.tools.ovDownlink"), QStringLiteral("/"),
                                         QStringLiteral("com.orvanta.tools.ovDownlink.DownloadInfo"),
                                         DBusUtils::sessionBus(), this);
    if (!m_interface->isValid()) {
        removeEntries();
        emit nrEntriesChanged();
        emit modelChanged();
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_interface->asyncCall(QStringLiteral("getDownloadsJSON")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            qOverload<QDBusPendingCallWatcher *>(&DownloadInfoController::updateEntriesFinished));
}

void DownloadInfoController::updateEntriesFinished(QDBusPendingCallWatcher *watcher)
{
    const QDBusPendingReply<QString> reply = *watcher;
    // After an error the entries of the last good answer stay.
    if (reply.isError())
        qCDebug(lcDownloadInfoController, "Error while pulling download info from DL.");
    else if (reply.isFinished() && reply.isValid())
        updateEntriesFinished(reply.argumentAt<0>().toUtf8());
    watcher->deleteLater();
}

void DownloadInfoController::updateEntriesFinished(const QByteArray &jsonEntries)
{
    // Malformed JSON, or a document that is no array, gives an empty array and so an empty list.
    const QJsonArray downloads = QJsonDocument::fromJson(jsonEntries).array();
    m_pending = 0;
    removeEntries();
    // The empty list is announced before new entries are added, so that bindings drop the old
    // entries while deleteLater still keeps them alive.
    emit nrEntriesChanged();
    emit modelChanged();
    for (const QJsonValue &value : downloads) {
        const QJsonObject download = value.toObject();
        const QString name = download.contains(QLatin1String("dest"))
                ? displayName(download.value(QLatin1String("dest")).toString())
                : QString();
        const double progress = download.value(QLatin1String("progress")).toDouble(0);
        const int status = download.value(QLatin1String("status")).toInt(-1);
        const int httpCode = download.value(QLatin1String("httpCode")).toInt(-1);
        if (status == 0 || status == 1)
            ++m_pending;
        m_entries << new DownloadInfoEntry(name, progress, statusText(status, httpCode));
    }
    emit nrEntriesChanged();
    emit modelChanged();
}

// The local entries stay until a later updateEntries brings the agent's new list; before the first
// updateEntries there is no interface and nothing is sent.
void DownloadInfoController::clear()
{
    if (m_interface)
        m_interface->asyncCall(QStringLiteral("clearFinishedDownloads"));
    emit nrEntriesChanged();
}

void DownloadInfoController::removeEntries()
{
    for (DownloadInfoEntry *entry : qAsConst(m_entries))
        entry->deleteLater();
    m_entries.clear();
}
