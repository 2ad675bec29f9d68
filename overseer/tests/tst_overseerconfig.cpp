/*
 * Checks the watchdog's settings: the reboot window, the cycle mode, the choice of workers, and
 * what happens while the database is unusable or is reloaded under a reader. init() deletes
 * config.db, so no test sees the settings of another; the tests then load their own OverseerConfig
 * and replace single values with setLocalValue(). MessageLog records the messages, which serve as
 * evidence beside the returned values. The retry tests need a running event loop, since further
 * attempts are scheduled, and their interval is static state that init() sets.
 */
#include "overseer/overseerconfig.h"
#include "overseer/workerselection.h"
#include "base/paths.h"
#include "testsupport/testmain.h"

#include "messagelog.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The folder and the name are joined without a separator, so the folder's text has to end in one.
QString configFile()
{
    return QString::fromStdString(paths::getDatabaseDir()) + QStringLiteral("config.db");
}

// Compared as a whole in the recovery test, so it has to match the logged text to the letter. It
// speaks of 10 seconds even while init() has set another interval.
const QString retryWarning = QStringLiteral("Cannot create/open config db with write permissions. Continuing with "
                                            "fallback/default config and retrying in 10 seconds...");

} // namespace

class TestOverseerConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rebootFrame_data();
    void rebootFrame();
    void invalidFrameIsParsedAgainAtEveryCall();
    void shutdownMode_data();
    void shutdownMode();
    void workerSelection_data();
    void workerSelection();
    void writableStoreIsNotReloaded();
    void recoversWhenTheStoreBecomesUsable();
    void givesUpAfterTheLastAttempt();
    void reloadKeepsTheSettingsAndTheirLock();
};

void TestOverseerConfig::init()
{
    QFile::remove(configFile());
    // Static, so it holds for each config a test makes. It has to be short:
    // givesUpAfterTheLastAttempt() goes through 30 attempts within the default timeout of
    // QTRY_COMPARE.
    OverseerConfig::setRetryIntervalForTesting(1);
}

void TestOverseerConfig::rebootFrame_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("reboot");
    // Start hour, start minute, end hour, end minute; -1 stands for a part that could not be read.
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("criticals");

    const QString endBeforeStart = QStringLiteral("Invalid reboot time frame. End time is before start time!");
    const QString badTime = QStringLiteral("Invalid time value (need 'hh:mm') but got '24:00-25:00'.");
    // The numbers are handed out although the frame is refused, so a caller has to ask
    // isRebootEnabled() and not judge by the numbers.
    QTest::newRow("end before start") << QStringLiteral("03:00-02:00") << QStringLiteral("true")
                                      << QList<int>{3, 0, 2, 0} << false << QStringList{endBeforeStart};
    // An end equal to the start is refused with the same message: the end has to lie after the
    // start.
    QTest::newRow("empty frame") << QStringLiteral("02:00-02:00") << QStringLiteral("true")
                                 << QList<int>{2, 0, 2, 0} << false << QStringList{endBeforeStart};
    // Start and end are checked one by one, and each bad half logs the whole frame, hence the same
    // message twice.
    QTest::newRow("hours out of range") << QStringLiteral("24:00-25:00") << QStringLiteral("true")
                                        << QList<int>{-1, -1, -1, -1} << false << QStringList{badTime, badTime};
    // Leading zeros are not required, although the error text asks for 'hh:mm'.
    QTest::newRow("single digits") << QStringLiteral("2:5-2:6") << QStringLiteral("true") << QList<int>{2, 5, 2, 6}
                                   << true << QStringList{};
    // Without two halves to check there is a single message about the frame, not one for each
    // time.
    QTest::newRow("no numbers") << QStringLiteral("abc") << QStringLiteral("true") << QList<int>{-1, -1, -1, -1}
                                << false
                                << QStringList{QStringLiteral(
                                       "Invalid time frame (need 'hh:mm-hh:mm') but got 'abc'.")};
    // The frame is valid and logs no error; the REBOOT setting alone turns the reboot off.
    QTest::newRow("reboot off") << QStringLiteral("02:00-03:00") << QStringLiteral("false")
                                << QList<int>{2, 0, 3, 0} << false << QStringList{};
}

