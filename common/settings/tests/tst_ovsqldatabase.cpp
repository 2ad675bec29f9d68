/*
 * Exercises the life of a database store through TestStore: creating the file, upgrading it step
 * by step, failing on the way, connecting per thread, and setting or meeting file permissions. The
 * tests share the store file; cleanup removes it and the registered connections, so that each test
 * starts with neither. Results are checked from two sides, through the store's own answers and by
 * raw queries or stat on the file. The target version is 3 throughout, and a step registered under
 * n takes the file from n to n + 1.
 */
#include "groupuser.h"
#include "rawdb.h"
#include "teststore.h"

#include "base/paths.h"
#include "platform/toolsaccount.h"

#include "testsupport/boxroot.h"
#include "testsupport/filemodes.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ov::test::modeOf;

QString storeFile()
{
    return QString::fromStdString(paths::getDatabaseFile("teststore"));
}

// Works on the file by path, without TestStore, so the checks do not lean on the code they test.
// The leading :: is needed: inside the namespace the plain name finds this one-argument function,
// which hides the other.
QVariant rawQuery(const QStringList &statements)
{
    return ::rawQuery(storeFile(), statements);
}

int fileVersion()
{
    return rawQuery({QStringLiteral("SELECT ver FROM version")}).toInt();
}

int itemCount()
{
    return rawQuery({QStringLiteral("SELECT count(*) FROM items")}).toInt();
}

// A file as an older program left it: version 1, the items table without ids.
void writeVersionOneFile()
{
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(storeFile()).absolutePath());
    rawQuery({QStringLiteral("CREATE TABLE version (ver INTEGER)"),
              QStringLiteral("INSERT INTO version (ver) VALUES (1)"),
              QStringLiteral("CREATE TABLE items (id INTEGER)")});
}

gid_t groupOf(const QString &path)
{
    struct stat st;
    // gid_t(-1) is no real group, so a failed stat cannot pass for the expected one.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

// Opens the store on a thread of its own and reports the connection it used.
class StoreThread : public QThread
{
public:
    explicit StoreThread(TestStore &store) : m_store(store) {}
    QString connectionName;
    bool opened = false;

protected:
    // Runs on the new thread, so database() hands out that thread's connection and not the
    // creator's. The two results are plain members: read them only after wait() has returned.
    void run() override
    {
        opened = m_store.database().isOpen();
        connectionName = m_store.connectionName();
    }

private:
    TestStore &m_store;
};

} // namespace

class TestOvSqlDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void newFile_data();
    void newFile();
    void upgradeRunsStepsBelowTarget();
    void failedStepLeavesOldVersion_data();
    void failedStepLeavesOldVersion();
    void newerFileIsLeftAlone();
    void tableCreationFailure_data();
    void tableCreationFailure();
    void connectionsPerThreadAndStore();
    void closeStartsOver();
    void permissions_data();
    void permissions();
    void readOnlyFile_data();
    void readOnlyFile();
};

void TestOvSqlDatabase::initTestCase()
{
    useNogroupAsToolsGroup();
}

