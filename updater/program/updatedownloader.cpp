/*
 * Turns the server's offers into rows of the update table and checked packages on disk. A run
 * notes the confirmation mark, asks for the offers and handles them one after another, so a long
 * transfer delays those behind it. An install or execute offer is first written as a row, then
 * checked, fetched and recorded, and it ends in a state signal followed by a report to the server;
 * a cancel offer removes package and row. The shared mutex covers the table work, while transfers
 * and server calls run without it.
 */
#include "updater/program/updatedownloader.h"

#include "base/paths.h"
#include "netclient/filedownloader.h"
#include "settings/settingkeys.h"
#include "updater/packagesignature.h"
#include "updater/program/confirmedupdates.h"
#include "updater/program/updaterconfig.h"
#include "updater/program/updaternetclient.h"
#include "updater/program/verifiedpackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUpdateDownloader, "updatedownloader")

namespace {

const QString downloadFailed = QStringLiteral("Downloading update file failed!");

// The job types of the server's items that the updater acts on.
constexpr int jobInstall = 0;
constexpr int jobExecute = 1;
constexpr int jobCancel = 3;

// Removes the finished package together with what a broken-off transfer left. fail() passes an
// empty name when no local path could be formed, and then there is nothing to remove.
void removePackage(const QString &file)
{
    if (file.isEmpty())
        return;
    VerifiedPackage::remove(file);
    FileDownloader::removePartialFile(file);
}

} // namespace

UpdateDownloader::UpdateDownloader(const QString &databaseFile, QRecursiveMutex *mutex, ConfirmedUpdates *confirmed,
                                   const QString &endpoint, QObject *parent)
    : UpdateTableUser(QStringLiteral("UPDATE_DOWNLOAD"), databaseFile, mutex, confirmed, endpoint, parent)
{
}

// The updater compares this text with today's date as "yyyy-MM-dd", so the part before the "T" has
// to come in that form to sort rightly. A text without "T" passes through whole.
QString UpdateDownloader::datePart(const QString &dateTime)
{
    const int t = dateTime.indexOf(QLatin1Char('T'));
    return t < 0 ? dateTime : dateTime.left(t);
}

// For a text ending in "T08:30:00.000" the dot cuts the time to "08:30:00" and the first five
// characters give "08:30". The two-digit form matters because Updater::isWindowOpen compares the
// times as text.
QString UpdateDownloader::timePart(const QString &dateTime)
{
    const int t = dateTime.indexOf(QLatin1Char('T'));
    if (t >= 0) {
        QString time = dateTime.mid(t + 1);
        const int dot = time.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            time.truncate(dot);
        return time.left(5);
    }
    static const QRegularExpression bareTime(QStringLiteral("^\\d\\d:\\d\\d(:\\d\\d)?$"));
    if (bareTime.match(dateTime).hasMatch())
        return dateTime.left(5);
    qCWarning(lcUpdateDownloader, "Install time '%s' holds no time, taking 00:00.", qUtf8Printable(dateTime));
    // As a window bound "00:00" means no limit in Updater::isWindowOpen, so an unreadable time
    // leaves that side of the window open.
    return QStringLiteral("00:00");
}

// The URL is cut at its last slash and then at its last backslash, so no separator remains that
// could lead out of the package folder: update 12 with ".../pkg/tool.zip" gives "12-tool.zip". The
// id in front keeps equally named packages of two updates apart.
QString UpdateDownloader::localFileName(int updateId, const QString &url)
{
    QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar()))
        return QString();
    return QStringLiteral("%1-%2").arg(updateId).arg(name);
}