void TestOverseerConfig::rebootFrame()
{
    QFETCH(QString, frame);
    QFETCH(QString, reboot);
    QFETCH(QList<int>, numbers);
    QFETCH(bool, enabled);
    QFETCH(QStringList, criticals);

    OverseerConfig config;
    config.load();
    config.setLocalValue(QStringLiteral("REBOOT_FRAME"), frame);
    config.setLocalValue(QStringLiteral("REBOOT"), reboot);
    // Holds even in the row with REBOOT set to false: the answer is true until rebootFrame() has
    // evaluated the settings. A caller therefore has to call rebootFrame() first and ask
    // afterwards.
    QVERIFY(config.isRebootEnabled());

    MessageLog log;
    // Zeros differ from the -1 of a failed parse, so that result must have been written by the
    // call.
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    config.rebootFrame(startHour, startMinute, endHour, endMinute);
    QCOMPARE((QList<int>{startHour, startMinute, endHour, endMinute}), numbers);
    QCOMPARE(config.isRebootEnabled(), enabled);
    QCOMPARE(log.texts(QtCriticalMsg), criticals);
}

void TestOverseerConfig::invalidFrameIsParsedAgainAtEveryCall()
{
    OverseerConfig config;
    config.load();
    config.setLocalValue(QStringLiteral("REBOOT_FRAME"), QStringLiteral("abc"));
    MessageLog log;
    int a, b, c, d;
    config.rebootFrame(a, b, c, d);
    config.rebootFrame(a, b, c, d);
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Invalid time frame")), 2);

    // A valid frame is parsed once and then handed out from the cache, until
    // a reload drops it.
    config.setLocalValue(QStringLiteral("REBOOT_FRAME"), QStringLiteral("01:00-01:30"));
    // QtTest fails the test if this message does not come, which proves that the next call really
    // parses the frame.
    QTest::ignoreMessage(QtDebugMsg, "Read reboot start time '01:00' from config file.");
    config.rebootFrame(a, b, c, d);
    // A changed value does not drop the cache, so the call below still gives 01:00 to 01:30.
    config.setLocalValue(QStringLiteral("REBOOT_FRAME"), QStringLiteral("04:00-05:00"));
    config.rebootFrame(a, b, c, d);
    QCOMPARE((QList<int>{a, b, c, d}), (QList<int>{1, 0, 1, 30}));
    config.load();
    // Set again after the reload, so the frame parsed next is known whatever load() does with
    // local values.
    config.setLocalValue(QStringLiteral("REBOOT_FRAME"), QStringLiteral("04:00-05:00"));
    config.rebootFrame(a, b, c, d);
    QCOMPARE((QList<int>{a, b, c, d}), (QList<int>{4, 0, 5, 0}));
}

void TestOverseerConfig::shutdownMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("shutdown");
    QTest::newRow("default") << QString() << false;
    QTest::newRow("shutdown") << QStringLiteral("shutdown") << true;
    QTest::newRow("mixed case") << QStringLiteral("ShutDown") << true;
    QTest::newRow("other text") << QStringLiteral("halt") << false;
}

void TestOverseerConfig::shutdownMode()
{
    QFETCH(QString, mode);
    QFETCH(bool, shutdown);
    OverseerConfig config;
    config.load();
    // The empty row leaves CYCLE_MODE alone, so it tests the built-in default and not an empty
    // setting.
    if (!mode.isEmpty())
        config.setLocalValue(QStringLiteral("CYCLE_MODE"), mode);
    QCOMPARE(config.isShutdownMode(), shutdown);
}

void TestOverseerConfig::workerSelection_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<bool>>("running"); // supervision, misc, watson, network, system log
    QTest::newRow("two tokens") << QStringLiteral("nosrvc,nonet") << QList<bool>{false, true, true, false, true};
    // The text is split at the comma without trimming: " nonet" with its blank is no known token,
    // so the network worker still runs.
    QTest::newRow("blank after comma")
        << QStringLiteral("nosrvc, nonet") << QList<bool>{false, true, true, true, true};
    QTest::newRow("empty") << QString() << QList<bool>{true, true, true, true, true};
    // Tokens have to be in lower case, unlike the cycle mode, where "ShutDown" is accepted.
    QTest::newRow("other case") << QStringLiteral("NOSRVC") << QList<bool>{true, true, true, true, true};
    // The order does not matter, and the unknown x is passed over without ending the parse.
    QTest::newRow("all") << QStringLiteral("nosyslog,nowatson,nomisc,x,nonet,nosrvc")
                         << QList<bool>{false, false, false, false, false};
}

void TestOverseerConfig::workerSelection()
{
    QFETCH(QString, value);
    QFETCH(QList<bool>, running);
    const WorkerSelection selection = WorkerSelection::fromText(value);
    QCOMPARE((QList<bool>{selection.supervision, selection.misc, selection.watson, selection.network,
                          selection.systemLog}),
             running);
}

void TestOverseerConfig::writableStoreIsNotReloaded()
{
    OverseerConfig config;
    config.load();
    QSignalSpy recovered(&config, &OverseerConfig::recoveredFromFilesystemError);
    // The store is usable after load(), so the call returns without counting an attempt or
    // announcing a recovery.
    config.retryReloadingOnCorruptConfig(30);
    QCOMPARE(config.reloadAttempts(), 0);
    QCOMPARE(recovered.count(), 0);
}

