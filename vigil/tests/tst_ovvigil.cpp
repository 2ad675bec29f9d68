#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QtTest>

#include <memory>

// ovVigil as a process on a private bus, its window on the offscreen
// platform, in a box that was never initialised.
class TestOvVigil : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shortVersionNeedsNoBus();
    void startsOnceWithTheMaterialStyle();

private:
    QProcessEnvironment environment() const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestOvVigil::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

QProcessEnvironment TestOvVigil::environment() const
{
    QProcessEnvironment environment = m_bus->environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    return environment;
}

void TestOvVigil::shortVersionNeedsNoBus()
{
    QProcessEnvironment noBus = environment();
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    QProcess program;
    program.setProcessEnvironment(noBus);
    program.start(qEnvironmentVariable("OV_VIGIL_PROGRAM"), {QStringLiteral("-c")});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput().trimmed(), QByteArray("11.3.2"));
}

void TestOvVigil::startsOnceWithTheMaterialStyle()
{
    QProcessEnvironment styled = environment();
    styled.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Fusion"));
    QProcess first;
    first.setProcessEnvironment(styled);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(qEnvironmentVariable("OV_VIGIL_PROGRAM"), QStringList());
    QVERIFY(first.waitForStarted(5000));
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("test"));
    QVERIFY(bus.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovVigil")).value(),
                             20000);

    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(qEnvironmentVariable("OV_VIGIL_PROGRAM"), QStringList());
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    const QByteArray output = first.readAll();
    QVERIFY2(output.contains("Quick Controls style: material"), output.constData());
    QVERIFY2(!output.contains("qrc:/"), output.constData());
    QDBusConnection::disconnectFromBus(QStringLiteral("test"));
}

OV_TEST_MAIN(TestOvVigil)
#include "tst_ovvigil.moc"
