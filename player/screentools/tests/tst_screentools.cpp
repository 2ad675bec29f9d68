/*
 * Checks ScreenTools against a private X server and, for DDC/CI, against a list of fake monitors.
 * The X server has to run before the Qt application exists, so main starts it and points the
 * environment at it first. A test that needs monitors declares a FakeDdcMonitors, which puts
 * itself in place of the real access for its own lifetime and logs each access as text. The tests
 * then compare that log as well as the return values, so an unwanted access shows up too. The last
 * test declares no fake and goes through the access that is then current.
 */
#include "screentools/ddcmonitors.h"
#include "screentools/screentools.h"

#include "testsupport/recordingmachinecontrol.h"

#include "testsupport/boxroot.h"
#include "testsupport/stdoutcapture.h"
#include "testsupport/xvfbdisplay.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

// Monitors on I2C as a list of power values; every access is recorded.
class FakeDdcMonitors : public ddcmonitors::DdcMonitors
{
public:
    // Installed and removed with the object's lifetime, so a local variable is enough. Keep one
    // alive at a time: a second would replace the first, and its end would leave none installed.
    FakeDdcMonitors() { ddcmonitors::setForTesting(this); }
    ~FakeDdcMonitors() override { ddcmonitors::setForTesting(nullptr); }

    // The position is the monitor's index; the value answers a read of whatever feature code is
    // asked for.
    QList<int> power;
    bool readFails = false;
    QStringList calls;

    int count() override { return power.size(); }
    bool readFeature(int index, unsigned char code, int *value) override
    {
        // Logged before the failure check, so a failed read leaves a trace too; the "read-fails"
        // row needs this. The code is written in hex: index 0 and 0xd6 give "read 0 d6".
        calls << QStringLiteral("read %1 %2").arg(index).arg(code, 0, 16);
        if (readFails || index >= power.size())
            return false;
        *value = power.at(index);
        return true;
    }
    bool writeFeature(int index, unsigned char code, int value) override
    {
        calls << QStringLiteral("write %1 %2 %3").arg(index).arg(code, 0, 16).arg(value);
        if (index >= power.size())
            return false;
        // Later reads return the written value.
        power[index] = value;
        return true;
    }
};

QString screenName()
{
    return QGuiApplication::primaryScreen()->name();
}

} // namespace

class TestScreenTools : public QObject
{
    Q_OBJECT

private slots:
    void offModeValues_data();
    void offModeValues();
    void ddcPowerGoesToTheMonitorOfTheSameRank_data();
    void ddcPowerGoesToTheMonitorOfTheSameRank();
    void monitorState_data();
    void monitorState();
    void broadcastPowerUsesDpms();
    void activeDisplay();
    void grabPlacesScreensSideBySide();
    void rendererNameWithoutContext();
    void realDdcAccessPrintsNothingOnStandardOutput();
};

void TestScreenTools::offModeValues_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("value");
    // These three rows vary the letter case, which must not matter. Text that is no known mode,
    // the empty string included, gives 5.
    QTest::newRow("standby-lower-case") << QStringLiteral("standby") << 2;
    QTest::newRow("Suspend") << QStringLiteral("Suspend") << 3;
    QTest::newRow("OFF") << QStringLiteral("OFF") << 4;
    QTest::newRow("other-text") << QStringLiteral("sleep") << 5;
    QTest::newRow("empty") << QString() << 5;
}

void TestScreenTools::offModeValues()
{
    QFETCH(QString, mode);
    QFETCH(int, value);
    QCOMPARE(ScreenTools::offModeValue(mode), value);
}

void TestScreenTools::ddcPowerGoesToTheMonitorOfTheSameRank_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("write");
    // Switching off writes the value of the mode, so "Standby" gives 2 and the unknown "x" gives
    // 5; switching on writes 1. The message column has to match the log line exactly.
    QTest::newRow("off-standby") << false << QStringLiteral("Standby")
                                      << QStringLiteral("set vcp feature: d6 2") << QStringLiteral("write 0 d6 2");
    QTest::newRow("on") << true << QString() << QStringLiteral("set vcp feature: d6 1")
                        << QStringLiteral("write 0 d6 1");
    QTest::newRow("off-hard") << false << QStringLiteral("x") << QStringLiteral("set vcp feature: d6 5")
                              << QStringLiteral("write 0 d6 5");
}

void TestScreenTools::ddcPowerGoesToTheMonitorOfTheSameRank()
{
    QFETCH(bool, on);
    QFETCH(QString, mode);
    QFETCH(QString, message);
    QFETCH(QString, write);
    FakeDdcMonitors monitors;
    // Two monitors, so that a write to the wrong one would be noticed. getPhysicalMonitor counts
    // from 1 while the fake's index starts at 0: monitor 1 is "write 0".
    monitors.power = {1, 1};
    const QString name = screenName();
    QCOMPARE(ScreenTools::getPhysicalMonitor(name), 1);
    // Has to come before the call; the test also fails if the message never arrives.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(message));
    QVERIFY(ScreenTools::setPowerMode(name, on, true, mode));
    // Comparing the whole list also rules out a preceding read or a second write.
    QCOMPARE(monitors.calls, QStringList{write});
}

