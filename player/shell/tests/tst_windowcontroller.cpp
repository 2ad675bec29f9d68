/*
 * Runs a real WindowController against a test input device that is installed as a Qt plug-in
 * addon. initTestCase puts the addon in place before it creates the controller, because the
 * controller connects the device in its constructor. The later tests then make the device fire its
 * handlers or pass key events straight to handleKey. No PlayerWindow is registered, so the key
 * tests judge the return value and not what a window does. Controller, addon and PlayerConfig are
 * shared by the tests, which therefore have to put back the settings they change.
 */
#include "shell/windowcontroller.h"

#include "../../../common/addons/tests/addonfixture.h"

#include "addons/addonfactory.h"
#include "addons/addonmanager.h"
#include "base/paths.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "shell/inputplugin.h"

#include "testsupport/guitestmain.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"

#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The window controller and an input device: the plug-in addon is found,
// loaded and connected in the fixed order, and its events reach the windows.
class TestWindowController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inputDeviceIsConnectedInOrder();
    void deviceActivity_data();
    void deviceActivity();
    void deviceConnectionChange();
    void keyTable_data();
    void keyTable();

private:
    QObject *device() const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    WindowController *m_controller = nullptr;
};

void TestWindowController::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // With this setting off, the connection handler returns before it logs, and the message that
    // deviceConnectionChange waits for would not come.
    PlayerConfig::instance()->setLocalValue(playerkeys::SEND_DEVICE_ANM, QStringLiteral("true"));
    // Type, description and library all have to be in place before the first getAddon call below.
    AddonFactory::instance()->registerPluginAddonType(&InputPlugin::staticMetaObject);
    QJsonObject description = addonfixture::description(QStringLiteral("InputPlugin"), QStringLiteral("Qtlib"),
                                                         QStringLiteral("InputPlugin"), QStringLiteral("device"));
    description.insert(QStringLiteral("ABI"), 1);
    const QString folder = addonfixture::install(QString::fromStdString(paths::getCommonAddonsDir()),
                                                 QStringLiteral("device"), description);
    // An absolute path, so the copy does not depend on how helperPath expresses the location.
    const QString plugin =
            QFileInfo(ov::test::helperPath(QStringLiteral("ov_test_inputdevice.so"))).absoluteFilePath();
    QVERIFY(addonfixture::copyInto(folder, plugin, QStringLiteral("device.so")));
    QVERIFY(qobject_cast<InputPlugin *>(AddonManager::instance()->getAddon(QStringLiteral("InputPlugin"))));
    // Set up before the controller exists, since its constructor logs this line. Qt Test also
    // fails the function if an expected message does not come, so this checks the connected state
    // too.
    QTest::ignoreMessage(QtInfoMsg, "Input plugin device (e.g. Griffin) is connected");
    // The application object becomes the parent and owns the controller. m_controller is therefore
    // a plain pointer that the test must not delete.
    m_controller = WindowController::instance(QCoreApplication::instance());
}

// Gives the plug-in's root object, on which the tests invoke the fire functions and read the
// recorded calls. Null means that the addon was not found or has no instance.
QObject *TestWindowController::device() const
{
    auto *addon = qobject_cast<InputPlugin *>(AddonManager::instance()->getAddon(QStringLiteral("InputPlugin")));
    return addon ? addon->instance() : nullptr;
}

void TestWindowController::inputDeviceIsConnectedInOrder()
{
    QVERIFY(device());
    // The whole list is compared, so an extra, missing or swapped call fails. The four handlers
    // must be set before start, or events from a device that has just started would have no
    // receiver.
    const QStringList expected{QStringLiteral("setMode 0"),
                               QStringLiteral("setConfigFile ") + QString::fromStdString(paths::getIniDir()) +
                                       QStringLiteral("InputPlugin.ini"),
                               QStringLiteral("setKeyHandler"),
                               QStringLiteral("setSpotMessageHandler"),
                               QStringLiteral("setConnectionHandler"),
                               QStringLiteral("setActivityHandler"),
                               QStringLiteral("deviceConnected"),
                               QStringLiteral("start")};
    QCOMPARE(device()->property("calls").toStringList(), expected);
}

void TestWindowController::deviceActivity_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("activities");
    QTest::newRow("mouse press") << int(QEvent::MouseButtonPress) << 1;
    QTest::newRow("touch") << int(QEvent::TouchBegin) << 1;
    // Wheel and None reach the activity handler like the others, but it filters them out and emits
    // nothing.
    QTest::newRow("wheel") << int(QEvent::Wheel) << 0;
    QTest::newRow("none") << int(QEvent::None) << 0;
}

void TestWindowController::deviceActivity()
{
    QFETCH(int, type);
    QFETCH(int, activities);
    QSignalSpy activity(m_controller, &WindowController::windowActivity);
    QVERIFY(QMetaObject::invokeMethod(device(), "fireActivity", Q_ARG(int, type)));
    // The count is read straight after the call with no event loop in between, so the signal has
    // to be emitted within the handler itself.
    QCOMPARE(activity.count(), activities);
}

