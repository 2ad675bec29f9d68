/*
 * Checks listing, sorting, orientation and rotation of displays on a private Xvfb server that is
 * split into two monitors. initTestCase() starts the server, points DISPLAY at it and lays out the
 * monitors, and the later tests and their data functions rely on all three. Rotation requests are
 * either caught by a RecordingMachineControl, which notes them and answers as told, or end in a
 * fake xrandr that logs its arguments. So the tests compare what was asked for and nothing is
 * really turned.
 */
#include "system/displays.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include "testsupport/fakeprograms.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QFile>
#include <QtTest>

#include <memory>

class TestDisplays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sortedLeftToRightThenTopToBottom();
    void listsTheMonitorsLeftToRight();
    void unknownDevices_data();
    void unknownDevices();
    void rotationGoesThroughTheMachineControl_data();
    void rotationGoesThroughTheMachineControl();
    void realRotationRunsXrandr();
    void keepDisplayOn();

private:
    // Declared before the layout, so that the server is destroyed after it.
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    std::unique_ptr<ov::test::MonitorLayout> m_layout;
    QByteArray m_savedDisplay;
};

void TestDisplays::initTestCase()
{
    m_x = std::make_unique<ov::test::XvfbDisplay>(
        QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    // Skipping here skips all the tests of the class, since each run needs the server.
    if (!m_x->isRunning())
        QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + m_x->errorString()));
    // Kept before it is overwritten, for cleanupTestCase() to put back.
    m_savedDisplay = qgetenv("DISPLAY");
    // The code under test gets no display name from the tests; it has to find the server through
    // the environment.
    qputenv("DISPLAY", m_x->display().toLocal8Bit());
    // Xvfb has a single output ("screen"): "Left" takes it, "Right" has none.
    m_layout = std::make_unique<ov::test::MonitorLayout>(
        m_x->display(),
        QList<ov::test::MonitorLayout::Monitor>{{QStringLiteral("Left"), QRect(0, 0, 640, 1024)},
                                                {QStringLiteral("Right"), QRect(640, 0, 640, 1024)}});
    QVERIFY(m_layout->isOk());
}

void TestDisplays::cleanupTestCase()
{
    // The layout was made on the server, so it goes while the server is still running.
    m_layout.reset();
    qputenv("DISPLAY", m_savedDisplay);
    m_x.reset();
}

void TestDisplays::sortedLeftToRightThenTopToBottom()
{
    auto device = [](const char *name, int x, int y) {
        return DisplayDeviceInfo{QLatin1String(name), QString(), QRect(x, y, 1920, 1080), 0};
    };
    // The x position decides first: "lower" at (0, 1080) comes before "right" at (1920, 0)
    // although it lies further down. Only "left" and "lower", both at x 0, are ordered by y. The
    // input order matches neither rule, so an unsorted list would fail.
    QList<DisplayDeviceInfo> devices{device("right", 1920, 0), device("lower", 0, 1080), device("left", 0, 0)};
    SystemSpecific::sortDisplayDevices(devices);
    QStringList order;
    for (const DisplayDeviceInfo &info : devices)
        order << info.deviceName;
    QCOMPARE(order, (QStringList{QStringLiteral("left"), QStringLiteral("lower"), QStringLiteral("right")}));
}

void TestDisplays::listsTheMonitorsLeftToRight()
{
    const QList<DisplayDeviceInfo> devices = SystemSpecific::getDisplayDevices();
    QCOMPARE(devices.size(), 2);
    // deviceName is the name of the monitor and outputName that of the output driving it; the two
    // differ here, so a mix-up shows.
    QCOMPARE(devices.at(0).deviceName, QStringLiteral("Left"));
    QCOMPARE(devices.at(0).outputName, QStringLiteral("screen"));
    QCOMPARE(devices.at(0).geometry, QRect(0, 0, 640, 1024));
    QCOMPARE(devices.at(0).orientation, 0);
    QCOMPARE(devices.at(1).deviceName, QStringLiteral("Right"));
    QCOMPARE(devices.at(1).geometry, QRect(640, 0, 640, 1024));
    QCOMPARE(devices.at(1).orientation, -1); // no output, so no rotation to read
    QCOMPARE(SystemSpecific::getDisplayCount(), 2);
    QCOMPARE(SystemSpecific::getScreenOrientation(QStringLiteral("Left")), 0);

    const QList<SystemSpecific::ScreenInfo> screens = SystemSpecific::getScreens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(0).geometry, QRect(0, 0, 640, 1024));
    // In ScreenInfo, name holds the output's name, and the monitor's name is in deviceName.
    QCOMPARE(screens.at(0).name, QStringLiteral("screen"));
    QCOMPARE(screens.at(0).deviceName, QStringLiteral("Left"));
    const auto found = SystemSpecific::findDisplayDevice(QStringLiteral("Right"));
    QVERIFY(found);
    QCOMPARE(found->geometry.x(), 640);
}

