// The clean-up table: which content file below the media base folder was last
// used when. The agent and the web server stamp files as they use them; the
// agent's sync brings the table in line with the disk.
#include "localdb/sqltransaction.h"
#include "localdb/statswriter.h"

#include "base/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>

namespace {

const QString s_dayFormat = QStringLiteral("yyyy-MM-dd");

QString qPath(const std::string &path)
{
    return QString::fromStdString(path);
}

void addFilesOf(const QString &folder, const QString &prefix, QSet<QString> &names)
{
    // Files only: QDir::System would add broken links, sockets and pipes.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        names.insert(prefix + entry.fileName());
}

// A stamped name is relative to the media base folder; the callers build it
// from a server folder and a file name, sometimes with a back-slash between
// them. Absolute names and names that climb out of the folder are refused.
bool mediaRelativeName(const QString &name, QString &relative)
{
    relative = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(relative))
        return false;
    const QString cleaned = QDir::cleanPath(relative);
    return cleaned != QLatin1String("..") && !cleaned.startsWith(QLatin1String("../"));
}

} // namespace

void StatsWriter::syncCleanupTable()
{
    const QString baseDir = qPath(paths::getMediaBaseDir());
    const QString mediaDir = qPath(paths::getMediaDir());
    const QString udcDir = qPath(paths::getUdcDir());
    for (const QString &dir : {baseDir, mediaDir}) {
        if (!QFileInfo(dir).isDir()) {
            qCCritical(lcStatsWriter).noquote()
                << QStringLiteral("Media directory '") + QDir(dir).absolutePath() + QStringLiteral("' does not exist.");
            return;
        }
    }
    if (!QFileInfo(udcDir).isDir()) {
        qCCritical(lcStatsWriter).noquote() << QStringLiteral("UDC MediaFile directory '") + QDir(udcDir).absolutePath()
                + QStringLiteral("' does not exist.");
        return;
    }

    QSet<QString> present;
    addFilesOf(baseDir, QString(), present);
    addFilesOf(mediaDir, QStringLiteral("media/"), present);
    QDirIterator walk(udcDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        present.insert(walk.next());

    const QSqlDatabase db = openedConnection();
    // One transaction: the sync touches a row per file, and a reader never
    // sees the table half brought in line.
    SqlTransaction transaction(db);
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    QStringList stored;
    rows.prepare(QStringLiteral("SELECT filename FROM cleanup"));
    if (runPrepared(QStringLiteral("Error accessing cleanup.*"), rows)) {
        while (rows.next())
            stored.append(rows.value(0).toString());
    }
    rows.finish();
    if (stored.isEmpty())
        qCDebug(lcStatsWriter, "Cleanup table is empty");

    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE from cleanup where filename = :filename"));
    for (const QString &name : qAsConst(stored)) {
        if (present.remove(name))
            continue;
        qCDebug(lcStatsWriter, "Removing no longer existing file %s from cleanup table.",
                qUtf8Printable(name));
        remove.bindValue(QStringLiteral(":filename"), name);
        runPrepared(QStringLiteral("Error removing cleanup.filename=") + name, remove);
    }

    QStringList added(present.begin(), present.end());
    added.sort();
    const QString today = QDate::currentDate().toString(s_dayFormat);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO cleanup (filename, lastUse) VALUES (:filename, :lastUse)"));
    for (const QString &name : qAsConst(added)) {
        qCDebug(lcStatsWriter, "Adding %s to cleanup table", qUtf8Printable(name));
        insert.bindValue(QStringLiteral(":filename"), name);
        insert.bindValue(QStringLiteral(":lastUse"), today);
        if (!runPrepared(QStringLiteral("Error inserting cleanup.filename=") + name, insert))
            break;
    }
    if (transaction.isActive())
        transaction.commit(*this, QStringLiteral("Error accessing cleanup.*"));
}

void StatsWriter::touchFile(const QString &name, int dayOffset)
{
    QString relative;
    if (!mediaRelativeName(name, relative)
        || !QFileInfo::exists(qPath(paths::getMediaBaseDir()) + relative)) {
        qCDebug(lcStatsWriter, "Not touching file %s in cleanup table since not a file.",
                qUtf8Printable(name));
        return;
    }
    const QString day = QDate::currentDate().addDays(-dayOffset).toString(s_dayFormat);
    qCDebug(lcStatsWriter, "Touching file %s in cleanup table with day offset %d", qUtf8Printable(relative),
            dayOffset);

    const QSqlDatabase db = openedConnection();
    // Look-up and write in one transaction, so that two processes stamping
    // the same new file do not both insert it.
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT filename FROM cleanup WHERE filename = :filename"));
    query.bindValue(QStringLiteral(":filename"), relative);
    const bool known = query.exec() && query.next();
    query.finish();
    if (known) {
        query.prepare(QStringLiteral("UPDATE cleanup SET lastUse = :now WHERE filename = :filename"));
    } else {
        query.prepare(QStringLiteral("INSERT INTO cleanup (lastUse, filename) VALUES (:now, :filename)"));
    }
    query.bindValue(QStringLiteral(":now"), day);
    query.bindValue(QStringLiteral(":filename"), relative);
    const QString operation = QStringLiteral("Error touching file ") + relative
        + (known ? QStringLiteral(" (update)") : QStringLiteral(" (insert)"));
    if (runPrepared(operation, query) && transaction.isActive())
        transaction.commit(*this, operation);
}

QSqlQuery StatsWriter::getUnusedFiles(int ageInDays)
{
    const QSqlDatabase db = openedConnection();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT filename, lastUse FROM cleanup WHERE lastUse < :lastUse"));
    query.bindValue(QStringLiteral(":lastUse"), QDate::currentDate().addDays(-ageInDays).toString(s_dayFormat));
    if (!runPrepared(QStringLiteral("Error reading unused files from cleanup"), query))
        return emptyQuery(db);
    return query;
}

void StatsWriter::removeFromCleanup(const QString &name)
{
    qCDebug(lcStatsWriter, "Remove %s from cleanup table", qUtf8Printable(name));
    run(QStringLiteral("Unable to delete cleanup.filename = ") + name,
        QStringLiteral("DELETE FROM cleanup WHERE filename = :filename"), QVariantMap{{QStringLiteral(":filename"), name}});
}
