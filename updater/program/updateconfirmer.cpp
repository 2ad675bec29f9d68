#include "updater/program/updateconfirmer.h"

#include "settings/settingkeys.h"
#include "updater/program/confirmedupdates.h"
#include "updater/program/updater.h"
#include "updater/program/updaterconfig.h"
#include "updater/program/updaternetclient.h"
#include "updater/program/verifiedpackage.h"
#include "updater/updatestate.h"

#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

UpdateConfirmer::UpdateConfirmer(const QString &databaseFile, QRecursiveMutex *mutex, ConfirmedUpdates *confirmed,
                                 const QString &endpoint, QObject *parent)
    : UpdateTableUser(QStringLiteral("UPDATE_CONFIRM"), databaseFile, mutex, confirmed, endpoint, parent)
{
}

void UpdateConfirmer::request()
{
    if (!m_due.exchange(true))
        QMetaObject::invokeMethod(this, &UpdateConfirmer::confirmUpdates, Qt::QueuedConnection);
}

void UpdateConfirmer::confirmUpdates()
{
    m_due = false;
    qCInfo(lcUpdater, "Checking for updates to confirm ...");
    const QString error = openDatabase();
    if (!error.isEmpty()) {
        qCCritical(lcUpdater, "Cannot open the update database: %s", qUtf8Printable(error));
        return;
    }
    const bool offline = UpdaterConfig::instance()->getBool(OFFLINE_PLAYER);
    bool rebootWanted = false;
    struct Row
    {
        int id;
        QString error;
        bool reboot;
        int state;
        QString file;
    };
    QList<Row> rows;
    {
        QMutexLocker locker(m_mutex);
        QSqlQuery query(QSqlDatabase::database(m_connectionName));
        query.prepare(QStringLiteral(
            "SELECT id, lasterror, doreboot, state, filename FROM updates WHERE state = :s1 OR state = :s2"));
        query.bindValue(QStringLiteral(":s1"), int(UPDATE_SUCCESS));
        query.bindValue(QStringLiteral(":s2"), int(UPDATE_FAILED));
        if (!query.exec())
            return;
        // Read whole before any row is deleted: the driver reads a column
        // only when asked, and a deleted row reads as empty.
        while (query.next())
            rows.append(Row{query.value(0).toInt(), query.value(1).toString(), query.value(2).toInt() != 0,
                            query.value(3).toInt(), query.value(4).toString()});
    }
    for (const Row &row : qAsConst(rows)) {
        if (QThread::currentThread()->isInterruptionRequested())
            break;
        QString text = row.error;
        if (row.state == UPDATE_FAILED && text.isEmpty())
            text = QStringLiteral("Error occured.");
        if (client()->checkStatus()) {
            client()->commitUpdateInstall(row.id, text);
        } else {
            qCCritical(lcUpdater, "Unable to connect to the server.");
            if (!offline)
                continue;
        }
        {
            QMutexLocker locker(m_mutex);
            m_confirmed->add(row.id);
            // Only the row as it was confirmed: one written anew since (a
            // new offer of a failed update) is confirmed on its own, and
            // its package stays.
            QSqlQuery remove(QSqlDatabase::database(m_connectionName));
            remove.prepare(QStringLiteral("DELETE FROM updates WHERE id = :id AND state = :s"));
            remove.bindValue(QStringLiteral(":id"), row.id);
            remove.bindValue(QStringLiteral(":s"), row.state);
            if (!remove.exec() || remove.numRowsAffected() < 1)
                continue;
            // Still under the lock: a new offer of the update, once its row is gone, may write
            // the package's file anew.
            if (row.id > 0) {
                VerifiedPackage::remove(row.file);
            } else if (!row.file.isEmpty()) {
                QFile::remove(row.file);
                // The checked copy goes with its row too: the installation's own
                // end removes it only in the updater that ran it, which an update
                // of the tools or a stop during the installation ends first.
                VerifiedPackage::remove(VerifiedPackage::adoptedCopy(row.file, -row.id));
            }
        }
        if (row.reboot)
            rebootWanted = true;
    }
    if (rebootWanted)
        emit rebootDue();
}
