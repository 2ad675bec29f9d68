#include "testsupport/fakeoverseer.h"
#include "testsupport/boxroot.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include "base/paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

// The wizard's program body (initbox_testrun: the machine recorded) as a
// process on a private bus with a stand-in watchdog, its window on the
// offscreen platform.
class TestOvInitBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void heartbeatAndSingleInstance();
    void unusableSettingsEndTheProgram();

private:
    void start(QProcess &process, const QStringList &arguments = {});
    bool nameOwned();

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
};

void TestOvInitBox::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_overseer = std::make_unique<ov::test::FakeOverseer>(ov::test::FakeOverseer::Answer::True, m_bus->environment());
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
}

void TestOvInitBox::cleanupTestCase()
{
    m_overseer.reset();
}

void TestOvInitBox::start(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = m_bus->environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QDir(qEnvironmentVariable("OV_TEST_BIN_DIR")).filePath(QStringLiteral("initbox_testrun")),
                  arguments);
}

bool TestOvInitBox::nameOwned()
{
    return QDBusConnection::sessionBus()
            .interface()
            ->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovInitBox"))
            .value();
}

// The first instance beats at once; a second one gives up with 1, one with
// -r ends the first and takes the name over.
void TestOvInitBox::heartbeatAndSingleInstance()
{
    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted(5000));
    QVERIFY2(!m_overseer->waitForCall(QStringLiteral("heartbeat ovInitBox"), 30000).isEmpty(),
             first.readAll().constData());
    QTRY_VERIFY_WITH_TIMEOUT(nameOwned(), 20000);

    QProcess second;
    start(second);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess replacing;
    start(replacing, {QStringLiteral("-r")});
    QVERIFY(first.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(nameOwned(), 20000);
    QCOMPARE(replacing.state(), QProcess::Running);
    const QByteArray said = first.readAll();
    QVERIFY2(!said.contains("qrc:/"), said.constData());
    replacing.terminate();
    QVERIFY(replacing.waitForFinished(10000));
}

// A settings database that cannot be opened for writing (here a folder in
// its place, which stops root as well): the program says so and ends with 1.
void TestOvInitBox::unusableSettingsEndTheProgram()
{
    const QString database = QString::fromStdString(paths::getDatabaseFile("config"));
    QDir().mkpath(QFileInfo(database).absolutePath());
    QFile::remove(database);
    QVERIFY(QDir().mkpath(database));
    QProcess program;
    start(program);
    QVERIFY(program.waitForFinished(30000));
    QByteArray said = program.readAll();
    QDirIterator logs(ov::test::boxRoot().prefix(), {QStringLiteral("*.log")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
            said += log.readAll();
    }
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(said.contains("Cannot create/open config db with write permissions. Exiting and waiting for elevated "
                           "tool to do that."),
             said.constData());
    QVERIFY(QDir(database).removeRecursively());
}

OV_TEST_MAIN(TestOvInitBox)
#include "tst_ovinitbox.moc"