QString UpdateDownloader::packagesFolder()
{
    const QString folder = QString::fromStdString(paths::getUpdatesDir()) + QStringLiteral("ovUpdater");
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat info {};
    // lstat looks at the entry itself, so a link under this name fails the directory test instead
    // of being judged by its target. Without an entry the block is skipped and the folder is made
    // below.
    if (::lstat(encoded.constData(), &info) == 0) {
        const bool trusted = S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
                             && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        if (!trusted) {
            qCWarning(lcUpdateDownloader, "Replacing the package folder '%s': it was not the updater's alone.",
                      encoded.constData());
            // A directory goes with its contents, so packages kept in it are gone too. Of a link
            // only the link itself is removed, not its target.
            if (S_ISDIR(info.st_mode))
                QDir(folder).removeRecursively();
            else
                QFile::remove(folder);
        }
    }
    // mkdir makes a single level, so the parent folders must exist first. EEXIST is the usual case
    // of a folder that passed the check above.
    QDir().mkpath(QString::fromStdString(paths::getUpdatesDir()));
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Only the updater's own folder gets the mode: a link that a member put
    // in its place meanwhile is not followed.
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || ::chmod(encoded.constData(), 0700) != 0)
        return QString();
    return folder + QLatin1Char('/');
}

void UpdateDownloader::downloadUpdates()
{
    const QString error = openDatabase();
    if (!error.isEmpty()) {
        qCCritical(lcUpdateDownloader, "Cannot open the update database: %s", qUtf8Printable(error));
        return;
    }
    // The mark is taken before the request goes out. A confirmation made while the server is still
    // answering then counts as later than the offer, and downloadUpdate drops the offer; a mark
    // taken after the answer would miss it, and the update could be installed again.
    quint64 offerMark = 0;
    {
        QMutexLocker locker(m_mutex);
        offerMark = m_confirmed->mark();
    }
    const QList<TNS__UpdateItem> items = client()->getUpdates();
    for (const TNS__UpdateItem &item : items) {
        if (QThread::currentThread()->isInterruptionRequested())
            return;
        qCDebug(lcUpdateDownloader, "Got update (%d).", item.iD());
        // A name the reader did not know (or no name) reads as 0, which would
        // install: only the names of the table act.
        if (!item.jobTypeNR().isRecognised()) {
            qCWarning(lcUpdateDownloader, "Skipping update %d: its job type is not one the updater knows.", item.iD());
            continue;
        }
        // A number other than the three constants matches neither branch below, and the offer is
        // passed over.
        const int job = int(item.jobTypeNR().type());
        if (job == jobInstall || job == jobExecute) {
            // The limit is read anew for each such offer and stands inside this branch, so a
            // cancel offer still acts while downloads are barred. A skipped offer gets no row and
            // no report to the server.
            if (UpdaterConfig::instance()->getDownloadLimit() < 0) {
                qCInfo(lcUpdateDownloader, "Won't download updates due to currently set download limit.");
                continue;
            }
            downloadUpdate(item, offerMark);
        } else if (job == jobCancel) {
            cancelUpdate(item.iD());
        }
    }
}

