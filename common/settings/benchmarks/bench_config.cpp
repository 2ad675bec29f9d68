// Program start-up cost of the settings object: a new box (every default
// inserted, one autocommit each) against a store that already holds them,
// with the same inserts in one transaction as the floor.
#include "base/paths.h"
#include "settings/config.h"

#include "testsupport/testmain.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

namespace {

constexpr int keyCount = 150;

// Stands in for a real module's settings, so the cost measured is that of the Config base class
// plus its defaults.
class WideConfig : public Config
{
public:
    WideConfig() : Config(QStringLiteral("Player"), QStringLiteral("ovPlayer")) {}

protected:
    void loadDefaults() override
    {
        // Registers KEY_0 to KEY_149, each with its own index as value, so no two defaults share a
        // key.
        for (int i = 0; i < keyCount; ++i)
            setDefault(QStringLiteral("KEY_%1").arg(i), i);
    }
};

QString storeFile()
{
    return QString::fromStdString(paths::getDatabaseFile("config"));
}

// The object dies at the closing brace, so each call pays for construction, reload and
// destruction.
void createAndDrop()
{
    WideConfig config;
    config.reloadConfig();
}

} // namespace

class BenchConfig : public QObject
{
    Q_OBJECT

private slots:
    void newBox()
    {
        // Deleting the file inside the measured block makes every pass start afresh; outside it,
        // only the first pass would insert defaults.
        QBENCHMARK {
            QFile::remove(storeFile());
            createAndDrop();
        }
    }

    void populatedStore()
    {
        // Unmeasured first call fills the store, so even the first measured pass finds the
        // defaults present.
        createAndDrop();
        QBENCHMARK {
            createAndDrop();
        }
    }

    void insertsInOneTransaction()
    {
        // The raw SQL below never creates the settings table, so it relies on this call.
        createAndDrop();
        QBENCHMARK {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
            db.setDatabaseName(storeFile());
            db.open();
            QSqlQuery(db).exec(QStringLiteral("DELETE FROM settings"));
            db.transaction();
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO settings (moduleKey, key, value, synced) VALUES ('Player', ?, ?, 0)"));
            for (int i = 0; i < keyCount + 14; ++i) {
                // Binding is positional: key first, then value.
                insert.addBindValue(QStringLiteral("KEY_%1").arg(i));
                insert.addBindValue(i);
                insert.exec();
            }
            db.commit();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("floor"));
        }
    }
};

OV_TEST_MAIN(BenchConfig)
#include "bench_config.moc"
