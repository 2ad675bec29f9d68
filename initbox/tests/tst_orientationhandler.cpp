/*
 * Runs the wizard's handlers in-process and compares what they leave behind: calls at the recorded
 * machine control, rows in the settings database, the override file and emitted signals. The
 * override file is removed before each row, but the database lasts for the whole run, so the
 * saved-orientation rows build on each other and their order matters.
 */
#include "initboxtestenv.h"

#include "initbox/initboxconfig.h"
#include "initbox/orientationhandler.h"
#include "initbox/processhandler.h"
#include "initbox/screenarrangementhandler.h"

#include "system/systemtools.h"

#include "testsupport/recordingmachinecontrol.h"

#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

// The wizard's handlers against a real X server (one screen, "screen", at 0
// degrees) with the machine control recorded, and a real settings database.
class TestOrientationHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rotate_data();
    void rotate();
    void savedOrientation_data();
    void savedOrientation();
    void screenArrangementIsTheInverse();
    void missingSystemToolsAreReported();

private:
    // Usable from rotate_data() because main() has set DISPLAY before the first test function
    // runs.
    QString rotation(int degrees) const
    {
        return QStringLiteral("rotate %1 screen %2").arg(qEnvironmentVariable("DISPLAY")).arg(degrees);
    }
};

void TestOrientationHandler::initTestCase()
{
    // The later cases write through this store. When this check fails, QtTest does not run them,
    // instead of letting each fail for a less obvious reason.
    QVERIFY(InitBoxConfig::instance()->isWritable());
}

void TestOrientationHandler::init()
{
    // QtTest calls init() before each data row, so a file that rotate() finds can only come from
    // its own row.
    QFile::remove(OrientationHandler::overridesFile());
}

// accepted is what the recorded system answers, result what rotate() returns, calls the requests
// that got through, and an empty override means that no file may exist.
void TestOrientationHandler::rotate_data()
{
    QTest::addColumn<int>("screenNr");
    QTest::addColumn<int>("degrees");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("override");
    // 45 is no quarter turn and fails before the screen is looked up. The machine would accept, so
    // the false result can't come from there.
    QTest::newRow("45-refused-at-once") << 0 << 45 << true << false << QStringList{} << QString();
    QTest::newRow("current-untouched") << 0 << 0 << true << true << QStringList{} << QString();
    // With one screen, number 1 is already out of range, so the name is empty and no request goes
    // out.
    QTest::newRow("second-screen-missing") << 1 << 90 << true << false << QStringList{} << QString();
    QTest::newRow("negative-screen") << -1 << 90 << true << false << QStringList{} << QString();
    QTest::newRow("accepted-90") << 0 << 90 << true << true << QStringList{rotation(90)} << QStringLiteral("90");
    // The request does reach the machine, as the recorded call shows, but a refused rotation is no
    // change and so leaves no override.
    QTest::newRow("system-refuses") << 0 << 180 << false << false << QStringList{rotation(180)} << QString();
}

void TestOrientationHandler::rotate()
{
    QFETCH(int, screenNr);
    QFETCH(int, degrees);
    QFETCH(bool, accepted);
    QFETCH(bool, result);
    QFETCH(QStringList, calls);
    QFETCH(QString, override);
    // A recorder for each row keeps the calls of earlier rows out of the comparison.
    RecordingMachineControl machine;
    machine.accept = accepted;
    OrientationHandler handler;
    handler.setScreenNr(screenNr);
    QCOMPARE(handler.rotate(degrees), result);
    QCOMPARE(machine.calls, calls);
    QCOMPARE(QFile::exists(OrientationHandler::overridesFile()), !override.isEmpty());
    if (!override.isEmpty()) {
        QSettings overrides(OrientationHandler::overridesFile(), QSettings::IniFormat);
        // The slash separates the group from the key, the same path that rotate() builds from the
        // module name and settingKey().
        QCOMPARE(overrides.value(QStringLiteral("ScreenController/ORIENTATION")).toString(), override);
    }
}

void TestOrientationHandler::savedOrientation_data()
{
    QTest::addColumn<int>("screenNr");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("current");
    // The row text is the value, a bar and the synced column. Saving does not turn the display, so
    // the current orientation stays 0 although 270 is stored.
    QTest::newRow("first-270") << 0 << QStringLiteral("ORIENTATION") << 270 << QStringLiteral("270|0") << 0;
    // A setting can be stored for a display that is not there; only the question for its current
    // orientation gives -1.
    QTest::newRow("second-90") << 1 << QStringLiteral("ORIENTATION_2") << 90 << QStringLiteral("90|0") << -1;
    // Unknown stores nothing: the row keeps what the case before left there.
    QTest::newRow("unknown-ignored") << 0 << QStringLiteral("ORIENTATION") << -1 << QStringLiteral("270|0") << 0;
}

void TestOrientationHandler::savedOrientation()
{
    QFETCH(int, screenNr);
    QFETCH(QString, key);
    QFETCH(int, saved);
    QFETCH(QString, row);
    QFETCH(int, current);
    OrientationHandler handler;
    handler.setScreenNr(screenNr);
    handler.saveOrientation(saved);
    QCOMPARE(InitBoxTestEnv::settingRow(QStringLiteral("ScreenController"), key), row);
    // The part before the bar is the value: "270|0" gives 270, so the getter has to agree with the
    // database.
    QCOMPARE(handler.getSetOrientation(), row.section(QLatin1Char('|'), 0, 0).toInt());
    QCOMPARE(handler.getCurrentOrientation(), current);
}

void TestOrientationHandler::screenArrangementIsTheInverse()
{
    ScreenArrangementHandler handler;
    QVERIFY(!handler.windowsPlatform());
    handler.updateScreenArrangementSetting(true);
    QCOMPARE(InitBoxTestEnv::settingRow(QStringLiteral("ScreenController"), QStringLiteral("ENABLE_AUTOSCREEN")),
             QStringLiteral("false|0"));
    // The second call has to overwrite the row of the first, so a value that is written only once
    // would show here.
    handler.updateScreenArrangementSetting(false);
    QCOMPARE(InitBoxTestEnv::settingRow(QStringLiteral("ScreenController"), QStringLiteral("ENABLE_AUTOSCREEN")),
             QStringLiteral("true|0"));
}

void TestOrientationHandler::missingSystemToolsAreReported()
{
    // Only a machine without the tool can show the missing case; elsewhere the call could open a
    // real settings window.
    if (!findSystemToolCommand(SystemTool::NetworkSettings).isEmpty())
        QSKIP("nm-connection-editor is installed here");
    ProcessHandler handler;
    QSignalSpy missing(&handler, &ProcessHandler::noSuchFile);
    QSignalSpy failed(&handler, &ProcessHandler::errorExec);
    handler.startNetworkSettings();
    // Exactly one signal, and the other one silent: a tool that is not installed must not also
    // count as one that failed to start.
    QCOMPARE(missing.count(), 1);
    QCOMPARE(failed.count(), 0);
}

int main(int argc, char **argv)
{
    // Built before the application, which takes its platform and display from the variables set
    // here, and destroyed after it, so the X server outlives its client.
    InitBoxTestEnv env;
    QGuiApplication app(argc, argv);
    if (!env.isRunning())
        return 1;
    TestOrientationHandler test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_orientationhandler.moc"
