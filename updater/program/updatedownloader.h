#pragma once

#include "updater/program/updatetableuser.h"
#include "updater/updatestate.h"

#include <QLoggingCategory>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

class TNS__UpdateItem;

Q_DECLARE_LOGGING_CATEGORY(lcUpdateDownloader)

// The download side of the updater, living on its thread "DownloadThread":
// asks the server for the updates of this box, stores each in the update
// table, fetches its package and tells the server how the transfer went.
//
// Its connection to the update database and its server client are made on
// its thread at the first run (UpdateTableUser). An offer of an update
// that the updater confirmed after the offer was asked for is stale and left
// alone.
//
// A package reaches state "downloaded" only after the checks that stand
// between the server and code run as the installer's account: a real
// checksum, a verified TLS source when the box talks HTTPS (a plain-HTTP box
// needs the signing key, or ALLOW_UNVERIFIED_UPDATES), and the detached
// signature "<URL>.sig" when a signing key is installed.
class UpdateDownloader : public UpdateTableUser
{
    Q_OBJECT

public:
    UpdateDownloader(const QString &databaseFile, QRecursiveMutex *mutex, ConfirmedUpdates *confirmed,
                     const QString &endpoint, QObject *parent = nullptr);

    // The date before the first "T" of a server date-time text.
    static QString datePart(const QString &dateTime);
    // "hh:mm" of a server date-time text: after its first "T", cut at the
    // first ".", the first five characters. A text without "T" that is a
    // time ("hh:mm" or "hh:mm:ss") gives its first five characters, anything
    // else "00:00".
    static QString timePart(const QString &dateTime);
    // The bare file name of the URL, made unique per update: "<id>-<name>";
    // empty when the URL names no usable file.
    static QString localFileName(int updateId, const QString &url);
    // The private folder the packages are kept in, "<updates>/ovUpdater/";
    // made 0700, and made anew when someone else owns it or may write it.
    // Empty when it cannot be made.
    static QString packagesFolder();

public slots:
    void downloadUpdates();

signals:
    void updateState(int id, update_state_t state, const QString &error);

private:
    // offerMark: the confirmations' mark taken before the offer was asked for.
    void downloadUpdate(const TNS__UpdateItem &item, quint64 offerMark);
    void cancelUpdate(int id);
    // Why the package may not be downloaded at all; empty when it may.
    QString refusalBeforeDownload(const TNS__UpdateItem &item) const;
    QString checkSignature(const QString &url, const QString &file);
    void fail(int id, const QString &file, const QString &reason);
};
