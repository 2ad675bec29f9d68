/*
 * Checks that a thread whose event loop stops responding is stopped by its watchdog, and that a
 * responsive or busy one is left alone. Each test builds a Fixture, which moves a Worker into a
 * KillableThread and starts it, and then queues a worker slot that blocks, spins, ticks or stays
 * busy. The outcome is read from the count of threadDone signals and from the critical messages,
 * which a message handler collects into a list shared by all threads. The handler is installed
 * before each test and taken out after it.
 */
#include "runtime/killablethread.h"
#include "testsupport/testmain.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace {

// Critical messages of all threads, collected while a test runs.
QMutex messagesMutex;
// Guarded by messagesMutex, since the thread that writes a message need not be the one that reads
// the list. init() empties it.
QStringList criticalMessages;
// Set by init(), used to pass on what is not collected, and put back by cleanup().
QtMessageHandler previousHandler = nullptr;

// Critical messages end here and are not printed, as the tests expect them and compare the texts.
// Everything else goes on to the handler that was there before.
void collectCritical(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg) {
        QMutexLocker lock(&messagesMutex);
        criticalMessages << message;
        return;
    }
    previousHandler(type, context, message);
}

// Returns a copy made under the lock, so the caller can compare it while other threads still write
// messages.
QStringList collected()
{
    QMutexLocker lock(&messagesMutex);
    return criticalMessages;
}

// These two texts are compared word for word and in order: the first for the attempt to kill, the
// second for an attempt that failed.
const QString killMessage = QStringLiteral("Killing unresponsive thread. This might lead to problems.");
const QString notKilledMessage = QStringLiteral("Thread could not be killed. Application might crash...");

} // namespace

// Work that runs inside the killable thread.
class Worker : public QObject
{
    Q_OBJECT

public:
    // Set by the test's thread while the worker's thread spins on it, hence atomic.
    std::atomic<bool> release{false};
    // Filled by the Fixture before the thread starts. Index 0 is the end to read from.
    int blockingPipe[2] = {-1, -1};

signals:
    void blocking();
    void workDone();
    void ticked(int count);

public slots:
    // Blocked in a system call (a cancellation point).
    void blockInRead()
    {
        // Sent before the call that blocks, as nothing can be sent from inside it. The test waits
        // for this signal before it expects the watchdog to act.
        emit blocking();
        // Nothing writes to the pipe and its write end stays open, so read() gets neither a byte
        // nor an end of file and does not return by itself.
        char byte;
        (void)!::read(blockingPipe[0], &byte, 1);
    }
    // Blocked, but it honours a stop request.
    void blockUntilInterrupted()
    {
        emit blocking();
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::usleep(500);
        // Reached only after a stop request, so this signal tells an orderly end from a cancelled
        // one.
        emit workDone();
    }
    // Spins without any cancellation point until released.
    void spin()
    {
        emit blocking();
        while (!release.load()) {
        }
        // The cancellation is still pending; it must not strike in the middle
        // of the event loop this thread now returns to.
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        emit workDone();
    }
    // Busy for a while without returning to the event loop, showing progress.
    void busy(int milliseconds, bool postAliveEvents)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            // The event goes to the thread object, which lives in the thread that created it, not
            // in the one it runs. It is therefore delivered by the test's event loop while this
            // thread stays busy.
            if (postAliveEvents)
                QCoreApplication::postEvent(QThread::currentThread(), new QEvent(KillableThread::aliveEventType()));
            QThread::msleep(10);
        }
        emit workDone();
    }
    // The timer is created inside the slot so that it belongs to the worker's thread. It fires
    // only while that thread's event loop turns, which makes the ticks a proof of life.
    void startTicking()
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { emit ticked(++m_ticks); });
        timer->start(10);
    }

private:
    int m_ticks = 0;
};

class TestKillableThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void aliveEventType();
    void responsiveThreadIsNeverKilled();
    void deinitAndLoopEndReportDoneOnce();
    void blockedThreadIsStopped_data();
    void blockedThreadIsStopped();
    void uncancellableThreadReportsBothMessages();
    void busyThreadSurvives_data();
    void busyThreadSurvives();

private:
    // The order of the members matters: done connects to thread in its initialiser, so thread has
    // to exist first and is destroyed last.
    struct Fixture
    {
        KillableThread thread;
        Worker *worker = new Worker;
        QSignalSpy done{&thread, &KillableThread::threadDone};

        explicit Fixture(int watchdogTimeout)
        {
            thread.setWatchdogTimeout(watchdogTimeout);
            // Has to happen before the calls are queued, so that the worker's slots run in the new
            // thread. The worker has no parent, because an object with a parent cannot be moved.
            worker->moveToThread(&thread);
            // Nobody else deletes the worker. Qt still carries out deferred deletions after
            // finished() has been sent.
            QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
            QVERIFY(::pipe(worker->blockingPipe) == 0);
            // The destructor needs the descriptors when the worker may already be deleted, hence
            // the copies.
            pipeEnds[0] = worker->blockingPipe[0];
            pipeEnds[1] = worker->blockingPipe[1];
            thread.start();
        }
        ~Fixture()
        {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        }
        int pipeEnds[2] = {-1, -1};
    };
};

void TestKillableThread::initTestCase()
{
    // Small values keep the tests short. They apply to the class and not to one object, so they
    // are set before the first thread exists.
    KillableThread::setHeartbeatIntervalForTesting(20);
    KillableThread::setStopGraceForTesting(100);
}

