/*
 * Hosts the Qt Quick tests of the wizard's pages and gives the QML cases one C++ object to steer
 * and question what lies beneath the pages. The test environment comes up with the fixture, before
 * the application exists; applicationAvailable() then adds the recorder, the settings and the
 * content server, and qmlEngineAvailable() supplies the context properties that initBoxMain() sets
 * in the real program. Calls that use the engine or the detector are therefore valid only after
 * that second callback.
 */
#include "initboxtestenv.h"

#include "initbox/initboxconfig.h"
#include "initbox/initboxmain.h"
#include "initbox/shutdowndetector.h"

#include "testsupport/contentserver.h"
#include "testsupport/freeport.h"
#include "testsupport/recordingmachinecontrol.h"

#include "base/paths.h"
#include "misc/hostinfo.h"
#include "system/systemtools.h"

#include <QFile>
#include <QHostAddress>
#include <QSqlQuery>
#include <QTcpServer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// The wizard's window and pages in-process on an X server of their own, over
// a real settings database, with the machine recorded and a scripted content
// server on loopback. The QML side asks "fixture" for what it needs.
class PagesFixture : public QObject
{
    Q_OBJECT

public:
    PagesFixture() = default;

    Q_INVOKABLE void setBoxId(const QString &boxId)
    {
        InitBoxConfig::instance()->setLocalValue(QStringLiteral("BOXID"), boxId);
    }
    // Replaces the value set in qmlEngineAvailable(). Bindings on the name are evaluated again, so
    // one process can go through both a first and a later start.
    Q_INVOKABLE void setRunAfterInstall(bool runAfterInstall)
    {
        m_engine->rootContext()->setContextProperty(QStringLiteral("runAfterInstall"), runAfterInstall);
    }
    Q_INVOKABLE void triggerShutdown() { m_detector->shutdownRequested(nullptr); }
    // Cases on the same engine share the detector, so a case that triggered a shutdown has to
    // clear the flag for those after it.
    Q_INVOKABLE void resetShutdown() { m_detector->setShutdownDetected(false); }
    Q_INVOKABLE QStringList machineCalls() { return m_machine->recorded(); }
    Q_INVOKABLE void clearMachineCalls() { m_machine->calls.clear(); }
    // The text expected from the recorder for one rotation, with this run's display in it:
    // DISPLAY=:5 and 90 give "rotate :5 screen 90".
    Q_INVOKABLE QString rotation(int degrees) const
    {
        return QStringLiteral("rotate %1 screen %2").arg(qEnvironmentVariable("DISPLAY")).arg(degrees);
    }
    Q_INVOKABLE void storeOrientation(int degrees)
    {
        InitBoxConfig::instance()->setValue(QStringLiteral("ScreenController"), QStringLiteral("ORIENTATION"),
                                            degrees);
        InitBoxConfig::instance()->save();
    }
    Q_INVOKABLE QString row(const QString &module, const QString &key) const
    {
        return InitBoxTestEnv::settingRow(module, key);
    }
    // What opening the network settings leads to depends on the machine the tests run on, so a
    // case can ask first and choose what to expect.
    Q_INVOKABLE bool networkToolInstalled() const
    {
        return !findSystemToolCommand(SystemTool::NetworkSettings).isEmpty();
    }
    Q_INVOKABLE bool environmentRunning() const { return m_env.isRunning() && m_serverStarted; }