void TestDisplays::unknownDevices_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("other-name") << QStringLiteral("HDMI-1");
    // Names are compared with case, so "left" does not find "Left".
    QTest::newRow("case-differs") << QStringLiteral("left");
}

void TestDisplays::unknownDevices()
{
    QFETCH(QString, name);
    RecordingMachineControl machine;
    QVERIFY(!SystemSpecific::findDisplayDevice(name));
    // ignoreMessage() also fails the test when the message does not come. The text must match
    // letter by letter, so a change of the wording in the code needs the same change here.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Get Screen orientation failed. Sreen device %1 not found.").arg(name)));
    QCOMPARE(SystemSpecific::getScreenOrientation(name), -1);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Rotating screen failed: screen device %1 not found.").arg(name)));
    bool changed = false;
    QVERIFY(!SystemSpecific::rotateScreen(name, 90, changed));
    // An unknown name is refused before anything reaches the machine control.
    QVERIFY(machine.calls.isEmpty());
}

void TestDisplays::rotationGoesThroughTheMachineControl_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("degrees");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("result");
    // Read after initTestCase() has set DISPLAY, so the expected calls name the Xvfb server. %1 is
    // filled with the degrees row by row, and arg() has already put the display in place of %2,
    // since it replaces the lowest number present.
    const QString rotate = QStringLiteral("rotate %1 screen %2").arg(qEnvironmentVariable("DISPLAY"));
    QTest::newRow("portrait") << QStringLiteral("Left") << 90 << true << QStringList{rotate.arg(90)} << true << true;
    // A refusal is still recorded as a call, but both changed and the result are false.
    QTest::newRow("upside-down-refused") << QStringLiteral("Left") << 180 << false << QStringList{rotate.arg(180)}
                                         << false << false;
    // Already there (45 means 0): nothing is asked and changed stays.
    QTest::newRow("current") << QStringLiteral("Left") << 0 << true << QStringList{} << true << true;
    QTest::newRow("45-means-0") << QStringLiteral("Left") << 45 << true << QStringList{} << true << true;
    // A monitor without an output cannot be turned.
    QTest::newRow("no-output") << QStringLiteral("Right") << 270 << true << QStringList{} << false << false;
}

void TestDisplays::rotationGoesThroughTheMachineControl()
{
    QFETCH(QString, device);
    QFETCH(int, degrees);
    QFETCH(bool, accepted);
    QFETCH(QStringList, calls);
    QFETCH(bool, changed);
    QFETCH(bool, result);
    RecordingMachineControl machine;
    machine.accept = accepted;
    // Starts as true, so that rows expecting false prove that the function cleared it, and rows
    // without a call prove that it was left alone. That it is also set to true is shown by
    // realRotationRunsXrandr(), which starts from false.
    bool wasChanged = true;
    QCOMPARE(SystemSpecific::rotateScreen(device, degrees, wasChanged), result);
    QCOMPARE(machine.calls, calls);
    QCOMPARE(wasChanged, changed);
}

void TestDisplays::realRotationRunsXrandr()
{
    // No recording control exists in this test, so the request goes down to the program. Only the
    // fakes can be found, so that program is the logging script and not the system's xrandr.
    FakePrograms fakes(true);
    const QString log = fakes.path(QStringLiteral("xrandr.log"));
    QVERIFY(fakes.add(QStringLiteral("xrandr"), QStringLiteral("echo \"$*\" > \"%1\"").arg(log)));
    bool changed = false;
    QVERIFY(SystemSpecific::rotateScreen(QStringLiteral("Left"), 270, changed));
    QVERIFY(changed);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 270 degrees has to arrive as xrandr's "right", on the output "screen" and not on the monitor
    // name "Left".
    QCOMPARE(file.readAll().trimmed(), ("-display " + m_x->display().toLocal8Bit() + " --output screen --rotate right"));
}

void TestDisplays::keepDisplayOn()
{
    {
        // The inner block ends the recorder's life, so the second call below reaches the real
        // control.
        RecordingMachineControl machine;
        QVERIFY(SystemSpecific::keepDisplayOn());
        QCOMPARE(machine.calls, QStringList{QStringLiteral("keep-on ") + m_x->display()});
    }
    // The real one on the test's own X server (which has no DPMS).
    QVERIFY(SystemSpecific::keepDisplayOn());
}

OV_TEST_MAIN(TestDisplays)
#include "tst_displays.moc"