void TestScreenTools::monitorState_data()
{
    QTest::addColumn<QList<int>>("power");
    QTest::addColumn<bool>("useDdcCi");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("touched");
    const QString screen = QStringLiteral("screen"); // replaced by the screen's name
    // The state is 0 for on, 1 for off and -1 for unknown; touched tells whether the bus may be
    // accessed at all.
    QTest::newRow("on") << QList<int>{1} << true << false << screen << 0 << true;
    QTest::newRow("standby-counts-as-off") << QList<int>{2} << true << false << screen << 1 << true;
    QTest::newRow("ddc-not-used") << QList<int>{1} << false << false << screen << -1 << false;
    QTest::newRow("read-fails") << QList<int>{1} << true << true << screen << -1 << true;
    // No monitor on the bus: the screen has no monitor of its rank.
    QTest::newRow("no-monitor-of-that-rank") << QList<int>{} << true << false << screen << -1 << false;
    QTest::newRow("unknown-screen") << QList<int>{1} << true << false << QStringLiteral("nothing") << -1 << false;
}

void TestScreenTools::monitorState()
{
    QFETCH(QList<int>, power);
    QFETCH(bool, useDdcCi);
    QFETCH(bool, readFails);
    QFETCH(QString, screenName);
    QFETCH(int, state);
    QFETCH(bool, touched);
    FakeDdcMonitors monitors;
    monitors.power = power;
    monitors.readFails = readFails;
    // The fetched variable hides the function of the same name, hence the qualified call.
    if (screenName == QLatin1String("screen"))
        screenName = ::screenName();
    QCOMPARE(ScreenTools::isMonitorOff(screenName, useDdcCi), state);
    // Checked before setPowerMode below, so that only the accesses of isMonitorOff count.
    QCOMPARE(!monitors.calls.isEmpty(), touched);
    if (screenName == QLatin1String("nothing") || monitors.power.isEmpty())
        QVERIFY(!ScreenTools::setPowerMode(screenName, false, true, QStringLiteral("Off")));
}

void TestScreenTools::broadcastPowerUsesDpms()
{
    RecordingMachineControl machine;
    FakeDdcMonitors monitors;
    machine.accept = false; // the broadcast answers true whatever the server says
    // With the third argument false the request goes to the machine control, and "any" need not
    // name an existing screen. The name appears in neither recorded call.
    QVERIFY(ScreenTools::setPowerMode(QStringLiteral("any"), false, false, QStringLiteral("Off")));
    QVERIFY(ScreenTools::setPowerMode(QStringLiteral("any"), true, false, QString()));
    QCOMPARE(machine.calls, (QStringList{QStringLiteral("power  off"), QStringLiteral("power  on")}));
    QVERIFY(monitors.calls.isEmpty());
}

void TestScreenTools::activeDisplay()
{
    QVERIFY(ScreenTools::hasActiveDisplay());
    const QByteArray saved = qgetenv("DISPLAY");
    // Changed while the application runs: the answer must follow the variable's present value, not
    // the connection Qt already holds.
    qputenv("DISPLAY", ":9999");
    QVERIFY(!ScreenTools::hasActiveDisplay());
    qputenv("DISPLAY", saved);
}

void TestScreenTools::grabPlacesScreensSideBySide()
{
    const QByteArray png = ScreenTools::getScreenContent();
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage image = QImage::fromData(png, "PNG");
    // The size of the one screen main gives to Xvfb; change both together.
    QCOMPARE(image.size(), QSize(1280, 480));
}

void TestScreenTools::rendererNameWithoutContext()
{
    QCOMPARE(ScreenTools::getRendererName(nullptr), QString());
}

void TestScreenTools::realDdcAccessPrintsNothingOnStandardOutput()
{
    // The first DDC/CI call loads libddcutil, which reports the missing DRM
    // devices of this machine; none of it may reach standard output, which
    // callers compare (the version of -c).
    StdoutCapture output;
    // The capture above must already exist here, as this is the call that may load the library.
    const int monitors = ddcmonitors::current().count();
    int value = 0;
    // The count is one past the last index, so the read must fail however many monitors the
    // machine has.
    QVERIFY(!ddcmonitors::current().readFeature(monitors, 0xd6, &value));
    QCOMPARE(output.text(), QByteArray());
}

int main(int argc, char **argv)
{
    ov::test::boxRoot();
    ov::test::XvfbDisplay x({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x480x24")});
    if (!x.isRunning()) {
        qWarning("no Xvfb: %s", qPrintable(x.errorString()));
        return 1;
    }
    // Both variables are read while QGuiApplication is constructed, so they must be set before it.
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestScreenTools tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_screentools.moc"
