/*
 * Wraps the update calls of the Headend service: it fills in the box id, sends the request through
 * the inherited proxy and hands package downloads to the inherited downloader. The two commit
 * calls report one update each, and an empty error text is what marks success.
 */
#include "updater/program/updaternetclient.h"

#include "netclient/filedownloader.h"
#include "settings/config.h"
#include "settings/settingkeys.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcUpdaterNet, "client.updaternet")

namespace {

// Shared by all clients of the process and atomic, because clients are constructed on different
// threads. The exchange lets just the first one that finds the setting switched on write the
// warning.
std::atomic<bool> sslWarningGiven{false};

} // namespace

UpdaterNetClient::UpdaterNetClient(const QString &endpoint, Config *settings, QObject *parent)
    : HeadendClient(endpoint, settings, parent)
{
    if (settings->getBool(IGNORE_SSL_ERRORS) && !sslWarningGiven.exchange(true))
        qCWarning(lcUpdaterNet, "IGNORE_SSL_ERRORS does not apply to updates: their server must show a valid certificate.");
    requireVerifiedPeer();
}

QList<TNS__UpdateItem> UpdaterNetClient::getUpdates()
{
    TNS__GetUpdates request;
    request.setABoxId(boxId());
    return proxy()->getUpdates(request).getUpdatesResult().updateItem();
}

void UpdaterNetClient::commitUpdateTransfer(int updateId, const QString &error)
{
    TNS__CommitUpdateTransfer request;
    request.setABoxId(boxId());
    request.setAUpdateID(updateId);
    request.setAErrorMessage(error);
    // The flag is derived from the text: for update 7 an empty error sends true, while "disk full"
    // sends false along with that text.
    request.setAWasOK(error.isEmpty());
    if (!error.isEmpty())
        qCCritical(lcUpdaterNet, "Update download %d failed!", updateId);
    else
        qCInfo(lcUpdaterNet, "Update download %d successful.", updateId);
    proxy()->commitUpdateTransfer(request);
}

void UpdaterNetClient::commitUpdateInstall(int updateId, const QString &error)
{
    TNS__CommitUpdateInstall request;
    request.setABoxId(boxId());
    request.setAUpdateID(updateId);
    request.setAErrorMessage(error);
    request.setAWasOK(error.isEmpty());
    if (!error.isEmpty())
        qCCritical(lcUpdaterNet, "Update %d failed!", updateId);
    else
        qCInfo(lcUpdaterNet, "Update %d successful.", updateId);
    proxy()->commitUpdateInstall(request);
}

FileState UpdaterNetClient::download(const QString &url, const QString &target, quint32 expectedCrc)
{
    return downloader()->download(url, target, expectedCrc, false);
}