void TestWindowController::deviceConnectionChange()
{
    // The false fired below goes through the connection handler, and this message shows that the
    // handler ran to its end.
    QTest::ignoreMessage(QtInfoMsg, "Input plugin device (e.g. Griffin) has been disconnected");
    QVERIFY(QMetaObject::invokeMethod(device(), "fireConnection", Q_ARG(bool, false)));
    // A key for a screen without a window is dropped.
    QVERIFY(QMetaObject::invokeMethod(device(), "fireKey", Q_ARG(int, Qt::Key_F8), Q_ARG(int, 4)));
}

// Which keys the player takes (and so never passes on to the content) under
// which settings; the windows' answers are the dialogs' test.
void TestWindowController::keyTable_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QStringList>("off"); // settings switched off for the row
    QTest::addColumn<bool>("taken");
    // Empty list for rows that run with the settings as they are, so these rows also pin down the
    // defaults.
    const QStringList none;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false << none << true;
    QTest::newRow("F1") << int(Qt::Key_F1) << false << none << true;
    QTest::newRow("F1 mouse toggle off") << int(Qt::Key_F1) << false
                                         << QStringList{QStringLiteral("KEYS_MOUSETOGGLE_ENABLE")} << false;
    QTest::newRow("F2") << int(Qt::Key_F2) << false << none << true;
    QTest::newRow("F3 debug off") << int(Qt::Key_F3) << false << QStringList{QStringLiteral("KEYS_DEBUG_ENABLE")}
                                  << false;
    QTest::newRow("F4 is no key of the player") << int(Qt::Key_F4) << false << none << false;
    QTest::newRow("F5 is no key of the player") << int(Qt::Key_F5) << false << none << false;
    // F6 needs both the vigil and the admin setting. Admin is on by default, as the F11 row shows,
    // so the vigil setting alone blocks the key here.
    QTest::newRow("F6 vigil off by default") << int(Qt::Key_F6) << false << none << false;
    QTest::newRow("F7") << int(Qt::Key_F7) << false << none << true;
    QTest::newRow("F7 keyboard off") << int(Qt::Key_F7) << false
                                     << QStringList{QStringLiteral("KEYS_VIRTUAL_KEYBOARD_ENABLE")} << false;
    QTest::newRow("F8") << int(Qt::Key_F8) << false << none << true;
    // Shift with F8 is still taken, although handleKey then leaves the info dialog alone. F9
    // differs: without Shift it is not taken at all.
    QTest::newRow("shift F8") << int(Qt::Key_F8) << true << none << true;
    QTest::newRow("F8 status off") << int(Qt::Key_F8) << false << QStringList{QStringLiteral("KEYS_STATUS_ENABLE")}
                                   << false;
    QTest::newRow("F9") << int(Qt::Key_F9) << false << none << false;
    QTest::newRow("shift F9") << int(Qt::Key_F9) << true << none << true;
    QTest::newRow("shift F9 debug off") << int(Qt::Key_F9) << true << QStringList{QStringLiteral("KEYS_DEBUG_ENABLE")}
                                        << false;
    QTest::newRow("F10") << int(Qt::Key_F10) << false << none << true;
    QTest::newRow("F10 initbox off") << int(Qt::Key_F10) << false << QStringList{QStringLiteral("KEYS_INITBOX_ENABLE")}
                                     << false;
    QTest::newRow("F11") << int(Qt::Key_F11) << false << none << true;
    QTest::newRow("F11 admin off") << int(Qt::Key_F11) << false << QStringList{QStringLiteral("KEYS_ADMIN_ENABLE")}
                                   << false;
    QTest::newRow("F12") << int(Qt::Key_F12) << false << none << true;
    QTest::newRow("F12 admin off") << int(Qt::Key_F12) << false << QStringList{QStringLiteral("KEYS_ADMIN_ENABLE")}
                                   << false;
}

void TestWindowController::keyTable()
{
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(QStringList, off);
    QFETCH(bool, taken);
    // Settings are switched in the shared PlayerConfig, and handleKey reads them again at each key
    // press, so no new controller is needed.
    for (const QString &setting : off)
        PlayerConfig::instance()->setLocalValue(setting, QStringLiteral("false"));
    QKeyEvent event(QEvent::KeyPress, key, shift ? Qt::ShiftModifier : Qt::NoModifier);
    const bool handled = m_controller->handleKey(&event);
    // Restored before the comparison, because a failing QCOMPARE leaves the function and the next
    // rows would run with the setting off. The value put back is "true", so the off column may
    // only name settings that are on by default.
    for (const QString &setting : off)
        PlayerConfig::instance()->setLocalValue(setting, QStringLiteral("true"));
    QCOMPARE(handled, taken);
}

// The F1 rows build a cursor from a QPixmap, which needs a QGuiApplication and not just a
// QCoreApplication.
OV_TEST_GUI_MAIN(TestWindowController)
#include "tst_windowcontroller.moc"