    Q_INVOKABLE QString serverAddress() const { return m_server.hostAndPort(); }
    // A loopback address where nothing listens.
    Q_INVOKABLE QString stoppedServerAddress() const
    {
        return QStringLiteral("127.0.0.1:%1").arg(ov::test::freeTcpPort());
    }
    Q_INVOKABLE void setScenario(const QString &json) { m_server.setScenario(json.toUtf8()); }
    Q_INVOKABLE void setProxyCredentials(const QString &user, const QString &password)
    {
        m_server.setProxyCredentials(user, password);
    }
    Q_INVOKABLE int requestCount() const { return m_server.requestCount(); }
    Q_INVOKABLE int proxyRequestCount() const { return m_server.proxyRecords().size(); }
    // Records log lines from now on, in front of the test library's own
    // handler (which it installs when the cases start).
    Q_INVOKABLE void recordMessages()
    {
        s_messages.clear();
        // Installed only once. A second installation would return record() itself as the previous
        // handler, and record() would then call itself without end.
        if (!s_previousHandler)
            s_previousHandler = qInstallMessageHandler(&PagesFixture::record);
    }
    // Every log line recorded that contains the text.
    Q_INVOKABLE QStringList messages(const QString &containing) const
    {
        return s_messages.filter(containing);
    }
    Q_INVOKABLE QString fallbackIni() const
    {
        QFile file(QString::fromStdString(paths::getDatabaseDir()) + QStringLiteral("fallback.ini"));
        // A file that can't be opened and an empty one both give an empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The settings database refuses every write from now on (also to root,
    // and also on connections that are already open), as a store that became
    // read-only under the running program.
    Q_INVOKABLE bool refuseWrites(bool refuse)
    {
        bool ok = true;
        {
            // A named connection of its own leaves the program's connection alone. The inner block
            // ends the life of db and the queries before removeDatabase(), which must not run
            // while they still use the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuser"));
            db.setDatabaseName(QString::fromStdString(paths::getDatabaseFile("config")));
            ok = db.open();
            // Triggers are part of the database itself and so bind other connections too.
            // RAISE(ABORT) makes the INSERT or UPDATE fail and undoes what it did; reading still
            // works.
            const QStringList statements = refuse
                    ? QStringList{QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON settings "
                                                 "BEGIN SELECT RAISE(ABORT, 'read-only'); END"),
                                  QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON settings "
                                                 "BEGIN SELECT RAISE(ABORT, 'read-only'); END")}
                    : QStringList{QStringLiteral("DROP TRIGGER refuse_update"),
                                  QStringLiteral("DROP TRIGGER refuse_insert")};
            for (const QString &statement : statements) {
                QSqlQuery query(db);
                // exec() stands first so that the second statement runs even after the first has
                // failed, while ok keeps the failure. Refusing twice in a row returns false the
                // second time, because the triggers exist already.
                ok = query.exec(statement) && ok;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("refuser"));
        return ok;
    }

public slots:
    // Qt Quick Test finds this slot by its name, so a renamed one would simply not be called. A
    // server that does not start is not an error here; environmentRunning() reports it.
    void applicationAvailable()
    {
        m_machine = std::make_unique<RecordingMachineControl>();
        InitBoxConfig::instance();
        m_serverStarted = m_server.start();
    }
    // Runs before the test's QML is loaded, so the pages find these names when they are created.
    // The list has to follow the one in initBoxMain(): a property added only there would be
    // undefined in the tests.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_engine = engine;
        registerInitBoxTypes();
        m_detector = new Shutdowndetector(this);
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("fixture"), this);
        context->setContextProperty(QStringLiteral("runAfterInstall"), true);
        context->setContextProperty(QStringLiteral("config"), InitBoxConfig::instance());
        context->setContextProperty(QStringLiteral("macAddress"), getMacAddress());
        context->setContextProperty(QStringLiteral("version"), QStringLiteral("11.3.2"));
        context->setContextProperty(QStringLiteral("shutdowndetector"), m_detector);
        context->setContextProperty(QStringLiteral("systemCanChangePw"), QVariant::fromValue<QObject *>(nullptr));
        // Ten minutes, long enough that no heartbeat falls into a short case by chance; the scale
        // below turns a delay of 1000 ms into 20 ms.
        context->setContextProperty(QStringLiteral("heartbeatInterval"), 600000);
        context->setContextProperty(QStringLiteral("timerScale"), 0.02);
    }
    // Also called by name, at the end of the run. The recorder goes here, while the application
    // still exists, and not only with the fixture.
    void cleanupTestCase() { m_machine.reset(); }

private:
    // Keeps the bare text and passes the line on, so the test output stays complete. A message
    // handler is a plain function pointer, which is why this function and the two members it uses
    // are static.
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        s_messages << message;
        s_previousHandler(type, context, message);
    }

    static inline QStringList s_messages;
    static inline QtMessageHandler s_previousHandler = nullptr;
    // Its constructor sets DISPLAY and QT_QPA_PLATFORM, which Qt reads when the application is
    // created. As the first of the non-static members it is destroyed last, so the bus and the X
    // server outlast the content server and the recorder.
    InitBoxTestEnv m_env;
    ov::test::ContentServer m_server;
    bool m_serverStarted = false;
    std::unique_ptr<RecordingMachineControl> m_machine;
    QQmlEngine *m_engine = nullptr;
    Shutdowndetector *m_detector = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_initboxpages, PagesFixture)
#include "tst_initboxpages.moc"
