/*
 * Asks a ScreenInfo for its answers over the bus and checks which paths and run times its
 * screenshot call accepts. The one-time setup creates two controllers, one whose display is gone
 * and one with a display, enters them under their screen numbers and exports the interface on a
 * private bus. Bus tests go through call() or property(), which both build a message for send();
 * the screenshot tests call the object directly and look at the log of started tools. The
 * controllers belong to the test, so the interface has to let go of them before they are
 * destroyed.
 */
#include "base/paths.h"
#include "screencontroller/screencontroller.h"
#include "screencontroller/screencontrollerclock.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollertiming.h"
#include "screencontroller/screeninfo.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "xvfbmonitorsmain.h"

#include "displaytools.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <memory>

// The bus interface in this process under Xvfb with its one display
// "screen": a second connection calls it through the daemon, as another
// program would.
class TestScreenInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersOverTheBus();
    void screenshotPaths_data();
    void screenshotPaths();
    void hangingUtilityIsKilled();

private:
    static QVariant send(const QDBusMessage &message);
    QVariant call(const QString &method, const QVariantList &arguments = {});
    QVariant property(const QString &name);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    RecordingMachineControl m_machine;
    // Owned by qApp as its parent, not by this class.
    ScreenInfo *m_info = nullptr;
    // The interface holds plain pointers to these controllers, so they have to stay alive until
    // cleanupTestCase() clears it.
    std::unique_ptr<ScreenController> m_gone;
    std::unique_ptr<ScreenController> m_present;
    std::unique_ptr<ScreenController> m_third;
};

namespace {

const QString service = QStringLiteral("com.orvanta.tools.ovScreenController");
const QString interfaceName = QStringLiteral("com.orvanta.tools.ovScreenController.Info");

// Looks up the connection opened under this name in initTestCase(); it does not open one itself.
QDBusConnection client()
{
    return QDBusConnection(QStringLiteral("client"));
}

} // namespace

void TestScreenInfo::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QVERIFY(displaytools::install());
    // Set before the controllers are created. Screen 1 has no such value and stays Undefined.
    ScreenControllerConfig::instance()->setLocalValue(QStringLiteral("SCREEN_CONTROL_TYPE_2"), QStringLiteral("Hdmi"));

    // Screen 1 should be off and its display is gone (its controller was
    // kept); screen 2 should be on and has the one display.
    const QDateTime noon(QDate(2026, 12, 26), QTime(12, 0));
    // The clock has to be fixed before checkPlaytimes(), which compares it with the file: the one
    // entry is for 27 December, so at noon on the 26th screen 1 should be off.
    screencontrollerclock::setNowForTesting(noon);
    const QString d = noon.date().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    const QString path = QString::fromStdString(paths::getPlaytimesFile(1));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<PlayTimes><PlayTime PlayDate=\"%1 00:00:00\" PlayFrom=\"%1 08:00:00\" "
                              "PlayTo=\"%1 20:00:00\"/></PlayTimes>")
                   .arg(d)
                   .toUtf8());
    // Flushes the text to disk before checkPlaytimes() reads it below.
    file.close();
    m_gone = std::make_unique<ScreenController>(QStringLiteral("gone"), 1);
    m_present = std::make_unique<ScreenController>(QStringLiteral("screen"), 2);
    m_gone->checkPlaytimes();
    m_present->checkPlaytimes();

    // The parent matters: ExportAdaptors publishes the adaptors that are children of the
    // registered object, which is qApp.
    m_info = new ScreenInfo(qApp);
    m_info->insert(1, m_gone.get());
    m_info->insert(2, m_present.get());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerService(service));
    QVERIFY(bus.registerObject(QStringLiteral("/"), qApp, QDBusConnection::ExportAdaptors));
    // A second connection to the same daemon, so that calls really travel over the bus.
    QVERIFY(QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("client")).isConnected());
}

void TestScreenInfo::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    // Drops the pointers while the controllers still exist.
    m_info->clear();
}

// Gives the first value of the reply, or an invalid QVariant when the call failed or returned
// nothing, so a comparison then fails instead of crashing.
QVariant TestScreenInfo::send(const QDBusMessage &message)
{
    // Asynchronous: this thread serves the call while it waits.
    QDBusPendingCall pending = client().asyncCall(message, 5000);
    QDBusPendingCallWatcher watcher(pending);
    // wait() runs the event loop, in which the interface receives the call and answers it.
    if (!watcher.isFinished())
        QSignalSpy(&watcher, &QDBusPendingCallWatcher::finished).wait(5000);
    if (pending.isError() || pending.reply().arguments().isEmpty())
        return QVariant();
    return pending.reply().arguments().constFirst();
}

QVariant TestScreenInfo::call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/"), interfaceName, method);
    message.setArguments(arguments);
    return send(message);
}

// The standard Get call wraps its result in a D-Bus variant, so it is unwrapped twice. A failed
// call ends as an invalid QVariant.
QVariant TestScreenInfo::property(const QString &name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interfaceName, name});
    return send(message).value<QDBusVariant>().variant();
}