void TestOverseerConfig::recoversWhenTheStoreBecomesUsable()
{
    // Not a database at all: no permission, not even root's, makes it usable.
    {
        // The inner block closes the file, so the bytes are on disk before load() opens it.
        QFile garbage(configFile());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    OverseerConfig config;
    config.load();
    QVERIFY(!config.isWritable());
    QSignalSpy recovered(&config, &OverseerConfig::recoveredFromFilesystemError);

    MessageLog log;
    int warnings = 0;
    // Runs while the message is being logged, inside the failed attempt. Attempts one to four each
    // warn, the fourth warning deletes the bad file, and the fifth attempt can create a new
    // database: four warnings, five attempts.
    log.onMessage = [&warnings](const MessageLog::Entry &entry) {
        // The store comes back right after the fourth failed attempt, before
        // the fifth is scheduled.
        if (entry.type == QtWarningMsg && entry.text == retryWarning && ++warnings == 4)
            QFile::remove(configFile());
    };
    config.retryReloadingOnCorruptConfig(30);
    QTRY_COMPARE(recovered.count(), 1);
    QCOMPARE(log.count(QtWarningMsg, retryWarning), 4);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Recovered from corrupt/unreadable config database")), 1);
    QCOMPARE(config.reloadAttempts(), 5);
    QVERIFY(config.isWritable());
    // Leaves time for a retry that was still scheduled, which would show as a second signal.
    QTest::qWait(50);
    QCOMPARE(recovered.count(), 1);
}

void TestOverseerConfig::givesUpAfterTheLastAttempt()
{
    {
        QFile garbage(configFile());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    OverseerConfig config;
    config.load();
    QSignalSpy recovered(&config, &OverseerConfig::recoveredFromFilesystemError);
    MessageLog log;
    config.retryReloadingOnCorruptConfig(30);
    QTRY_COMPARE(log.count(QtCriticalMsg, QStringLiteral("Cannot create/open config db with write permissions. "
                                                         "Giving up...")),
                 1);
    // Of the 30 attempts the first 29 warn and announce a retry; the last logs the critical
    // message instead.
    QCOMPARE(config.reloadAttempts(), 30);
    QCOMPARE(log.count(QtWarningMsg, retryWarning), 29);
    // Long enough at the short interval for a 31st attempt to show, if one were scheduled.
    QTest::qWait(50);
    QCOMPARE(config.reloadAttempts(), 30);
    QCOMPARE(recovered.count(), 0);
    // The defaults stay readable after giving up, so the config still answers without a usable
    // store.
    QVERIFY(config.getInt(QStringLiteral("HEARTBEAT_RESTART")) == 60);
}

void TestOverseerConfig::reloadKeepsTheSettingsAndTheirLock()
{
    OverseerConfig config;
    config.load();
    // Written to the database and not just to this object, so the 45 has to survive the reloads
    // below.
    QVERIFY(config.updateDbSetting(QStringLiteral("HEARTBEAT_WARN"), QStringLiteral("45"), QStringLiteral("Overseer")));
    const QStringList watson = config.getStringList(QStringLiteral("WATSON_PROCESSES"));

    // A worker thread reads while the main thread reloads: both go through
    // the same settings lock the whole time.
    std::atomic<bool> done{false};
    // The reader only counts and the main thread compares after the join, so no test macro runs in
    // the second thread.
    std::atomic<int> wrongReads{0};
    // No QVERIFY or QCOMPARE may stand between here and join(): both return on failure, and
    // destroying a thread that is still joinable ends the program.
    std::thread reader([&] {
        OverseerConfig *self = &config;
        while (!done.load()) {
            self->open();
            // The default has to be there at each moment: a reload that emptied the settings
            // before filling them again would give another text and be counted.
            if (self->getString(QStringLiteral("REBOOT_FRAME")) != QLatin1String("02:00-03:00"))
                ++wrongReads;
        }
        // The thread that opened the connection also removes it, before it ends.
        self->removeConnection();
    });
    for (int i = 0; i < 20; ++i)
        config.load();
    // Has to come before join(), or the reader would loop on and join() would not return.
    done = true;
    reader.join();
    QCOMPARE(wrongReads.load(), 0);
    QCOMPARE(config.getInt(QStringLiteral("HEARTBEAT_WARN")), 45);
    QCOMPARE(config.getStringList(QStringLiteral("WATSON_PROCESSES")), watson);
    QCOMPARE(watson, (QStringList{QStringLiteral("DWWIN"), QStringLiteral("WERFAULT"), QStringLiteral("DW20")}));
}

OV_TEST_MAIN(TestOverseerConfig)
#include "tst_overseerconfig.moc"
