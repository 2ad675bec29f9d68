/*
 * Holds the rows of one module of the settings table as editable entries and writes changed ones
 * back. Construction opens the database, lists the modules and reads the first rows; choosing
 * another module or visibility reads them again through rebuild(). Edits live only in the entries
 * until saveChanges() stores them or discardChanges() takes them back. A value whose update failed
 * travels through m_unsaved into the entries of the next reading, so it is still there to be
 * saved.
 */
#include "configurator/configuratorcontroller.h"

#include "configurator/settingsentry.h"

#include "base/paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

Q_LOGGING_CATEGORY(lcConfigurator, "configuratorcontroller")

namespace {

// The connection must be removed under the same name it was added with.
const QString kConnection = QStringLiteral("CONFIG");

} // namespace

// Without an open database the object still works: the reading methods check isOpen() and give
// empty lists, and saving treats each change as failed. The connect options are set before open()
// because they have no effect on a connection already open.
ConfiguratorController::ConfiguratorController(QObject *parent)
    : QObject(parent)
{
    const QString file = QString::fromStdString(paths::getDatabaseFile("config"));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    m_db.setDatabaseName(file);
    // The tools write the file while the editor has it open.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    // A missing file is not created: without it there is nothing to edit.
    if (!QFileInfo::exists(file) || !m_db.open())
        qCWarning(lcConfigurator, "Could not open the settings database %s", qUtf8Printable(file));
    loadApps();
    rebuild();
}

// QSqlDatabase is a shared handle, and removeDatabase() complains while a copy is in use. The
// member is therefore replaced by an empty one before the connection is removed.
ConfiguratorController::~ConfiguratorController()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

// Edits not yet saved go away with the old entries, hence the second signal. Setting the module
// already shown reads its rows again too.
void ConfiguratorController::setCurrentApp(const QString &app)
{
    m_currentApp = app;
    rebuild();
    emit appSelectionChanged();
    emit unsafedChangesChanged();
}

void ConfiguratorController::setVisibility(int visibility)
{
    m_visibility = visibility;
    rebuild();
    emit appSelectionChanged();
}

QVariant ConfiguratorController::settings() const
{
    // QML accepts a list of QObject pointers as a model, so the entries are handed over as their
    // base type.
    QList<QObject *> list;
    list.reserve(m_entries.size());
    for (SettingsEntry *entry : m_entries)
        list.append(entry);
    return QVariant::fromValue(list);
}

bool ConfiguratorController::unsafedChanges() const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [](const SettingsEntry *entry) { return entry->hasChangeToSave(); });
}

void ConfiguratorController::setValue(int row, const QVariant &newvalue, bool acceptable)
{
    // A row outside the current list is ignored.
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries.at(row)->setValue(newvalue, acceptable);
}

// Reverts every modified entry, including those with unacceptable input, which unsafedChanges()
// does not count.
void ConfiguratorController::discardChanges()
{
    for (SettingsEntry *entry : qAsConst(m_entries))
        entry->revert();
    m_unsaved.clear();
    emit unsafedChangesChanged();
}

// Runs one update for each acceptable change, so a failure affects only its own row. Afterwards
// the rows are read again, and the failed values are laid over them by readEntries().
void ConfiguratorController::saveChanges()
{
    m_unsaved.clear();
    for (SettingsEntry *entry : qAsConst(m_entries)) {
        if (!entry->hasChangeToSave())
            continue;
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE settings SET value = :value, lastmodifieddate = :modifiedDate, "
                                     "synced = :synced WHERE key = :key AND moduleKey = :moduleKey"));
        query.bindValue(QStringLiteral(":value"), entry->storedText());
        // The z adds the fraction of the second, which displayDate() reads with its second format.
        query.bindValue(QStringLiteral(":modifiedDate"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.z")));
        query.bindValue(QStringLiteral(":synced"), 0);
        query.bindValue(QStringLiteral(":key"), entry->key());
        query.bindValue(QStringLiteral(":moduleKey"), m_currentApp);
        if (!m_db.isOpen() || !query.exec()) {
            // Only the key: the value may be a password.
            qCWarning(lcConfigurator, "Could not save %s", qUtf8Printable(entry->key()));
            // Kept as a typed value rather than as stored text, so that it can be compared with
            // the converted value after the next reading.
            m_unsaved.insert(entry->key(), entry->value());
        }
    }
    // Views may go on showing these entries for a while after the rebuild, so input that was not
    // acceptable is taken back in them as well.
    for (SettingsEntry *entry : qAsConst(m_entries)) {
        if (!entry->isAcceptable())
            entry->revert();
    }
    emit unsafedChangesChanged();
    rebuild();
    emit appSelectionChanged();
}

