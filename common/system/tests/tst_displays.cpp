#include "system/displays.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include "fakeprograms.h"
#include "recordingmachinecontrol.h"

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
    void listsTheXServersMonitor();
    void unknownDevices_data();
    void unknownDevices();
    void rotationGoesThroughTheMachineControl_data();
    void rotationGoesThroughTheMachineControl();
    void realRotationRunsXrandr();
    void keepDisplayOn();

private:
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    QByteArray m_savedDisplay;
};

void TestDisplays::initTestCase()
{
    m_x = std::make_unique<ov::test::XvfbDisplay>(
        QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    if (!m_x->isRunning())
        QSKIP(qPrintable(QStringLiteral("no Xvfb: ") + m_x->errorString()));
    m_savedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", m_x->display().toLocal8Bit());
}

void TestDisplays::cleanupTestCase()
{
    qputenv("DISPLAY", m_savedDisplay);
    m_x.reset();
}

void TestDisplays::sortedLeftToRightThenTopToBottom()
{
    auto device = [](const char *name, int x, int y) {
        return DisplayDeviceInfo{QLatin1String(name), QString(), QRect(x, y, 1920, 1080), 0};
    };
    QList<DisplayDeviceInfo> devices{device("right", 1920, 0), device("lower", 0, 1080), device("left", 0, 0)};
    SystemSpecific::sortDisplayDevices(devices);
    QStringList order;
    for (const DisplayDeviceInfo &info : devices)
        order << info.deviceName;
    QCOMPARE(order, (QStringList{"left", "lower", "right"}));
}

void TestDisplays::listsTheXServersMonitor()
{
    const QList<DisplayDeviceInfo> devices = SystemSpecific::getDisplayDevices();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first().deviceName, QStringLiteral("screen"));
    QCOMPARE(devices.first().geometry, QRect(0, 0, 1024, 768));
    QCOMPARE(devices.first().orientation, 0);
    QCOMPARE(SystemSpecific::getDisplayCount(), 1);
    QCOMPARE(SystemSpecific::getScreenOrientation(QStringLiteral("screen")), 0);
    const QList<ScreenInfo> screens = SystemSpecific::getScreens();
    QCOMPARE(screens.size(), 1);
    QCOMPARE(screens.first().geometry, QRect(0, 0, 1024, 768));
    QCOMPARE(screens.first().deviceName, QStringLiteral("screen"));
    QVERIFY(SystemSpecific::findDisplayDevice(QStringLiteral("screen")));
}

void TestDisplays::unknownDevices_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("other-name") << QStringLiteral("HDMI-1");
    QTest::newRow("case-differs") << QStringLiteral("Screen");
}

void TestDisplays::unknownDevices()
{
    QFETCH(QString, name);
    RecordingMachineControl machine;
    QVERIFY(!SystemSpecific::findDisplayDevice(name));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Get Screen orientation failed. Sreen device %1 not found.").arg(name)));
    QCOMPARE(SystemSpecific::getScreenOrientation(name), -1);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Rotating screen failed: screen device %1 not found.").arg(name)));
    bool changed = false;
    QVERIFY(!SystemSpecific::rotateScreen(name, 90, changed));
    QVERIFY(machine.calls.isEmpty());
}

void TestDisplays::rotationGoesThroughTheMachineControl_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("result");
    const QString rotate = QStringLiteral("rotate %1 screen %2");
    QTest::newRow("portrait") << 90 << true << QStringList{rotate.arg(qEnvironmentVariable("DISPLAY")).arg(90)}
                              << true << true;
    QTest::newRow("upside-down-refused") << 180 << false << QStringList{rotate.arg(qEnvironmentVariable("DISPLAY")).arg(180)}
                                         << false << false;
    // Already there (45 means 0): nothing is asked and changed stays.
    QTest::newRow("current") << 0 << true << QStringList{} << true << true;
    QTest::newRow("45-means-0") << 45 << true << QStringList{} << true << true;
}

void TestDisplays::rotationGoesThroughTheMachineControl()
{
    QFETCH(int, degrees);
    QFETCH(bool, accepted);
    QFETCH(QStringList, calls);
    QFETCH(bool, changed);
    QFETCH(bool, result);
    RecordingMachineControl machine;
    machine.accept = accepted;
    bool wasChanged = true;
    QCOMPARE(SystemSpecific::rotateScreen(QStringLiteral("screen"), degrees, wasChanged), result);
    QCOMPARE(machine.calls, calls);
    QCOMPARE(wasChanged, changed);
}

void TestDisplays::realRotationRunsXrandr()
{
    FakePrograms fakes(true);
    const QString log = fakes.path(QStringLiteral("xrandr.log"));
    QVERIFY(fakes.add(QStringLiteral("xrandr"), QStringLiteral("echo \"$*\" > \"%1\"").arg(log)));
    bool changed = false;
    QVERIFY(SystemSpecific::rotateScreen(QStringLiteral("screen"), 270, changed));
    QVERIFY(changed);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed(), ("-display " + m_x->display().toLocal8Bit() + " --output screen --rotate right"));
}

void TestDisplays::keepDisplayOn()
{
    {
        RecordingMachineControl machine;
        QVERIFY(SystemSpecific::keepDisplayOn());
        QCOMPARE(machine.calls, QStringList{QStringLiteral("keep-on ") + m_x->display()});
    }
    // The real one on the test's own X server (which has no DPMS).
    QVERIFY(SystemSpecific::keepDisplayOn());
}

OV_TEST_MAIN(TestDisplays)
#include "tst_displays.moc"
