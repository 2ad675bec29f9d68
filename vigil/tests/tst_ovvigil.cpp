/*
 * Runs the program named by OV_VIGIL_PROGRAM as a child process and checks it from outside, by its
 * exit code, output, bus name, windows and stored rows. initTestCase starts one private bus, and
 * the tests build their child environments on it. The window test needs real X windows, so it
 * brings up its own display, then a player, then the watcher, and drives them with xprop and
 * wmctrl. The helpers return 0 or false while there is nothing to find, which lets the QTRY macros
 * call them again until a time limit.
 */
#include "base/paths.h"
#include "platform/servicemanager_linux.h"
#include "platform/windowplacement_x11.h"
#include "services/servicehandlingscm.h"
#include "system/processes.h"
#include "testsupport/fakepeer.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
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
    void closeWhileThePlayerRuns();

private:
    QProcessEnvironment environment() const;

    // Shared by the tests and kept for the life of the object, because the child processes are
    // given its address.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestOvVigil::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

// The base for children without an X display. The bus variables come first, so the values inserted
// here win if a name occurs twice.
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
    // Replaces the address of the private bus with one where nothing can listen. Exit code 0 then
    // shows that the short version is printed without a bus connection.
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
    // Asks for another style on purpose. The check for "material" further down passes only if the
    // program's own choice wins over this variable.
    styled.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Fusion"));
    QProcess first;
    first.setProcessEnvironment(styled);
    // Puts standard error into the same stream, so that the single readAll below sees log lines
    // from both.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(qEnvironmentVariable("OV_VIGIL_PROGRAM"), QStringList());
    QVERIFY(first.waitForStarted(5000));
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("test"));
    QVERIFY(bus.isConnected());
    // The second instance may start only after the first owns the name, otherwise either of them
    // could be the one that gets it.
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovVigil")).value(),
                             20000);

    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(qEnvironmentVariable("OV_VIGIL_PROGRAM"), QStringList());
    QVERIFY(second.waitForFinished(20000));
    // The later instance must give up with code 1, and the owner of the name must not be disturbed
    // by the attempt.
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(first.state(), QProcess::Running);

    // The output is read after the process has ended, so it is complete when it is searched,
    // including lines written during shutdown.
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    const QByteArray output = first.readAll();
    QVERIFY2(output.contains("Quick Controls style: material"), output.constData());
    // QML messages name their source by URL, so a qrc:/ in the output would point to a complaint
    // from a built-in QML file.
    QVERIFY2(!output.contains("qrc:/"), output.constData());
    QDBusConnection::disconnectFromBus(QStringLiteral("test"));
}

