#pragma once

#include "netclient/filestate.h"
#include "netclient/headendclient.h"

#include <QList>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdaterNet)

// The updater's side of the Headend service: the offered updates and the two
// confirmations, each a synchronous call on the calling thread, and the
// package download through the client's own downloader. Its peer must always
// show a valid certificate: IGNORE_SSL_ERRORS does not reach it.
// One object per thread that uses it (the main thread's confirmations, the
// download thread's run).
class UpdaterNetClient : public HeadendClient
{
    Q_OBJECT

public:
    UpdaterNetClient(const QString &endpoint, Config *settings, QObject *parent = nullptr);

    // The server's list; empty when the call failed.
    QList<TNS__UpdateItem> getUpdates();
    void commitUpdateTransfer(int updateId, const QString &error);
    void commitUpdateInstall(int updateId, const QString &error);

    FileState download(const QString &url, const QString &target, quint32 expectedCrc);
};
