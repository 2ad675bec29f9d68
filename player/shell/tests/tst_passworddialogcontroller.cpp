/*
 * Tests the password dialog's check of the daily access code and the actions that follow a right
 * code. One key is written to the key file at the start, and the tests compute the expected code
 * from the same key and the current date. A wrong entry starts a delay that is measured in real
 * time through the validated signal. Actions that end the player run in a child process, with a
 * fake watchdog on the bus recording what it was asked.
 */
#include "shell/passworddialogcontroller.h"

#include "runtime/dailyaccesscode.h"

#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDate>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Both sides depend on this one value: initTestCase writes it to the key file, and todaysCode
// derives the code from it.
const QByteArray key = QByteArray(71, 'k');

QString todaysCode()
{
    return dailyAccessCode(QDate::currentDate(), key);
}

} // namespace

class TestPasswordDialogController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rightCodeRunsTheAction();
    void wrongEntryLocksForTheDelay();
    void noKeyAcceptsNothing();
    void quittingActionsReachTheWatchdogFirst_data();
    void quittingActionsReachTheWatchdogFirst();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

// The bus has to be up before a controller runs an action, and the key has to be written before a
// code is checked.
void TestPasswordDialogController::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QVERIFY(writeAccessKey(key));
    QVERIFY(!todaysCode().isEmpty());
}

void TestPasswordDialogController::rightCodeRunsTheAction()
{
    // The watcher's action without a watcher on the bus or a service ends
    // quietly, so the test process lives on.
    PasswordDialogController controller;
    controller.setAction(PasswordDialogController::Action_vigil);
    QSignalSpy validated(&controller, &PasswordDialogController::validated);
    QVERIFY(controller.validate(todaysCode()));
    // A success leaves no delay: the same code again is checked at once.
    QVERIFY(controller.validate(todaysCode()));
    // Two successes give two signals by the time the calls have returned, without the event loop
    // running.
    QCOMPARE(validated.count(), 2);
    QCOMPARE(validated.at(0).at(0).toBool(), true);
    QCOMPARE(controller.date(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(controller.getDelayTime(), 2000);
}

void TestPasswordDialogController::wrongEntryLocksForTheDelay()
{
    PasswordDialogController controller;
    controller.setAction(PasswordDialogController::Action_vigil);
    QSignalSpy validated(&controller, &PasswordDialogController::validated);
    QVERIFY(!controller.validate(QStringLiteral("wrong")));
    // Within the delay even the right code is refused unchecked.
    QVERIFY(!controller.validate(todaysCode()));
    // The refusal is not reported at once: the signal comes when the delay ends. The wait of 4000
    // ms leaves twice the 2000 ms that getDelayTime gives in the test above.
    QVERIFY(validated.isEmpty());
    QVERIFY(validated.wait(4000));
    // Two refused calls give one signal, since the second fell within the delay and did not start
    // another.
    QCOMPARE(validated.count(), 1);
    QCOMPARE(validated.at(0).at(0).toBool(), false);
    QVERIFY(controller.validate(todaysCode()));
    QCOMPARE(validated.last().at(0).toBool(), true);
}

void TestPasswordDialogController::noKeyAcceptsNothing()
{
    QVERIFY(QFile::remove(accessKeyFilePath()));
    PasswordDialogController controller;
    controller.setAction(PasswordDialogController::Action_vigil);
    QVERIFY(!controller.validate(QString()));
    // The key file is shared by the whole run, so it is put back for the tests that follow.
    QVERIFY(writeAccessKey(key));
}

void TestPasswordDialogController::quittingActionsReachTheWatchdogFirst_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("initbox") << QStringLiteral("initbox")
                             << QStringList{QStringLiteral("startTool ovInitBox"),
                                            QStringLiteral("stopTool ovScreenController")};
    QTest::newRow("terminate") << QStringLiteral("terminate") << QStringList{QStringLiteral("stopTool ovOverseer")};
}

void TestPasswordDialogController::quittingActionsReachTheWatchdogFirst()
{
    QFETCH(QString, action);
    QFETCH(QStringList, calls);
    ov::test::FakeOverseer watchdog;
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    // The action ends the process it runs in, so it runs in a child; the exit code 0 shows that
    // the child ended normally.
    const ov::test::ProcessResult result =
            ov::test::runProgram(ov::test::helperPath(QStringLiteral("password_action_child")), {action});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The watchdog answered them before the player went.
    for (const QString &call : calls)
        QVERIFY2(!watchdog.waitForCall(call + QLatin1Char(' ')).isEmpty(), qPrintable(call));
    // Equal counts rule out further requests: two for initbox, one for terminate.
    QCOMPARE(watchdog.calls().size(), calls.size());
}

OV_TEST_MAIN(TestPasswordDialogController)
#include "tst_passworddialogcontroller.moc"