void ConfiguratorController::loadApps()
{
    m_apps.clear();
    if (m_db.isOpen()) {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("SELECT moduleKey FROM settings GROUP BY moduleKey"))) {
            while (query.next())
                m_apps.append(query.value(0).toString());
        }
    }
    // Sorted without regard to case; a plain comparison would put every capital first and so
    // "Zeta" ahead of "common".
    std::sort(m_apps.begin(), m_apps.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    emit appsChanged();
}

// Takes the first description found among the module's rows, or a null string when none has one.
QString ConfiguratorController::readDescription()
{
    if (!m_db.isOpen())
        return {};
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT moduleDescription FROM settings WHERE  moduleKey = :app AND "
                                 "moduleDescription NOT NULL GROUP BY moduleDescription"));
    query.bindValue(QStringLiteral(":app"), m_currentApp);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return {};
}

QList<SettingsEntry *> ConfiguratorController::readEntries()
{
    QList<SettingsEntry *> entries;
    if (!m_db.isOpen())
        return entries;
    // Visibility 0 asks for an editmode of at least 2 and visibility 1 for at least 1, by way of 2
    // - m_visibility below. From 2 on, editmode no longer matters. Rows with an accessmode other
    // than 0 stay hidden at every level.
    const QString filter = m_visibility <= 1
                               ? QStringLiteral("WHERE moduleKey = :key AND editmode >= :editmode AND editmode != 0 "
                                                "AND accessmode == 0")
                               : QStringLiteral("WHERE moduleKey = :key AND accessmode == 0");
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT key,value,defaultvalue,minvalue,maxvalue,label,synced,lastmodifieddate,"
                                 "type,editmode,description,possiblevalues,source,sectionKey FROM settings %1 "
                                 "ORDER BY sectionKey ASC")
                      .arg(filter));
    query.bindValue(QStringLiteral(":key"), m_currentApp);
    // The placeholder exists only in the first filter, so this condition must match the one above.
    if (m_visibility <= 1)
        query.bindValue(QStringLiteral(":editmode"), 2 - m_visibility);
    if (!query.exec()) {
        qCWarning(lcConfigurator, "Could not read the settings of %s: %s", qUtf8Printable(m_currentApp),
                  qUtf8Printable(query.lastError().text()));
        return entries;
    }
    while (query.next()) {
        // Owned by the controller, so that entries still queued for deletion go with it.
        auto *entry = new SettingsEntry(this);
        // The numbers are positions in the SELECT list, so a column inserted there shifts those
        // behind it. The type comes first because both conversions below need it.
        const int type = query.value(8).toInt();
        entry->setKey(query.value(0).toString());
        entry->setMinvalue(query.value(3).toInt());
        entry->setMaxvalue(query.value(4).toInt());
        entry->setLabel(query.value(5).toString());
        entry->setSynced(query.value(6).toBool());
        entry->setLastmodifieddate(SettingsEntry::displayDate(query.value(7).toString()));
        entry->setType(static_cast<SettingsEntry::Type>(type));
        entry->setDescription(query.value(10).toString());
        // An empty text still splits into one empty element, not into an empty list.
        entry->setPossibleValues(query.value(11).toString().split(QLatin1Char('|')));
        entry->setSectionKey(query.value(13).toString());
        const QVariant value = SettingsEntry::convert(query.value(1).toString(), type);
        entry->setValue(value, true);
        // Value and saved value start out equal, which makes a fresh entry unmodified.
        entry->setSavedValue(value);
        entry->setDefaultvalue(SettingsEntry::convert(query.value(2).toString(), type));
        // Laid over the saved value, a failed one makes the entry count as changed again. It is
        // acceptable because saveChanges() tries no others.
        const auto unsaved = m_unsaved.constFind(entry->key());
        if (unsaved != m_unsaved.constEnd())
            entry->setValue(unsaved.value(), true);
        // Connected last, so that filling the entry does not announce changes.
        connect(entry, &SettingsEntry::valueChanged, this, &ConfiguratorController::unsafedChangesChanged);
        entries.append(entry);
    }
    return entries;
}

void ConfiguratorController::rebuild()
{
    // Views drop their delegates of the old list only later, so the old
    // entries stay until the next rebuild; the ones before them go now.
    for (SettingsEntry *entry : qAsConst(m_retired))
        entry->deleteLater();
    m_retired = m_entries;
    // A late edit from an old delegate must no longer report unsaved changes for the new list.
    for (SettingsEntry *entry : qAsConst(m_retired))
        disconnect(entry, nullptr, this, nullptr);
    m_appDesc = readDescription();
    m_entries = readEntries();
    // Cleared only now, since readEntries() has just used it; the values live on in the entries.
    m_unsaved.clear();
}