namespace {

// What the window manager calls the active window, 0 when it names none.
uint32_t activeWindow()
{
    const auto result =
        ov::test::runProgram(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const QByteArray output = result.standardOutput.trimmed();
    // A typical answer ends in "window id # 0x1400003". The part after the last hash is trimmed
    // and read in base 16, which accepts the 0x prefix and gives 20971523. An answer without a
    // hash means that no window is named.
    const int hash = output.lastIndexOf('#');
    if (hash < 0)
        return 0;
    bool ok = false;
    const uint32_t window = output.mid(hash + 1).trimmed().toUInt(&ok, 16);
    return ok ? window : 0;
}

// Asks the window manager to close the window, as its close button does.
void requestClose(uint32_t window)
{
    // With -i, wmctrl takes the window as a number instead of a title. The value 20971523 is
    // passed as 0x1400003.
    ov::test::runProgram(QStringLiteral("wmctrl"),
                         {QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("0x%1").arg(window, 0, 16)});
}

// Tells whether the watcher has stored a figure of the service. A failed open or query, for
// instance while the table does not exist yet, counts as no row, so the call can be repeated.
bool hasRowOf(const QString &service)
{
    bool found = false;
    {
        // The inner block destroys the query and the database handle before removeDatabase, since
        // Qt requires that nothing uses a connection when it is removed.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
        database.setDatabaseName(QString::fromStdString(paths::getDatabaseFile("vigiloutput")));
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(QStringLiteral("SELECT 1 FROM resources WHERE service = ?"));
            query.addBindValue(service);
            found = query.exec() && query.next();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    return found;
}

} // namespace

// With a player owning its name and showing its window, a close moves the
// watcher behind it; once the player is gone, a close ends the watcher.
void TestOvVigil::closeWhileThePlayerRuns()
{
    ov::test::XvfbDisplay display({}, true);
    QVERIFY2(display.isRunning(), qPrintable(display.errorString()));
    // The window calls below run in this process and not in a child, so the display has to be
    // known here as well as in the children's environment.
    qputenv("DISPLAY", display.display().toLocal8Bit());
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    QVERIFY(services.ensureFolder());
    servicemanager::ServiceRecord record;
    record.name = "ovPlayer";
    record.displayName = "ovPlayer";
    // The record makes ovPlayer a service the watcher knows. The test does not start this command;
    // the player itself is the helper process created below.
    record.commandLine = {"/bin/true"};
    QVERIFY(services.write(record));

    // environment() is not used here, because it selects the offscreen platform and the window
    // manager would have no window to handle.
    QProcessEnvironment environment = m_bus->environment();
    const QProcessEnvironment x11 = display.environment();
    for (const QString &key : x11.keys())
        environment.insert(key, x11.value(key));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vigil.debug=true"));
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    auto player = std::make_unique<ov::test::FakePeer>(ov::test::helperPath(QStringLiteral("vigil_player")),
                                                       QStringList(), environment);
    QVERIFY2(player->isRunning(), qPrintable(player->errorString()));
    uint32_t playerWindow = 0;
    // The assignment inside the condition keeps the window that ended the polling. A value of 0
    // means that the process has no main window yet.
    QTRY_VERIFY_WITH_TIMEOUT((playerWindow = windowplacement::mainWindow(int(player->pid()))) != 0, 15000);

    QProcess vigil;
    vigil.setProcessEnvironment(environment);
    vigil.setProcessChannelMode(QProcess::MergedChannels);
    vigil.start(qEnvironmentVariable("OV_VIGIL_PROGRAM"), QStringList());
    QVERIFY(vigil.waitForStarted(5000));
    uint32_t vigilWindow = 0;
    QTRY_VERIFY_WITH_TIMEOUT((vigilWindow = windowplacement::mainWindow(int(vigil.processId()))) != 0, 20000);
    // The watcher has seen the player running once its figures are stored.
    QTRY_VERIFY_WITH_TIMEOUT(hasRowOf(QStringLiteral("ovPlayer")), 20000);

    // The watcher has to be the active window first. Otherwise the player's window could already
    // be active and the check after the close would prove nothing.
    QVERIFY(SystemSpecific::placeMainWindowOnForeground(int(vigil.processId())));
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), vigilWindow, 10000);
    QByteArray early;
    requestClose(vigilWindow);
    // Each poll also collects the watcher's output, so that a timeout can show what it logged. The
    // comma operator makes the window comparison the result.
    QTRY_VERIFY2_WITH_TIMEOUT((early += vigil.readAll(), activeWindow() == playerWindow), early.constData(), 10000);
    QCOMPARE(vigil.state(), QProcess::Running);

    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("controller"));
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("com.orvanta.tools.ovVigil"), QStringLiteral("/"),
        QStringLiteral("com.orvanta.tools.ovVigil.Controller"), QStringLiteral("placeOnBackground")));
    // An unknown object, interface or method, or a failing call, would come back as an
    // ErrorMessage instead.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QDBusConnection::disconnectFromBus(QStringLiteral("controller"));

    // Destroying the peer takes the player away, which is the condition for the next close to end
    // the watcher.
    player.reset();
    // Closed again until the watcher has seen the player stop.
    QTRY_VERIFY_WITH_TIMEOUT((requestClose(vigilWindow), vigil.state() == QProcess::NotRunning), 20000);
    const QByteArray output = vigil.readAll();
    // Checked before the exit code, which has a meaning only after a normal exit. The failure
    // message below is cut to the last 3000 bytes of output.
    QCOMPARE(vigil.exitStatus(), QProcess::NormalExit);
    QVERIFY2(vigil.exitCode() == 0, (QByteArray::number(vigil.exitCode()) + ' ' + output.right(3000)).constData());
    qunsetenv("DISPLAY");
}

OV_TEST_MAIN(TestOvVigil)
#include "tst_ovvigil.moc"
