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

private:
    QObject *device() const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    WindowController *m_controller = nullptr;
};

void TestWindowController::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    PlayerConfig::instance()->setLocalValue(playerkeys::SEND_DEVICE_ANM, QStringLiteral("true"));
    AddonFactory::instance()->registerPluginAddonType(&InputPlugin::staticMetaObject);
    QJsonObject description = addonfixture::description(QStringLiteral("InputPlugin"), QStringLiteral("Qtlib"),
                                                         QStringLiteral("InputPlugin"), QStringLiteral("device"));
    description.insert(QStringLiteral("ABI"), 1);
    const QString folder = addonfixture::install(QString::fromStdString(paths::getCommonAddonsDir()),
                                                 QStringLiteral("device"), description);
    const QString plugin =
            QFileInfo(ov::test::helperPath(QStringLiteral("ov_test_inputdevice.so"))).absoluteFilePath();
    QVERIFY(addonfixture::copyInto(folder, plugin, QStringLiteral("device.so")));
    QVERIFY(qobject_cast<InputPlugin *>(AddonManager::instance()->getAddon(QStringLiteral("InputPlugin"))));
    QTest::ignoreMessage(QtInfoMsg, "Input plugin device (e.g. Griffin) is connected");
    m_controller = WindowController::instance(QCoreApplication::instance());
}

QObject *TestWindowController::device() const
{
    auto *addon = qobject_cast<InputPlugin *>(AddonManager::instance()->getAddon(QStringLiteral("InputPlugin")));
    return addon ? addon->instance() : nullptr;
}

void TestWindowController::inputDeviceIsConnectedInOrder()
{
    QVERIFY(device());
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
    QTest::newRow("wheel") << int(QEvent::Wheel) << 0;
    QTest::newRow("none") << int(QEvent::None) << 0;
}

void TestWindowController::deviceActivity()
{
    QFETCH(int, type);
    QFETCH(int, activities);
    QSignalSpy activity(m_controller, &WindowController::windowActivity);
    QVERIFY(QMetaObject::invokeMethod(device(), "fireActivity", Q_ARG(int, type)));
    QCOMPARE(activity.count(), activities);
}

void TestWindowController::deviceConnectionChange()
{
    QTest::ignoreMessage(QtInfoMsg, "Input plugin device (e.g. Griffin) has been disconnected");
    QVERIFY(QMetaObject::invokeMethod(device(), "fireConnection", Q_ARG(bool, false)));
    // A key for a screen without a window is dropped.
    QVERIFY(QMetaObject::invokeMethod(device(), "fireKey", Q_ARG(int, Qt::Key_F8), Q_ARG(int, 4)));
}

OV_TEST_GUI_MAIN(TestWindowController)
#include "tst_windowcontroller.moc"