void TestOvSqlDatabase::cleanup()
{
    // A thread keeps its store connections, whichever store object opened
    // them; each test starts without any.
    for (const QString &name : QSqlDatabase::connectionNames()) {
        // removeDatabase warns while a connection object is still around; the temporary one here
        // is gone before the next line runs.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QFile::remove(storeFile());
}

void TestOvSqlDatabase::newFile_data()
{
    QTest::addColumn<bool>("stepUnderZero");
    QTest::addColumn<QList<int>>("ran");
    // A new file starts at the target version with its tables already made, so steps 1 and 2 have
    // nothing to do. A step under 0 changes that: the whole chain 0, 1, 2 then runs.
    QTest::newRow("no-step-under-0") << false << QList<int>();
    QTest::newRow("step-under-0-runs-first") << true << QList<int>{0, 1, 2};
}

void TestOvSqlDatabase::newFile()
{
    QFETCH(bool, stepUnderZero);
    QFETCH(QList<int>, ran);

    TestStore store;
    if (stepUnderZero)
        store.addStep(0);
    store.addStep(1);
    store.addStep(2);
    store.open();

    QVERIFY(store.isOpen());
    QVERIFY(store.isWritable());
    QCOMPARE(store.ranSteps, ran);
    QCOMPARE(store.prepareCalls, 1);
    QCOMPARE(fileVersion(), 3);
    QCOMPARE(itemCount(), 0);
}

void TestOvSqlDatabase::upgradeRunsStepsBelowTarget()
{
    writeVersionOneFile();
    TestStore store;
    store.addStep(1, QStringLiteral("ALTER TABLE items ADD COLUMN label TEXT"));
    // Needs the label column from step 1, so it succeeds only when the steps run in ascending
    // order.
    store.addStep(2, QStringLiteral("INSERT INTO items (id, label) VALUES (7, 'two')"));
    // Registered under the target: it would bring the file past what the
    // code knows, so it must not run.
    store.addStep(3, QStringLiteral("INSERT INTO items (id) VALUES (8)"));
    store.open();

    QVERIFY(store.isOpen());
    QCOMPARE(store.ranSteps, (QList<int>{1, 2}));
    QCOMPARE(fileVersion(), 3);
    QCOMPARE(rawQuery({QStringLiteral("SELECT group_concat(id || label) FROM items")}).toString(),
             QStringLiteral("7two"));
}

void TestOvSqlDatabase::failedStepLeavesOldVersion_data()
{
    QTest::addColumn<bool>("allowReadOnly");
    QTest::newRow("connection-removed") << false;
    QTest::newRow("read-only-use-keeps-it") << true;
}

void TestOvSqlDatabase::failedStepLeavesOldVersion()
{
    QFETCH(bool, allowReadOnly);
    writeVersionOneFile();
    TestStore store;
    store.setAllowReadOnly(allowReadOnly);
    store.addStep(1, QStringLiteral("INSERT INTO items (id) VALUES (1)"));
    store.addStep(2, QStringLiteral("ALTER TABLE no_such_table ADD COLUMN x INTEGER"));

    // ignoreMessage also demands: a message announced here that does not come fails the test. Only
    // the store that refuses read-only use adds the third one.
    QTest::ignoreMessage(QtWarningMsg, "Failed to update to version 2");
    QTest::ignoreMessage(QtCriticalMsg, "Failed to update teststore database to version 3");
    if (!allowReadOnly)
        QTest::ignoreMessage(QtWarningMsg, "teststore.db is not readable");
    store.open();

    // Step 2 is recorded although it failed, because it was started.
    QCOMPARE(store.ranSteps, (QList<int>{1, 2}));
    QCOMPARE(store.isOpen(), allowReadOnly);
    // Both steps are undone together, so the file goes back to version 1 and does not stop at 2.
    QCOMPARE(fileVersion(), 1);
    QCOMPARE(itemCount(), 0); // the first step's row went with the rollback
}

void TestOvSqlDatabase::newerFileIsLeftAlone()
{
    QDir().mkpath(QFileInfo(storeFile()).absolutePath());
    rawQuery({QStringLiteral("CREATE TABLE version (ver INTEGER)"),
              QStringLiteral("INSERT INTO version (ver) VALUES (5)")});
    TestStore store;
    store.addStep(1);
    store.addStep(2);
    store.open();

    // Version 5 is above the target 3: no step runs, the number is not lowered, and the store
    // still opens for writing.
    QVERIFY(store.isOpen());
    QVERIFY(store.isWritable());
    QVERIFY(store.ranSteps.isEmpty());
    QCOMPARE(fileVersion(), 5);
}

void TestOvSqlDatabase::tableCreationFailure_data()
{
    QTest::addColumn<bool>("retryOpen");
    QTest::newRow("retries") << true;
    QTest::newRow("gives-up") << false;
}

void TestOvSqlDatabase::tableCreationFailure()
{
    QFETCH(bool, retryOpen);
    TestStore store;
    store.setRetryOpen(retryOpen);
    store.failCreate = true;

    QTest::ignoreMessage(QtCriticalMsg, "Error creating tables in teststore database! Database might be corrupt.");
    QTest::ignoreMessage(QtWarningMsg, "teststore.db is not readable");
    store.open();
    QVERIFY(!store.isOpen());
    QVERIFY(!store.isWritable());

    // Once the cause is gone, only a store that retries recovers.
    store.failCreate = false;
    store.open();
    QCOMPARE(store.isOpen(), retryOpen);
    // A second attempt reaches prepare again when retrying is on; without it open() stops before
    // that and the count stays 1.
    QCOMPARE(store.prepareCalls, retryOpen ? 2 : 1);
}

void TestOvSqlDatabase::connectionsPerThreadAndStore()
{
    TestStore store;
    // There is no open() before this: database() opens the store on demand.
    const QString mainConnection = store.database().connectionName();
    QCOMPARE(store.connectionName(), mainConnection);
    QVERIFY(mainConnection.startsWith(QLatin1String("teststore_{")));

    StoreThread first(store);
    StoreThread second(store);
    first.start();
    second.start();
    QVERIFY(first.wait(10000));
    QVERIFY(second.wait(10000));
    QVERIFY(first.opened);
    QVERIFY(second.opened);
    // A set drops duplicates, so a size of 3 proves three different names.
    const QSet<QString> names{mainConnection, first.connectionName, second.connectionName};
    QCOMPARE(names.size(), 3);

    // The threads are gone, and so are their connections.
    const QStringList registered = QSqlDatabase::connectionNames();
    QVERIFY(registered.contains(mainConnection));
    QVERIFY(!registered.contains(first.connectionName));
    QVERIFY(!registered.contains(second.connectionName));

    // A store of another name on the same thread has a connection of its own.
    class OtherStore : public TestStore
    {
    public:
        QString name() const override { return QStringLiteral("otherstore"); }
        QString fileName() const override { return QStringLiteral("otherstore"); }
    } other;
    QVERIFY(other.database().isOpen());
    QVERIFY(other.connectionName() != mainConnection);
    other.close();
    store.close();
    QVERIFY(!QSqlDatabase::connectionNames().contains(mainConnection));
}

void TestOvSqlDatabase::closeStartsOver()
{
    TestStore store;
    store.open();
    QVERIFY(store.isOpen());
    store.close();
    QVERIFY(!QSqlDatabase::contains(store.connectionName()));
    QVERIFY(!store.isWritable());

    // Asking for the database is enough to open a closed store again; prepare then runs a second
    // time, and writability, false after the close, comes back.
    QSqlQuery query(store.database());
    QVERIFY(query.exec(QStringLiteral("INSERT INTO items (id) VALUES (3)")));
    QVERIFY(store.isWritable());
    QCOMPARE(store.prepareCalls, 2);
    store.close();
}

void TestOvSqlDatabase::permissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("world-readable") << 0644;
    QTest::newRow("user-only") << 0600;
    QTest::newRow("world-writable") << 0666;
    QTest::newRow("executable") << 0775;
}

