#pragma once

#include "settings/ovsqldatabase.h"

#include <QSqlQuery>
#include <QStringList>

// A store with one table and steps that record that they ran, for the tests
// of the store base and their helper program.
class TestStore : public OvSqlDatabase
{
public:
    explicit TestStore(int version = 3) : m_version(version) {}

    QString name() const override { return QStringLiteral("teststore"); }
    QString fileName() const override { return QStringLiteral("teststore"); }
    int currentVersion() const override { return m_version; }

    // A step that records its version, runs its statement and succeeds when
    // the statement did.
    void addStep(int fromVersion, const QString &statement = QString())
    {
        addUpgradeStep(fromVersion, [this, fromVersion, statement] {
            ranSteps << fromVersion;
            return statement.isEmpty() || QSqlQuery(currentConnection()).exec(statement);
        });
    }

    using OvSqlDatabase::setAllowReadOnly;
    using OvSqlDatabase::setRetryOpen;

    QList<int> ranSteps;
    int prepareCalls = 0;
    bool failCreate = false;

protected:
    void prepare() override { ++prepareCalls; }
    bool createTables() override
    {
        return !failCreate
                && QSqlQuery(database()).exec(QStringLiteral("CREATE TABLE if not exists items (id INTEGER)"));
    }

private:
    int m_version;
};