// Judges by the offer, the settings and the key alone, so a refused package costs no transfer.
QString UpdateDownloader::refusalBeforeDownload(const TNS__UpdateItem &item) const
{
    const quint32 crc = item.cRC();
    if (crc == 0 || crc == 0xFFFFFFFFu)
        return QStringLiteral("The server gave no checksum for the package");
    UpdaterConfig *config = UpdaterConfig::instance();
    const PackageSignature::KeyState key = PackageSignature::keyState();
    // The second call fetches the reason text. An unusable key refuses the update with HTTPS on or
    // off; treated as no key, it would make checkSignature skip its check.
    if (key == PackageSignature::KeyState::Unusable) {
        QString why;
        PackageSignature::keyState(&why);
        return why;
    }
    // With HTTPS on, the package's URL must be https even when a signing key is present, since the
    // URL comes from the offer and not from the configured server address. With HTTPS off, a
    // usable key is enough here because checkSignature follows the transfer.
    if (config->getBool(HTTPS)) {
        if (QUrl(item.uRL()).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            return QStringLiteral("The package URL '%1' is not https").arg(item.uRL());
    } else if (key == PackageSignature::KeyState::None && !config->getBool(ALLOW_UNVERIFIED_UPDATES)) {
        return QStringLiteral("Update packages need HTTPS or a signing key");
    }
    return QString();
}

// Runs once the package is on disk, since the signature is verified against the file. Without a
// key the empty text lets the package pass, so whether a box may work without one has to be
// settled earlier, in refusalBeforeDownload.
QString UpdateDownloader::checkSignature(const QString &url, const QString &file)
{
    if (PackageSignature::keyState() == PackageSignature::KeyState::None)
        return QString();
    const QString signature = file + QStringLiteral(".sig");
    // A signature left by an earlier offer goes first, whole or partial, so that the one verified
    // is the one fetched now.
    QFile::remove(signature);
    FileDownloader::removePartialFile(signature);
    const FileState state = client()->download(url + QStringLiteral(".sig"), signature, 0);
    QString why;
    // The && keeps verify from running on a signature that did not arrive whole. In that case why
    // is still empty, which would read as success, so the unfinished fetch returns a text of its
    // own below.
    const bool ok = state == FileState::Finished && PackageSignature::verify(file, signature, &why);
    // Kept beside a good package: it is checked again before the install.
    if (!ok)
        QFile::remove(signature);
    if (state != FileState::Finished)
        return QStringLiteral("The signature '%1.sig' could not be fetched").arg(url);
    return ok ? QString() : why;
}

// The precise reason goes to the log, while the row and the server get the same fixed text. The
// signal is emitted before the server call, which can block, so the updater can mark the row
// failed without waiting for the answer.
void UpdateDownloader::fail(int id, const QString &file, const QString &reason)
{
    qCCritical(lcUpdateDownloader, "Refusing update %d: %s.", id, qUtf8Printable(reason));
    qCCritical(lcUpdateDownloader, "Downloading update file '%s' failed!", qUtf8Printable(file));
    removePackage(file);
    emit updateState(id, UPDATE_FAILED, downloadFailed);
    client()->commitUpdateTransfer(id, downloadFailed);
}

void UpdateDownloader::downloadUpdate(const TNS__UpdateItem &item, quint64 offerMark)
{
    const int id = item.iD();
    // Asked before the row is written: without a server the table stays as it was, and a later run
    // can take the offer up again.
    if (!client()->checkStatus()) {
        qCCritical(lcUpdateDownloader, "Unable to connect to the server.");
        return;
    }
    qCDebug(lcUpdateDownloader, "Downloading update (%d)", id);
    const QString url = item.uRL();
    if (url.isEmpty())
        return;

    const QString name = localFileName(id, url);
    const QString folder = packagesFolder();
    const QString file = name.isEmpty() || folder.isEmpty() ? QString() : folder + name;
    {
        // One look at the row and the confirmations, and the row written, under one lock: the
        // main thread installs and confirms rows under it.
        QMutexLocker locker(m_mutex);
        if (m_confirmed->confirmedSince(id, offerMark)) {
            qCInfo(lcUpdateDownloader, "Update (%d) was confirmed after this offer was asked for, offer ignored.", id);
            return;
        }
        QSqlQuery state(QSqlDatabase::database(m_connectionName));
        state.prepare(QStringLiteral("SELECT state FROM updates WHERE id = :id"));
        state.bindValue(QStringLiteral(":id"), id);
        // An update being installed or waiting for its confirmation keeps
        // its state: writing it anew would install it a second time.
        if (state.exec() && state.next()) {
            const int current = state.value(0).toInt();
            if (current == UPDATE_INSTALLING || current == UPDATE_SUCCESS) {
                qCDebug(lcUpdateDownloader, "Update (%d) is being installed or confirmed, offer ignored.", id);
                return;
            }
        }
        state.finish();
        QSqlQuery query(QSqlDatabase::database(m_connectionName));
        // REPLACE drops an old row whole, so the columns not named here fall back to their
        // defaults: state 0 and empty lasterror and started. An update that had failed or was
        // already downloaded thus begins anew, and it is not picked for installation until the
        // transfer below has ended in UPDATE_DOWNLOADED.
        query.prepare(QStringLiteral(
                "REPLACE INTO updates (id, jobtypenr, filename, installdate, installtimefrom, installtimeto, doreboot, "
                "destination, startservice, stopservice, executable) VALUES (:id, :job, :name, :date, :from, :to, :rb, "
                ":dest, :start, :stop, :ex)"));
        query.bindValue(QStringLiteral(":id"), id);
        query.bindValue(QStringLiteral(":job"), int(item.jobTypeNR().type()));
        query.bindValue(QStringLiteral(":name"), file);
        query.bindValue(QStringLiteral(":date"), datePart(item.installDate()));
        query.bindValue(QStringLiteral(":from"), timePart(item.installTimeFrom()));
        query.bindValue(QStringLiteral(":to"), timePart(item.installTimeTo()));
        query.bindValue(QStringLiteral(":rb"), item.doReboot() ? 1 : 0);
        query.bindValue(QStringLiteral(":dest"), item.destination());
        query.bindValue(QStringLiteral(":start"), item.startService());
        query.bindValue(QStringLiteral(":stop"), item.stopService());
        query.bindValue(QStringLiteral(":ex"), item.executable());
        query.exec();
    }
    if (file.isEmpty()) {
        fail(id, file, folder.isEmpty() ? QStringLiteral("The package folder cannot be made")
                                        : QStringLiteral("The URL '%1' names no file").arg(url));
        return;
    }
    const QString refusal = refusalBeforeDownload(item);
    if (!refusal.isEmpty()) {
        fail(id, file, refusal);
        return;
    }

    // The lock is released by now: a transfer can last long, and the main thread needs the table
    // meanwhile.
    const FileState state = client()->download(url, file, item.cRC());
    // A stop of the program broke the transfer off: the row stays available
    // and the partial file is resumed by a later run.
    if (QThread::currentThread()->isInterruptionRequested())
        return;
    // An active transfer counts neither as success nor as failure, so the row is left as it is and
    // nothing is reported.
    if (state == FileState::Active)
        return;
    if (state != FileState::Finished) {
        fail(id, file, QStringLiteral("the transfer or its checksum failed"));
        return;
    }
    const QString signatureProblem = checkSignature(url, file);
    if (!signatureProblem.isEmpty()) {
        fail(id, file, signatureProblem);
        return;
    }
    // The record has to exist before the row becomes downloaded: from then on the updater may
    // start the installation, and it first puts the package through VerifiedPackage::refusal.
    if (!VerifiedPackage::record(file)) {
        fail(id, file, QStringLiteral("the record of the checked package cannot be written"));
        return;
    }
    emit updateState(id, UPDATE_DOWNLOADED, QString());
    client()->commitUpdateTransfer(id, QString());
}

// The file goes before the row, because its path is read from the row. The lock is held across
// both steps, so the updater cannot pick the row in between. A state signal for this id that is
// still queued finds no row afterwards and changes nothing.
void UpdateDownloader::cancelUpdate(int id)
{
    qCDebug(lcUpdateDownloader, "Canceling update (%d)", id);
    QMutexLocker locker(m_mutex);
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT filename FROM updates WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (query.exec() && query.next()) {
        const QString file = query.value(0).toString();
        if (!file.isEmpty() && QFileInfo::exists(file)) {
            qCDebug(lcUpdateDownloader, "ovUpdater: Found pending udpate file. Deleting '%s'.", qUtf8Printable(file));
            removePackage(file);
        }
    }
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM updates WHERE id = :id"));
    remove.bindValue(QStringLiteral(":id"), id);
    remove.exec();
}
