/*
 * Gives the configurator tests a real SQLite settings file with known rows, and a way to change
 * and read it behind the program's back. create() lets the settings store build the file and its
 * table, then exec() swaps the rows. Tests call row() to see what was really stored, and remove()
 * to drop the file at the end. exec() and row() open the same named connection and release it
 * before they return, so neither may run inside the other.
 */
#pragma once

#include "base/paths.h"
#include "settings/config.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QtTest>

// A settings database made by the settings store, its rows replaced by a
// small typed table of two modules: "common" (described, two sections) and
// "Player" (no description).
namespace settingsfixture {

inline QString databaseFile()
{
    return QString::fromStdString(paths::getDatabaseFile("config"));
}

// Runs statements on a connection of its own and closes it.
inline bool exec(const QStringList &statements)
{
    bool ok = true;
    {
        // The inner block ends the life of the database and query objects before removeDatabase(),
        // which warns of a connection still in use if a copy is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(databaseFile());
        ok = db.open();
        // A failing statement is reported but does not stop the rest, and there is no transaction,
        // so a false result can leave some statements applied.
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                qWarning("%s: %s", qUtf8Printable(statement), qUtf8Printable(query.lastError().text()));
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

inline bool create()
{
    {
        // The store makes the file and the table that the statements below need, and goes out of
        // scope before its rows are replaced.
        Config store(QStringLiteral("common"), QStringLiteral("tst_configurator"));
        store.reloadConfig();
        if (!store.isOpen())
            return false;
    }
    const QString insert = QStringLiteral(
            "INSERT INTO settings (key, value, defaultvalue, minvalue, maxvalue, label, synced, lastmodifieddate, "
            "type, editmode, accessmode, description, possiblevalues, source, sectionKey, moduleKey, "
            "moduleDescription) VALUES ");
    // The rows hold the awkward cases: COUNT is the text 'abc' with a range of 10 to 100, CHOICE
    // holds 'd' although its choices are a, empty and b, and HIDDEN has access mode 1. Edit modes
    // of 2, 1 and 0 set apart what each visibility shows.
    return exec({QStringLiteral("DELETE FROM settings"),
                 insert + QStringLiteral(
                         "('FLAG', 'TRUE', 'false', '0', '0', 'Flag', 1, '2024-03-01T10:20:30', 2, 2, 0, "
                         "'A flag', '', '', 'b-section', 'common', 'Common settings'),"
                         "('COUNT', 'abc', '20', '10', '100', 'Count', 1, '2024-03-01T10:20:30.5', 1, 1, 0, "
                         "'', '', '', 'a-section', 'common', NULL),"
                         "('CHOICE', 'd', 'a', '0', '0', 'Choice', 1, 'yesterday', 6, 0, 0, "
                         "'', 'a||b', '', 'c-section', 'common', NULL),"
                         "('HIDDEN', 'x', '', '0', '0', 'Hidden', 1, '', 0, 2, 1, "
                         "'', '', '', 'a-section', 'common', NULL),"
                         "('PROXY_PASS', 'secret', '', '0', '0', 'Proxy password', 1, '', 0, 2, 0, "
                         "'', '', '', 'b-section', 'common', NULL),"
                         "('NAME', 'box', 'nobox', '0', '0', 'Name', 1, '', 0, 2, 0, "
                         "'', '', '', 'a-section', 'Player', NULL),"
                         "('ANY', '7', '0', '0', '0', 'Any', 1, '', 1, 2, 0, "
                         "'', '', '', 'a-section', 'Player', NULL),"
                         "('LEVEL', '3', '1', '0', '0', 'Level', 1, '', 1, 2, 0, "
                         "'', '', '', 'a-section', 'alpha', NULL)")});
}

inline void remove()
{
    // Drops whatever connections are still registered, not just the fixture's, so that none stays
    // tied to the deleted file.
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
    QFile::remove(databaseFile());
}

// "value|lastmodifieddate|synced" of one row.
inline QString row(const QString &module, const QString &key)
{
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(databaseFile());
        db.open();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT value, lastmodifieddate, synced FROM settings "
                                     "WHERE moduleKey = ? AND key = ?"));
        query.addBindValue(module);
        query.addBindValue(key);
        // A missing row or a failed query gives an empty string, while NAME as created gives
        // "box||1".
        if (query.exec() && query.next())
            result = query.value(0).toString() + QLatin1Char('|') + query.value(1).toString() + QLatin1Char('|')
                     + query.value(2).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return result;
}

} // namespace settingsfixture
