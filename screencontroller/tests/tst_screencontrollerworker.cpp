#include "base/paths.h"
#include "screencontroller/rs232configuration.h"
#include "screencontroller/screencontroller.h"
#include "screencontroller/screencontrollerclock.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollerworker.h"
#include "screencontroller/screeninfo.h"
#include "testsupport/boxroot.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/xvfbdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <memory>

// The worker in this process, under Xvfb split into two monitors "A" (left)
// and "B" (right), on a private bus without a watchdog.
class TestScreenControllerWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void defaultsGiveTwoUndefinedScreens();
    void controlTypeIsComparedExactly();
    void screensWantingDifferentStatesAreNotSame();
    void orientationChangeIsSeenOnTheNextTick();

private:
    void startWorker();
    static void store(const QString &key, const QString &value);
    static void writeFile(const QString &path, const QByteArray &content);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    RecordingMachineControl m_machine;
    std::unique_ptr<ScreenControllerWorker> m_worker;
};

namespace {

const QDateTime noon(QDate(2026, 12, 26), QTime(12, 0));

} // namespace

void TestScreenControllerWorker::initTestCase()
{
    qRegisterMetaType<ScreenController::ScreenType>("ScreenController::ScreenType");
    qRegisterMetaType<RS232Configuration>("RS232Configuration");
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    screencontrollerclock::setNowForTesting(noon);
    ScreenControllerConfig::instance();
}

void TestScreenControllerWorker::init()
{
    ScreenControllerConfig *config = ScreenControllerConfig::instance();
    QSqlQuery(config->database()).exec(QStringLiteral("DELETE FROM settings"));
    config->readFromDatabase();
}

void TestScreenControllerWorker::cleanup()
{
    if (m_worker) {
        ScreenInfo *info = m_worker->screenInfo();
        m_worker.reset();
        delete info;
    }
    for (int screen : {1, 2})
        QFile::remove(QString::fromStdString(paths::getPlaytimesFile(screen)));
    store(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Undefined"));
    store(QStringLiteral("ORIENTATION_2"), QStringLiteral("0"));
}

void TestScreenControllerWorker::startWorker()
{
    m_worker = std::make_unique<ScreenControllerWorker>();
    m_worker->start();
}

void TestScreenControllerWorker::store(const QString &key, const QString &value)
{
    // As the agent or the settings editor would: another connection, straight
    // into the store.
    ScreenControllerConfig writer;
    QVERIFY(writer.updateDbSetting(key, value, QStringLiteral("ScreenController")));
    writer.removeConnection();
}

void TestScreenControllerWorker::writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestScreenControllerWorker::defaultsGiveTwoUndefinedScreens()
{
    startWorker();
    const QList<ScreenController *> &controllers = m_worker->controllers();
    QCOMPARE(controllers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        ScreenController *controller = controllers.at(i);
        QCOMPARE(controller->screenNumber(), i + 1);
        QCOMPARE(controller->screenIdentifier(), i == 0 ? QStringLiteral("A") : QStringLiteral("B"));
        QCOMPARE(controller->screenType(), ScreenController::Undefined);
        QVERIFY(controller->valid());
        QVERIFY(controller->active());
        QCOMPARE(ScreenControllerConfig::instance()->screenString(QStringLiteral("VCP_POWER_OFF"), i + 1),
                 QStringLiteral("OFF"));
        QCOMPARE(ScreenControllerConfig::instance()->screenInt(QStringLiteral("ORIENTATION"), i + 1), 0);
    }
    QCOMPARE(m_worker->screenInfo()->getNrOfScreens(), 2);
}

void TestScreenControllerWorker::controlTypeIsComparedExactly()
{
    startWorker();
    ScreenController *first = m_worker->controllers().at(0);
    store(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Rs232"));
    m_worker->work();
    QCOMPARE(first->screenType(), ScreenController::RS232);
    // No command file: kept, but not switched.
    QVERIFY(!first->valid());
    QCOMPARE(first->status(), -1);

    store(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("rs232"));
    m_worker->work();
    QCOMPARE(first->screenType(), ScreenController::Undefined);
    QVERIFY(first->valid());
}

void TestScreenControllerWorker::screensWantingDifferentStatesAreNotSame()
{
    const QString d = noon.date().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    writeFile(QString::fromStdString(paths::getPlaytimesFile(1)),
              QStringLiteral("<PlayTimes><PlayTime PlayDate=\"%1 00:00:00\" PlayFrom=\"%1 08:00:00\" "
                             "PlayTo=\"%1 20:00:00\"/></PlayTimes>")
                  .arg(d)
                  .toUtf8());
    startWorker();
    ScreenController *first = m_worker->controllers().at(0);
    ScreenController *second = m_worker->controllers().at(1);
    QSignalSpy firstOff(first, &ScreenController::doScreenOff);
    QSignalSpy firstOn(first, &ScreenController::doScreenOn);
    QSignalSpy secondOn(second, &ScreenController::doScreenOn);
    QSignalSpy ticks(m_worker.get(), &ScreenControllerWorker::tickDone);
    m_worker->work();

    QCOMPARE(firstOn.count(), 0);
    QCOMPARE(firstOff.count(), 1);
    QCOMPARE(firstOff.at(0).at(0).toString(), QStringLiteral("A"));
    QCOMPARE(firstOff.at(0).at(2).toBool(), false);
    QCOMPARE(secondOn.count(), 1);
    QCOMPARE(secondOn.at(0).at(2).toBool(), false);
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(ticks.at(0).at(0).toBool(), true); // anySwitched
    QCOMPARE(ticks.at(0).at(2).toBool(), true); // anySwitchedOn
}

void TestScreenControllerWorker::orientationChangeIsSeenOnTheNextTick()
{
    startWorker();
    QSignalSpy ticks(m_worker.get(), &ScreenControllerWorker::tickDone);
    m_worker->work();
    store(QStringLiteral("ORIENTATION_2"), QStringLiteral("90"));
    m_worker->work();
    m_worker->work();
    QCOMPARE(ticks.count(), 3);
    QCOMPARE(ticks.at(0).at(1).toBool(), false);
    QCOMPARE(ticks.at(1).at(1).toBool(), true);
    QCOMPARE(ticks.at(2).at(1).toBool(), false);
}

int main(int argc, char **argv)
{
    ov::test::boxRoot();
    ov::test::XvfbDisplay display({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!display.isRunning()) {
        std::fprintf(stderr, "No X server: %s\n", qPrintable(display.errorString()));
        return 1;
    }
    ov::test::MonitorLayout layout(
        display.display(),
        {{QStringLiteral("A"), QRect(0, 0, 960, 1080)}, {QStringLiteral("B"), QRect(960, 0, 960, 1080)}});
    if (!layout.isOk()) {
        std::fprintf(stderr, "Could not declare the monitors\n");
        return 1;
    }
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    QGuiApplication app(argc, argv);
    TestScreenControllerWorker test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screencontrollerworker.moc"
