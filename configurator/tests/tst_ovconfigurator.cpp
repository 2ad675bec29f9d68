/*
 * Runs the configurator as a child process to check its short version output and that a second
 * instance gives way to the first. Both tests share one private bus and one database, made in
 * initTestCase(). start() passes the bus on through the environment, so the instances meet there
 * and not on the user's session bus.
 */
#include "settingsfixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

#include <memory>

// ovConfigurator as a process on a private bus, its window on the offscreen
// platform.
class TestOvConfigurator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shortVersion();
    void secondInstanceExits();

private:
    void start(QProcess &process, const QStringList &arguments = {});

    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestOvConfigurator::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QVERIFY(settingsfixture::create());
}

void TestOvConfigurator::cleanupTestCase()
{
    settingsfixture::remove();
}

void TestOvConfigurator::start(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = m_bus->environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // Error output joins the normal output, so the final check of the first process also sees QML
    // warnings, which name their source by a qrc:/ path.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("OV_CONFIGURATOR_PROGRAM"), arguments);
}

void TestOvConfigurator::shortVersion()
{
    QProcess program;
    start(program, {QStringLiteral("-c")});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAll().trimmed(), QByteArray("11.3.2"));
}

void TestOvConfigurator::secondInstanceExits()
{
    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted(5000));
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("test"));
    QVERIFY(bus.isConnected());
    // A started process does not own its bus name yet. Without this wait the second could claim
    // the name first, and the wrong one would exit.
    QTRY_VERIFY_WITH_TIMEOUT(
            bus.interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovConfigurator")).value(),
            20000);
    QProcess second;
    start(second);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    const QByteArray output = first.readAll();
    QVERIFY2(!output.contains("qrc:/"), output.constData());
    QDBusConnection::disconnectFromBus(QStringLiteral("test"));
}

OV_TEST_MAIN(TestOvConfigurator)
#include "tst_ovconfigurator.moc"
