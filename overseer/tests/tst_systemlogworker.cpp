/*
 * Drives SystemLogWorker with a fake reader plug-in and checks the log files and the bookmark it
 * leaves on disk. startWorker() hands the reader a plan and runs the worker on its own thread;
 * deliver() then pushes entries through the reader, and the tests poll the files until the result
 * shows. The last case runs the whole watchdog as a separate process instead. The plug-in, the
 * environment and the wall clock shift are shared by the process, so a test that changes one of
 * them puts it back, while cleanup() stops the worker and deletes its files.
 */
#include "overseer/systemlogworker.h"
#include "addons/addonfactory.h"
#include "addons/addonmanager.h"
#include "base/paths.h"
#include "overseer/overseerclock.h"
#include "overseer/systemlogreaderplugin.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "messagelog.h"
#include "watchdogrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Installs the fake reader as the box's addons are installed: a version
// folder with the description and the plug-in, "current" linking to it.
bool installFakeReader()
{
    const QString home = QString::fromStdString(paths::getToolAddonsDir("ovOverseer")) + QStringLiteral("syslog");
    const QString folder = home + QStringLiteral("/1.0");
    if (!QDir().mkpath(folder))
        return false;
    const QJsonObject description{{QStringLiteral("Name"), QStringLiteral("syslog")},
                                  {QStringLiteral("AddonType"), QStringLiteral("Qtlib")},
                                  {QStringLiteral("SubType"), QStringLiteral("SystemLogReaderPlugin")},
                                  {QStringLiteral("File"), QStringLiteral("fake_systemlogreader")},
                                  {QStringLiteral("ABI"), 1}};
    QFile file(folder + QStringLiteral("/addon.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QJsonDocument(description).toJson()) <= 0)
        return false;
    file.close();
    const QString plugin = folder + QStringLiteral("/fake_systemlogreader.so");
    // QFile::copy() does not overwrite, so a plug-in left by an earlier install has to go first.
    QFile::remove(plugin);
    // The link target is relative and resolves from the folder that holds the link, so "current"
    // leads to the 1.0 folder beside it. QFile::link() fails if that name already exists.
    return QFile::copy(ov::test::helperPath(QStringLiteral("fake_systemlogreader.so")), plugin)
        && QFile::link(QStringLiteral("1.0"), home + QStringLiteral("/current"));
}

QString logFile(const QString &name, const QDate &date)
{
    // One folder per log name and one file per day: 1 March 2026 gives 20260301.log.
    return QString::fromStdString(paths::getLogDir(name.toStdString())) + date.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".log");
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    // A file that does not exist yet reads as no lines, which lets the tests poll for it before
    // the worker has created it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray bookmark()
{
    QFile file(SystemLogWorker::bookmarkPath());
    // The marker keeps a missing bookmark apart from an empty one;
    // entryWithoutTimeGetsTheCurrentTime() expects the empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

QVariantList entry(const QString &name, const QDateTime &time, const QString &text)
{
    return {name, time, text};
}

QVariantMap read(bool answer, const QVariantList &entries = {})
{
    // One step of the plan for the fake reader: the entries it delivers during a read and what
    // that read answers. After an answer of false the worker pauses and reads again.
    return {{QStringLiteral("answer"), answer}, {QStringLiteral("entries"), entries}};
}

} // namespace

// The worker with the fake reader plug-in, found through the addon manager
// as in the watchdog, on a thread of its own.
class TestSystemLogWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void withoutPluginNothingHappens();
    void bookmarkAtEveryTenthEntry();
    void unlistedAndUnsafeNamesAreDropped();
    void entryWithoutTimeGetsTheCurrentTime();
    void readAgainAfterThePauseFromTheBookmark();
    void reopenOnANewDayStartsANewFile();
    void watchdogEndsWhileTheReaderBlocks_data();
    void watchdogEndsWhileTheReaderBlocks();

private:
    // Starts a worker whose reader works through plan.
    void startWorker(const QVariantList &plan);
    void stopWorker();
    QObject *reader() const;
    void deliver(const QString &name, const QDateTime &time, const QString &text);
    QVariantList bookmarksSeen() const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // Lives in m_thread while that runs. It is owned here as a raw pointer and deleted by
    // stopWorker() once the thread has ended.
    SystemLogWorker *m_worker = nullptr;
    std::unique_ptr<QThread> m_thread;
};

void TestSystemLogWorker::initTestCase()
{
    qputenv("FAKE_SYSLOG_NAMES", "System,Application");
    QCoreApplication::setApplicationName(QStringLiteral("ovOverseer"));
    // The type must be registered and the plug-in installed before reader() is first called,
    // because that call makes the addon manager load what it finds.
    AddonFactory::instance()->registerPluginAddonType(&SystemLogReaderPlugin::staticMetaObject);
    QDir().mkpath(QString::fromStdString(paths::getCacheSubDir("ovOverseer")));
    // Pause in milliseconds between two reads; readAgainAfterThePauseFromTheBookmark() measures
    // against this number.
    SystemLogWorker::setRetryWaitForTesting(300);
    // One bus for the process: its own connection is made once.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QVERIFY(installFakeReader());
    // The addon manager reads the box's addons at its first use.
    QVERIFY(reader());
}

void TestSystemLogWorker::cleanup()
{
    // The worker stops first, since it could otherwise write into the folders while they are being
    // deleted. Removing the bookmark makes the next test start without one.
    stopWorker();
    QDir(QString::fromStdString(paths::getLogsDir())).removeRecursively();
    QFile::remove(SystemLogWorker::bookmarkPath());
}

QObject *TestSystemLogWorker::reader() const
{
    // The plug-in is looked up on each call and not kept, because withoutPluginNothingHappens()
    // unloads and reloads the addons. Null means that none is loaded.
    for (Addon *addon : AddonManager::instance()->addons())
        if (auto *plugin = qobject_cast<SystemLogReaderPlugin *>(addon))
            return plugin->instance();
    return nullptr;
}

void TestSystemLogWorker::startWorker(const QVariantList &plan)
{
    QVERIFY(reader());
    // The plan has to be in place before the thread starts, as doWork() begins reading at once.
    // The reader's methods are called by name, so the test needs no header of the plug-in.
    QVERIFY(QMetaObject::invokeMethod(reader(), "reset", Q_ARG(QVariantList, plan)));
    // Created without a parent, because moveToThread() refuses an object that has one.
    m_worker = new SystemLogWorker;
    QVERIFY(m_worker->hasReader());
    m_thread = std::make_unique<QThread>();
    m_worker->moveToThread(m_thread.get());
    // QThread emits started from the new thread, so the direct call runs doWork() there and not in
    // the test's thread.
    connect(m_thread.get(), &QThread::started, m_worker, &SystemLogWorker::doWork, Qt::DirectConnection);
    m_thread->start();
}

void TestSystemLogWorker::stopWorker()
{
    if (!m_worker)
        return;
    // stop() is called straight from the test's thread while doWork() may still be running in the
    // other one. Only after wait() has seen the thread end may the worker be deleted.
    m_worker->stop();
    m_thread->quit();
    QVERIFY(m_thread->wait(5000));
    delete m_worker;
    m_worker = nullptr;
    m_thread.reset();
}

void TestSystemLogWorker::deliver(const QString &name, const QDateTime &time, const QString &text)
{
    QVERIFY(QMetaObject::invokeMethod(reader(), "deliver", Q_ARG(QString, name), Q_ARG(QDateTime, time),
                                      Q_ARG(QString, text)));
}

QVariantList TestSystemLogWorker::bookmarksSeen() const
{
    QVariantList seen;
    // The returned list has one element for each read, holding the bookmark that the read was
    // given.
    QMetaObject::invokeMethod(reader(), "bookmarks", Q_RETURN_ARG(QVariantList, seen));
    return seen;
}

void TestSystemLogWorker::withoutPluginNothingHappens()
{
    // The addons are unloaded before the worker is built. With no reader, doWork() can be called
    // directly in the test's thread: it logs one message and returns.
    AddonManager::instance()->unloadAddons(Addon::Qtlib);
    {
        MessageLog log;
        SystemLogWorker worker;
        QVERIFY(!worker.hasReader());
        worker.doWork();
        QCOMPARE(log.count(QStringLiteral("system log integration plugin:")), 1);
    }
    // Loaded again before the remaining checks, so that a failure among them does not leave the
    // later tests without a reader.
    AddonManager::instance()->loadAddons(QString::fromStdString(paths::getToolAddonsDir("ovOverseer")));
    QVERIFY(!QDir(QString::fromStdString(paths::getLogsDir())).exists());
    QVERIFY(!QFile::exists(SystemLogWorker::bookmarkPath()));
    QVERIFY(reader());
}

void TestSystemLogWorker::bookmarkAtEveryTenthEntry()
{
    startWorker({read(true)});
    const QDateTime first(QDate(2026, 3, 1), QTime(8, 0));
    // The file is named after the clock's current day and not after the entry's own time, which
    // appears only inside the line.
    const QString path = logFile(QStringLiteral("System"), overseerclock::now().date());
    // 21 entries reach the third bookmark, and waiting for each line keeps the count and the
    // bookmark in step.
    for (int i = 1; i <= 21; ++i) {
        const QDateTime time = first.addSecs(i);
        deliver(QStringLiteral("System"), time, QStringLiteral("entry %1").arg(i));
        QTRY_COMPARE(linesOf(path).size(), i);
        QCOMPARE(linesOf(path).last(),
                 time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz")) + QStringLiteral(" - entry %1").arg(i));
        // The 1st, 11th and 21st entry leave their own time as the bookmark.
        const int marking = ((i - 1) / 10) * 10 + 1;
        // The integer division holds the bookmark for ten entries: i = 15 gives 14 / 10 = 1 and so
        // entry 11, i = 20 still gives 11, and i = 21 moves on to 21.
        QTRY_COMPARE(bookmark(), first.addSecs(marking).toString(Qt::ISODateWithMs).toUtf8());
    }
    QCOMPARE(linesOf(logFile(QStringLiteral("Application"), overseerclock::now().date())), QStringList{});
}

void TestSystemLogWorker::unlistedAndUnsafeNamesAreDropped()
{
    qputenv("FAKE_SYSLOG_NAMES", "System,../outside,/rooted");
    // Must exist before startWorker(), since the two warnings, for "../outside" and "/rooted", are
    // compared right afterwards without waiting.
    MessageLog log;
    startWorker({read(true)});
    // Restores the list for later tests before the first check of this function that could end it.
    qputenv("FAKE_SYSLOG_NAMES", "System,Application");
    QCOMPARE(log.texts(QtWarningMsg, QStringLiteral("its folder would lie outside the logs folder")).size(), 2);
    const QDateTime unlisted(QDate(2026, 3, 1), QTime(9, 0));
    const QDateTime listed(QDate(2026, 3, 1), QTime(9, 1));
    deliver(QStringLiteral("Security"), unlisted, QStringLiteral("not ours"));
    deliver(QStringLiteral("../outside"), unlisted, QStringLiteral("not ours"));
    // Sent last, so that its line in the file shows that the two entries before it have been dealt
    // with.
    deliver(QStringLiteral("System"), listed, QStringLiteral("ours"));
    const QString path = logFile(QStringLiteral("System"), overseerclock::now().date());
    QTRY_COMPARE(linesOf(path).size(), 1);
    // The dropped ones were not counted: the first written one set the bookmark.
    QTRY_COMPARE(bookmark(), listed.toString(Qt::ISODateWithMs).toUtf8());
    QCOMPARE(QDir(QString::fromStdString(paths::getLogsDir())).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("System")});
    QVERIFY(!QDir(QString::fromStdString(paths::getDataDir()) + QStringLiteral("/outside")).exists());
}

void TestSystemLogWorker::entryWithoutTimeGetsTheCurrentTime()
{
    startWorker({read(true)});
    const QDateTime before = overseerclock::now();
    deliver(QStringLiteral("Application"), QDateTime(), QStringLiteral("no time"));
    const QString path = logFile(QStringLiteral("Application"), before.date());
    QTRY_COMPARE(linesOf(path).size(), 1);
    const QString line = linesOf(path).constFirst();
    QVERIFY(line.endsWith(QStringLiteral(" - no time")));
    // The time stamp takes 23 characters: 10 for the date, one space and 12 for the time with
    // milliseconds.
    const QDateTime written =
        QDateTime::fromString(line.left(23), QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz"));
    QVERIFY2(written.isValid() && qAbs(before.msecsTo(written)) < 60000, qPrintable(line));
    // The first entry sets the bookmark even without a time of its own, and an invalid time is
    // written as an empty file.
    QTRY_COMPARE(bookmark(), QByteArray());
}

void TestSystemLogWorker::readAgainAfterThePauseFromTheBookmark()
{
    // The 250 ms show that the bookmark keeps milliseconds when it is written and read back.
    const QDateTime t1(QDate(2026, 3, 2), QTime(10, 0, 0, 250));
    const QDateTime t2 = t1.addSecs(1);
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The first read delivers two entries and answers false, which leads to the second read; that
    // one delivers nothing, so the log stays at two lines.
    startWorker({read(false, {entry(QStringLiteral("System"), t1, QStringLiteral("a")),
                              entry(QStringLiteral("System"), t2, QStringLiteral("b"))}),
                 read(true)});
    QTRY_COMPARE(bookmarksSeen().size(), 2);
    // The timer started before the worker, so the 300 ms pause lies wholly within the measured
    // time.
    QVERIFY(sinceStart.elapsed() >= 300);
    const QVariantList seen = bookmarksSeen();
    QVERIFY(!seen.at(0).toDateTime().isValid());
    // The bookmark as it stood: after the first of the two entries.
    QCOMPARE(seen.at(1).toDateTime(), t1);
    QCOMPARE(linesOf(logFile(QStringLiteral("System"), overseerclock::now().date())).size(), 2);
}

void TestSystemLogWorker::reopenOnANewDayStartsANewFile()
{
    startWorker({read(true)});
    const QDate today = overseerclock::now().date();
    deliver(QStringLiteral("System"), QDateTime(QDate(2026, 3, 3), QTime(23, 59)), QStringLiteral("old day"));
    QTRY_COMPARE(linesOf(logFile(QStringLiteral("System"), today)).size(), 1);
    const QStringList oldDay = linesOf(logFile(QStringLiteral("System"), today));

    // The shift of one day covers only the reopening and the delivery. It is relative, so the
    // opposite shift below brings the clock back before the files are checked.
    overseerclock::shiftWallClockForTesting(24 * 3600 * 1000);
    QVERIFY(QMetaObject::invokeMethod(reader(), "reopen"));
    deliver(QStringLiteral("System"), QDateTime(QDate(2026, 3, 4), QTime(0, 1)), QStringLiteral("new day"));
    const QString newPath = logFile(QStringLiteral("System"), today.addDays(1));
    overseerclock::shiftWallClockForTesting(-24 * 3600 * 1000);
    QTRY_COMPARE(linesOf(newPath).size(), 1);
    QVERIFY(linesOf(newPath).constFirst().endsWith(QStringLiteral(" - new day")));
    // The earlier file must be unchanged: the new entry went to the new day's file only.
    QCOMPARE(linesOf(logFile(QStringLiteral("System"), today)), oldDay);
}

void TestSystemLogWorker::watchdogEndsWhileTheReaderBlocks_data()
{
    QTest::addColumn<bool>("ignoresStop");
    QTest::newRow("reader that stops") << false;
    QTest::newRow("reader that hangs") << true;
}

// The real watchdog with the reader blocking in readLog: a SIGTERM ends it
// in time and without a crash, whether the reader heeds stop or not.
void TestSystemLogWorker::watchdogEndsWhileTheReaderBlocks()
{
    QFETCH(bool, ignoresStop);
    QTemporaryDir logind;
    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), logind.path());
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nosrvc,nomisc,nowatson,nonet"));
    env.insert(QStringLiteral("FAKE_SYSLOG_IGNORE_STOP"), ignoresStop ? QStringLiteral("1") : QStringLiteral("0"));
    env.remove(QStringLiteral("DISPLAY"));
    WatchdogRun watchdog(env);
    QVERIFY(watchdog.start());
    // The signal may be sent only once the reader is inside readLog; earlier, the test would not
    // meet a blocked reader.
    QVERIFY(watchdog.waitForLog(QStringLiteral("fake system log reader: readLog")));
    QElapsedTimer stopping;
    stopping.start();
    // The limit of 10 s is wider than the 6 s accepted below, so a slow but orderly end is
    // reported with its measured time.
    QCOMPARE(watchdog.stop(10000), 0);
    // 2000 ms for the reader's thread, and room for a loaded machine.
    QVERIFY2(stopping.elapsed() < 6000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(watchdog.process().exitStatus(), QProcess::NormalExit);
    // The reader is asked to stop exactly once, also when it ignores the request.
    QCOMPARE(watchdog.count(QStringLiteral("fake system log reader: stop")), 1);
}

OV_TEST_MAIN(TestSystemLogWorker)
#include "tst_systemlogworker.moc"