void TestKillableThread::init()
{
    {
        QMutexLocker lock(&messagesMutex);
        criticalMessages.clear();
    }
    previousHandler = qInstallMessageHandler(collectCritical);
}

void TestKillableThread::cleanup()
{
    qInstallMessageHandler(previousHandler);
}

void TestKillableThread::aliveEventType()
{
    // Pins the number itself: QEvent::User is 1000, so this is User + 100, and code that posts the
    // bare number keeps working.
    QCOMPARE(int(KillableThread::aliveEventType()), 1100);
}

void TestKillableThread::responsiveThreadIsNeverKilled()
{
    Fixture f(100);
    QSignalSpy ticks(f.worker, &Worker::ticked);
    QMetaObject::invokeMethod(f.worker, &Worker::startTicking, Qt::QueuedConnection);
    // Many watchdog periods pass while the loop keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(!ticks.isEmpty() && ticks.last().at(0).toInt() >= 60, 10000);
    // Sixty ticks at 10 ms are about 600 ms, six times the watchdog timeout of 100.
    QVERIFY(f.thread.isRunning());
    QVERIFY(f.done.isEmpty());
    f.thread.quit();
    // wait() waits for a new signal and returns false if threadDone came before it began, so the
    // count is the second way to pass.
    QVERIFY(f.done.wait(5000) || f.done.count() == 1);
    QVERIFY(f.thread.wait(5000));
    // Delivers what is still queued, so that a second threadDone would be counted.
    QCoreApplication::processEvents();
    QCOMPARE(f.done.count(), 1);
    QCOMPARE(collected(), QStringList());
}

void TestKillableThread::deinitAndLoopEndReportDoneOnce()
{
    Fixture f(100);
    // The thread object lives in the test's thread, so the queued call runs there, while the next
    // line waits. The end of the loop after quit() is the second occasion to report, and it must
    // add nothing.
    QMetaObject::invokeMethod(&f.thread, &KillableThread::deinit, Qt::QueuedConnection);
    QVERIFY(f.done.wait(5000));
    f.thread.quit();
    QVERIFY(f.thread.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(f.done.count(), 1);
}

void TestKillableThread::blockedThreadIsStopped_data()
{
    QTest::addColumn<bool>("cooperative");
    QTest::newRow("blocked-in-system-call") << false;
    QTest::newRow("honours-interruption") << true;
}

void TestKillableThread::blockedThreadIsStopped()
{
    QFETCH(bool, cooperative);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer does not clear the stack poisoning of the frames a
    // cancellation unwinds, and then reports the thread's own clean-up.
    if (!cooperative)
        QSKIP("thread cancellation cannot run under AddressSanitizer; scripts/test runs it in its plain build");
#endif
    Fixture f(150);
    QSignalSpy blocking(f.worker, &Worker::blocking);
    QSignalSpy workDone(f.worker, &Worker::workDone);
    if (cooperative)
        QMetaObject::invokeMethod(f.worker, &Worker::blockUntilInterrupted, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(f.worker, &Worker::blockInRead, Qt::QueuedConnection);
    QVERIFY(blocking.wait(5000));

    // Nothing here asks the thread to quit; the watchdog has to notice the silence and end it.
    QVERIFY(f.done.wait(10000));
    QVERIFY(f.thread.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(f.done.count(), 1);
    QCOMPARE(collected(), QStringList{killMessage});
    // blockInRead() has no workDone to send. For the other slot the 1 shows that it left its loop
    // by itself after the request.
    QCOMPARE(workDone.count(), cooperative ? 1 : 0);
}

void TestKillableThread::uncancellableThreadReportsBothMessages()
{
    Fixture f(100);
    QSignalSpy blocking(f.worker, &Worker::blocking);
    QMetaObject::invokeMethod(f.worker, &Worker::spin, Qt::QueuedConnection);
    QVERIFY(blocking.wait(5000));
    // threadDone has to arrive although the thread is still spinning, so a caller is not left
    // waiting for it.
    QVERIFY(f.done.wait(10000));
    QCOMPARE(collected(), (QStringList{killMessage, notKilledMessage}));
    // Let it go, so that it ends through its event loop: still one threadDone.
    f.worker->release.store(true);
    // There is no quit() in this test: once released, the thread must find its event loop already
    // told to end.
    QVERIFY(f.thread.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(f.done.count(), 1);
}

void TestKillableThread::busyThreadSurvives_data()
{
    // Two ways to stay busy unharmed: events posted from the work keep a watchdog of 100 quiet,
    // and a timeout of 0 turns the watchdog off, so no events are needed.
    QTest::addColumn<int>("watchdogTimeout");
    QTest::addColumn<bool>("postAliveEvents");
    QTest::newRow("alive-events") << 100 << true;
    QTest::newRow("watchdog-off") << 0 << false;
}

void TestKillableThread::busyThreadSurvives()
{
    QFETCH(int, watchdogTimeout);
    QFETCH(bool, postAliveEvents);
    Fixture f(watchdogTimeout);
    QSignalSpy workDone(f.worker, &Worker::workDone);
    // Six watchdog periods of 100 ms without returning to the event loop.
    QMetaObject::invokeMethod(
        f.worker, [w = f.worker, postAliveEvents] { w->busy(600, postAliveEvents); }, Qt::QueuedConnection);
    QVERIFY(workDone.wait(10000));
    QVERIFY(f.thread.isRunning());
    QVERIFY(f.done.isEmpty());
    QCOMPARE(collected(), QStringList());
    f.thread.quit();
    QVERIFY(f.thread.wait(5000));
}

OV_TEST_MAIN(TestKillableThread)
#include "tst_killablethread.moc"