void TestScreenInfo::answersOverTheBus()
{
    // Screen 1 has lost its display, so the first one present belongs to screen 2. The method and
    // the property have to agree.
    QCOMPARE(call(QStringLiteral("firstDisplayIsPlayer2")), QVariant(true));
    QCOMPARE(property(QStringLiteral("firstDisplayIsPlayer2")), QVariant(true));
    QCOMPARE(call(QStringLiteral("getNrOfScreens")), QVariant(2));
    QCOMPARE(property(QStringLiteral("nrOfScreens")), QVariant(2));
    QCOMPARE(call(QStringLiteral("screenShouldBeOn"), {1}), QVariant(false));
    QCOMPARE(call(QStringLiteral("screenShouldBeOn"), {2}), QVariant(true));
    QCOMPARE(call(QStringLiteral("getStatus"), {1}), QVariant(0));
    // No controller is entered as 9; an unknown number gets a fixed answer, not an error.
    QCOMPARE(call(QStringLiteral("getStatus"), {9}), QVariant(1));
    QCOMPARE(call(QStringLiteral("getScreenControlTypeName"), {1}), QVariant(QStringLiteral("Undefined")));
    QCOMPARE(call(QStringLiteral("getScreenControlTypeName"), {9}), QVariant(QStringLiteral("Undefined")));
    QCOMPARE(call(QStringLiteral("getScreenConfigName"), {2}), QVariant(QString()));

    // Undetermined is not on; a report of On is.
    QCOMPARE(call(QStringLiteral("isScreenPoweredOn"), {2}), QVariant(false));
    // In a status report 0 stands for On, so it must not be read as a truth value.
    m_present->screenStatusReady(0);
    QCOMPARE(call(QStringLiteral("isScreenPoweredOn"), {2}), QVariant(true));
    QCOMPARE(call(QStringLiteral("isScreenPoweredOn"), {9}), QVariant(false));

    // Six significant digits without trailing zeros: 60 is written "60" and 59.94 stays "59.94",
    // as in "1920x1080 @59.94Hz".
    const QString rate = QString::number(QGuiApplication::primaryScreen()->refreshRate(), 'g', 6);
    QCOMPARE(call(QStringLiteral("getScreenInfo"), {2}), QVariant(QStringLiteral("1920x1080 @%1Hz").arg(rate)));
    QCOMPARE(call(QStringLiteral("getScreenInfo"), {1}), QVariant(QString()));

    // A tracked third screen reads the "_2" control type.
    m_third = std::make_unique<ScreenController>(QStringLiteral("third"), 3);
    m_info->insert(3, m_third.get());
    QCOMPARE(call(QStringLiteral("getScreenControlTypeName"), {3}), QVariant(QStringLiteral("Hdmi")));
    QCOMPARE(property(QStringLiteral("nrOfScreens")), QVariant(3));
}

void TestScreenInfo::screenshotPaths_data()
{
    const QString cache = QString::fromStdString(paths::getCacheDir());
    const QString tmp = QString::fromStdString(paths::getTmpDir());
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("taken");
    QTest::newRow("in the cache") << QDir(cache).filePath(QStringLiteral("shot.png")) << true;
    QTest::newRow("in the temporary folder") << QDir(tmp).filePath(QStringLiteral("shot.png")) << true;
    QTest::newRow("a system file") << "/etc/x.png" << false;
    // The text begins with the cache path but leads to its parent folder, so comparing the
    // beginning of the path would not be enough.
    QTest::newRow("out of the cache by ..") << cache + QStringLiteral("/../x.png") << false;
    // The link lies in the cache but points outside it, so the target counts, not the place of the
    // link.
    QTest::newRow("a link in the cache") << QDir(cache).filePath(QStringLiteral("link.png")) << false;
    QTest::newRow("the cache folder itself") << cache + QStringLiteral("/..") << false;
}

void TestScreenInfo::screenshotPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, taken);
    // The log is shared by all tests, and the number of starts is compared below.
    displaytools::clearLog();
    QVERIFY(QDir().mkpath(QString::fromStdString(paths::getCacheDir())));
    QVERIFY(QDir().mkpath(QString::fromStdString(paths::getTmpDir())));
    if (path.endsWith(QLatin1String("link.png"))) {
        // QFile::link() fails if the name exists already, for example from an earlier run.
        QFile::remove(path);
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), path));
    }
    if (taken) {
        // Both outputs of the tool are expected in the log, with its arguments joined by "|". They
        // are announced first, and a missing one fails the test.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Screen Util Output: output -f|%1\n").arg(path)));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Screen Util Outerr: error -f|%1\n").arg(path)));
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to write a screenshot")));
    }
    // Returns after the tool has ended, so its start can be looked up at once. For a refused path
    // no tool may be started at all.
    m_info->saveScreenshot(path);
    const QList<displaytools::Start> starts = displaytools::starts();
    if (taken) {
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.at(0).tool, QStringLiteral("ovScreenUtils"));
        QCOMPARE(starts.at(0).arguments, (QStringList{QStringLiteral("-f"), path}));
    } else {
        QVERIFY(starts.isEmpty());
    }
}

void TestScreenInfo::hangingUtilityIsKilled()
{
    displaytools::clearLog();
    // Stays in force afterwards, so a test added after this one runs with 300 ms too.
    screencontrollertiming::setScreenshotLimitMsForTesting(300);
    // The tool inherits the environment when it is started; the variable is removed right after
    // the call so that later starts do not hang.
    qputenv("FAKE_DISPLAYTOOL_HANG", "1");
    m_info->saveScreenshot(QDir(QString::fromStdString(paths::getCacheDir())).filePath(QStringLiteral("shot.png")));
    qunsetenv("FAKE_DISPLAYTOOL_HANG");
    QCOMPARE(displaytools::starts().size(), 1);
    // Checked without polling: the process has to be gone by the time saveScreenshot() returns.
    QVERIFY(!displaytools::isRunning(displaytools::starts().at(0).pid));
}

int main(int argc, char **argv)
{
    // With no monitors given, the display is not split and remains the single "screen".
    return runUnderXvfb<TestScreenInfo>(argc, argv, {});
}

#include "tst_screeninfo.moc"