void TestOvSqlDatabase::permissions()
{
    QFETCH(int, mode);
    {
        // The first store only creates the file and its folder; their modes are then changed for
        // the second store to put right.
        TestStore store;
        store.open();
        store.close();
    }
    QVERIFY(::chmod(QFile::encodeName(storeFile()).constData(), mode_t(mode)) == 0);
    const QString folder = QFileInfo(storeFile()).absolutePath();
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

    TestStore store;
    store.open();
    QVERIFY(store.isOpen());
    // The modes are compared exactly, so 0600 must be widened just as 0666 must be narrowed. The 2
    // in 02770 is the set-group-ID bit, which makes files created in the folder take its group.
    QCOMPARE(modeOf(storeFile()), mode_t(0660));
    QCOMPARE(modeOf(folder), mode_t(02770));
    // Only root can be counted on to change the group; an ordinary user may not belong to it.
    if (::geteuid() == 0) {
        QCOMPARE(groupOf(storeFile()), toolsaccount::groupId());
        QCOMPARE(groupOf(folder), toolsaccount::groupId());
    }
    store.close();
}

void TestOvSqlDatabase::readOnlyFile_data()
{
    QTest::addColumn<bool>("allowReadOnly");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("allowed") << true << QByteArray("open=1 writable=0\n");
    QTest::newRow("refused") << false << QByteArray("open=0 writable=0\n");
}

void TestOvSqlDatabase::readOnlyFile()
{
    QFETCH(bool, allowReadOnly);
    QFETCH(QByteArray, expected);
    {
        TestStore store;
        store.open();
        store.close();
    }
    // 0440 takes writing from owner and group alike, so the child cannot write whichever of the
    // two it matches.
    QVERIFY(::chmod(QFile::encodeName(storeFile()).constData(), 0440) == 0);
    // The child owns the file it cannot write, as an ordinary user running
    // the suite does: it could change the mode, and must not.
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(storeFile()).constData(), 65534, 65534) == 0);

    QStringList arguments;
    if (allowReadOnly)
        arguments << QStringLiteral("--allow-read-only");
    // The check runs in a child under another user because root may write a file whatever its
    // mode.
    const ov::test::ProcessResult result =
            runAsGroupUser(QFileInfo(storeFile()).absolutePath(),
                           ov::test::helperPath(QStringLiteral("store_child")), arguments);
    QVERIFY2(result.finished && result.exitCode == 0, result.standardError.constData());
    QCOMPARE(result.standardOutput, expected);
    // Both rows expect this warning; they differ in whether the store stays open.
    QVERIFY(result.standardError.contains("teststore.db is not writable"));
    QCOMPARE(modeOf(storeFile()), mode_t(0440));
}

OV_TEST_MAIN(TestOvSqlDatabase)
#include "tst_ovsqldatabase.moc"
