/*
 * Tests loading of the hardware support library as an addon, from the addon description on disk to
 * the object that QML sees. Each test installs a folder with a description, copies a prebuilt
 * helper library into it as hwsupport.so and then asks for the addon. Two tests go through the
 * factory directly; the last goes through the addon manager and the QML setup. The types
 * registered in initTestCase decide which descriptions the factory accepts, so that step has to
 * come first.
 */
#include "shell/hwsupportplugin.h"
#include "shell/inputplugin.h"
#include "shell/qmlhelper.h"

#include "../../../common/addons/tests/addonfixture.h"

#include "addons/addonfactory.h"
#include "addons/addonmanager.h"
#include "runtime/logger.h"

#include "testsupport/subprocess.h"
#include "testsupport/guitestmain.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QtTest>

#include <memory>

namespace {

// The variant is part of the helper's file name: "complete" leads to
// ov_test_hwsupport_complete.so.
QString builtLibrary(const QString &variant)
{
    return QFileInfo(ov::test::helperPath(QStringLiteral("ov_test_hwsupport_") + variant + QStringLiteral(".so")))
            .absoluteFilePath();
}

QJsonObject hwDescription(const QString &type, const QString &subType)
{
    QJsonObject description =
            addonfixture::description(QStringLiteral("HWSupportPlugin"), type, subType, QStringLiteral("hwsupport"));
    description.insert(QStringLiteral("ABI"), 1);
    return description;
}

} // namespace

class TestHWSupportPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void completeLibraryGetsItsFolder();
    void inputPluginIsNoLibraryKind();
    void incompleteLibraryIsDiscarded();
};

// HWSupportPlugin is registered as a library type but InputPlugin as a plugin type. The refusal in
// inputPluginIsNoLibraryKind rests on this difference.
void TestHWSupportPlugin::initTestCase()
{
    Logger::setProgram("ovPlayer", "Player");
    AddonFactory::instance()->registerLibraryAddonType(&HWSupportPlugin::staticMetaObject);
    AddonFactory::instance()->registerPluginAddonType(&InputPlugin::staticMetaObject);
}

void TestHWSupportPlugin::completeLibraryGetsItsFolder()
{
    const QString folder = addonfixture::install(addonfixture::installRoot() + QStringLiteral("/addons/factory"),
                                                 QStringLiteral("hw"), hwDescription(QStringLiteral("Lib"),
                                                                                     QStringLiteral("HWSupportPlugin")));
    QVERIFY(addonfixture::copyInto(folder, builtLibrary(QStringLiteral("complete")), QStringLiteral("hwsupport.so")));
    // The test owns the created addon; the smart pointer also deletes it when a check below
    // returns early.
    std::unique_ptr<Addon> addon(AddonFactory::instance()->createAddon(folder + QStringLiteral("/addon.json")));
    auto *plugin = qobject_cast<HWSupportPlugin *>(addon.get());
    QVERIFY(plugin);
    QVERIFY(plugin->isLoaded());
    QVERIFY(plugin->setupFunction());
    // The first pair of brackets fetches the function pointer, the second calls into the library,
    // whose test build answers 7.
    QCOMPARE(plugin->setupFunction()(), 7);
    // set_addon_path got the library's own folder, absolute.
    QCOMPARE(plugin->getPreferedAVDisplay(), QDir(folder).absolutePath());
    QCOMPARE(plugin->getPreferedAVCopyMode(), QStringLiteral("CopyBack"));
}

void TestHWSupportPlugin::inputPluginIsNoLibraryKind()
{
    const QString folder = addonfixture::install(addonfixture::installRoot() + QStringLiteral("/addons/factory"),
                                                 QStringLiteral("input"),
                                                 hwDescription(QStringLiteral("Lib"), QStringLiteral("InputPlugin")));
    // The complete library is used on purpose, so a missing function in it cannot be the cause of
    // the refusal; only the sub type differs from the test above.
    QVERIFY(addonfixture::copyInto(folder, builtLibrary(QStringLiteral("complete")), QStringLiteral("hwsupport.so")));
    // The expected warning must be announced before the call that logs it. If it does not come,
    // the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sub type 'InputPlugin' are not supported")));
    std::unique_ptr<Addon> addon(AddonFactory::instance()->createAddon(folder + QStringLiteral("/addon.json")));
    QVERIFY(!addon);
}

void TestHWSupportPlugin::incompleteLibraryIsDiscarded()
{
    // The player's own addon folder, as the addon manager reads it.
    const QString folder = addonfixture::install(addonfixture::installRoot() + QStringLiteral("/addons/ovPlayer"),
                                                 QStringLiteral("hw"), hwDescription(QStringLiteral("Lib"),
                                                                                     QStringLiteral("HWSupportPlugin")));
    QVERIFY(addonfixture::copyInto(folder, builtLibrary(QStringLiteral("incomplete")),
                                   QStringLiteral("hwsupport.so")));
    QVERIFY(!AddonManager::instance()->getAddon(QStringLiteral("HWSupportPlugin")));

    QQmlApplicationEngine engine;
    QVERIFY(QmlHelper::initialize(&engine));
    const QVariant hwPlugin = engine.rootContext()->contextProperty(QStringLiteral("hwPlugin"));
    // A name that was not set gives an invalid variant, so the two checks together demand that
    // hwPlugin is set and holds null. QML can then test it for null, where an undefined name would
    // raise a reference error.
    QVERIFY(hwPlugin.isValid());
    QVERIFY(!hwPlugin.value<QObject *>());
}

OV_TEST_GUI_MAIN(TestHWSupportPlugin)
#include "tst_hwsupportplugin.moc"
