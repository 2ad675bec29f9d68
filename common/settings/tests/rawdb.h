#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

// Runs statements on a database file through a connection of the test's own,
// as another program would, and returns the first column of the last
// statement's first row (or the error text of the statement that failed).
// Values bound by position may follow a statement in `bindings`, one list per
// statement.
inline QVariant rawQuery(const QString &file, const QStringList &statements,
                         const QList<QVariantList> &bindings = {})
{
    const QString name = QStringLiteral("raw-test-connection");
    QVariant last;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open()) {
            last = QStringLiteral("open failed: ") + db.lastError().text();
        } else {
            for (int i = 0; i < statements.size(); ++i) {
                QSqlQuery query(db);
                query.prepare(statements[i]);
                for (const QVariant &value : bindings.value(i))
                    query.addBindValue(value);
                if (!query.exec()) {
                    last = QStringLiteral("failed: ") + query.lastError().text();
                    break;
                }
                last = query.next() ? query.value(0) : QVariant();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return last;
}
