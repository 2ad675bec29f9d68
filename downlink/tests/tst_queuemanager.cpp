// Download tasks on real threads: one running task per type, the others
// beside it, the watchdog's request to stop, and a task that ignores it.
#include "testsupport/testmain.h"

#include "downlink/hectask.h"
#include "downlink/queuemanager.h"
#include "downlink/workerqueue.h"
#include "runtime/killablethread.h"

#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// Holds every task that waits on it until opened.
class Gate
{
public:
    void wait()
    {
        QMutexLocker locker(&m_mutex);
        while (!m_open)
            m_opened.wait(&m_mutex);
    }
    void open()
    {
        QMutexLocker locker(&m_mutex);
        m_open = true;
        m_opened.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_opened;
    bool m_open = false;
};

// Qt only warns when a task is moved to a new thread from outside its own (it is started a second
// time while it runs); the move does nothing and the test would pass.
std::atomic<int> foreignMoves{0};
QtMessageHandler previousHandler = nullptr;

void watchMoves(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QObject::moveToThread: Current thread")))
        ++foreignMoves;
    previousHandler(type, context, message);
}

bool idle()
{
    QueueManager *manager = QueueManager::instance();
    return !manager->isBusy(ContentFiles) && !manager->isBusy(DataFiles) && !manager->isBusy(ThumbnailFiles);
}

} // namespace

class TestQueueManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        previousHandler = qInstallMessageHandler(watchMoves);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void cleanup()
    {
        QTRY_VERIFY(idle());
        QCOMPARE(foreignMoves.exchange(0), 0);
        WorkerQueue::setWatchdogTimeoutForTesting(240000);
        WorkerQueue::setStuckHandlerForTesting(nullptr);
        WorkerQueue::setStartHookForTesting(nullptr);
    }

    void oneTaskPerType()
    {
        Gate gate;
        QSemaphore started;
        QMutex namesMutex;
        QStringList names;
        QPointer<QThread> firstThread;
        const auto task = [&](bool first) {
            return [&, first] {
                {
                    QMutexLocker locker(&namesMutex);
                    names << QThread::currentThread()->objectName();
                    if (first)
                        firstThread = QThread::currentThread();
                }
                started.release();
                gate.wait();
            };
        };
        new HECTask(nullptr, ContentFiles, task(true));
        QVERIFY(started.tryAcquire(1, 5000));

        // Filed while the first runs: released at once, its work never runs.
        std::atomic<bool> discardedRan{false};
        auto witness = std::make_shared<int>(0);
        std::weak_ptr<int> discardedWork = witness;
        new HECTask(nullptr, ContentFiles, [&discardedRan, witness] { discardedRan = true; });
        witness.reset();
        QVERIFY(discardedWork.expired());

        new HECTask(nullptr, DataFiles, task(false));
        new HECTask(nullptr, ThumbnailFiles, task(false));
        QVERIFY(started.tryAcquire(2, 5000));
        {
            QMutexLocker locker(&namesMutex);
            names.sort();
            QCOMPARE(names, (QStringList{QStringLiteral("HECTask-14"), QStringLiteral("HECTask-8"),
                                         QStringLiteral("HECTask-9")}));
            names.clear();
        }
        gate.open();
        QTRY_VERIFY(idle());
        QVERIFY(!discardedRan);

        // Its type free again: a new task runs, on a new thread of the same name.
        QTRY_VERIFY(firstThread.isNull());
        new HECTask(nullptr, ContentFiles, task(false));
        QVERIFY(started.tryAcquire(1, 5000));
        // The task still uses this function's objects until it has ended.
        QTRY_VERIFY(idle());
        QMutexLocker locker(&namesMutex);
        QCOMPARE(names, QStringList{QStringLiteral("HECTask-8")});
    }

    // A task filed after the running one's work, while that one still exists (here from its
    // thread's end): the type is still busy, so the new one is discarded, and nothing starts it
    // a second time when the first is destroyed. The queue's own handling of the thread's end
    // (on the queue's thread, this one) comes before the task is destroyed: the type must stay
    // busy through that too.
    void taskFiledWhileTheLastOneEndsIsNotStartedTwice()
    {
        std::atomic<int> laterRuns{0};
        std::atomic<int> busyWhileAlive{-1};
        QPointer<QThread> firstThread;
        QPointer<HECTask> first;
        QSemaphore ran;
        QSemaphore filed;
        QSemaphore probed;
        QObject probe;
        first = new HECTask(nullptr, DataFiles, [&] {
            filed.acquire();  // `first` is set
            auto *thread = qobject_cast<KillableThread *>(QThread::currentThread());
            firstThread = thread;
            // Without a context object: called directly, on this thread, after its loop and before
            // its pending deletions (the task's). The probe is queued behind the queue's handler.
            QObject::connect(thread, &KillableThread::threadDone, [&] {
                const bool alive = !first.isNull();
                bool busy = false;
                QMetaObject::invokeMethod(&probe, [&] {
                    busy = QueueManager::instance()->isBusy(DataFiles);
                    probed.release();
                });
                if (probed.tryAcquire(1, 30000) && alive)
                    busyWhileAlive = busy ? 1 : 0;
            });
            QObject::connect(thread, &QThread::finished,
                             [&laterRuns] { new HECTask(nullptr, DataFiles, [&laterRuns] { ++laterRuns; }); });
            ran.release();
        });
        filed.release();
        QVERIFY(ran.tryAcquire(1, 5000));
        QTRY_VERIFY(firstThread.isNull());
        QTRY_VERIFY(idle());
        QCOMPARE(busyWhileAlive.load(), 1);
        QCOMPARE(laterRuns.load(), 0);
        QCOMPARE(foreignMoves.load(), 0);
    }

    // A task being destroyed asks its queue to start the next one while it is still the first of
    // the queue's list (its own removal comes later): it is not given a second thread.
    void endingTaskIsNotStartedAgain()
    {
        QMutex startsMutex;
        QList<HECTask *> starts;
        WorkerQueue::setStartHookForTesting([&](HECTask *task) {
            QMutexLocker locker(&startsMutex);
            starts << task;
        });
        new HECTask(nullptr, ThumbnailFiles, [] {});
        // Busy until the task has left its list, which is after the start it asked for.
        QTRY_VERIFY(idle());
        WorkerQueue::setStartHookForTesting(nullptr);
        QMutexLocker locker(&startsMutex);
        QCOMPARE(starts.size(), 1);
    }

    // Tasks filed at random from four threads: never two of one type at once.
    // The filers run event loops, as the action list's thread does: a task
    // thread's watchdog lives in the thread that filed it.
    void neverTwoOfOneType()
    {
        const ActionType types[] = {ContentFiles, DataFiles, ThumbnailFiles};
        std::atomic<int> running[3] = {{0}, {0}, {0}};
        std::atomic<int> overlaps{0};
        std::atomic<int> filed{0};
        QMutex threadsMutex;
        QList<QPointer<QThread>> taskThreads;
        std::vector<std::unique_ptr<QThread>> filers;
        for (int f = 0; f < 4; ++f) {
            filers.push_back(std::make_unique<QThread>());
            filers.back()->start();
            auto *context = new QObject;
            context->moveToThread(filers.back().get());
            QMetaObject::invokeMethod(context, [&, context] {
                for (int i = 0; i < 100; ++i) {
                    const int index = QRandomGenerator::global()->bounded(3);
                    new HECTask(nullptr, types[index], [&, index] {
                        if (running[index].fetch_add(1) != 0)
                            ++overlaps;
                        {
                            QMutexLocker locker(&threadsMutex);
                            taskThreads << QPointer<QThread>(QThread::currentThread());
                        }
                        QThread::yieldCurrentThread();
                        running[index].fetch_sub(1);
                    });
                    ++filed;
                }
                delete context;
            });
        }
        QTRY_COMPARE(filed.load(), 400);
        QTRY_VERIFY(idle());
        // Every task thread is gone before its filer ends.
        QTRY_VERIFY([&] {
            QMutexLocker locker(&threadsMutex);
            return std::all_of(taskThreads.cbegin(), taskThreads.cend(),
                               [](const QPointer<QThread> &thread) { return thread.isNull(); });
        }());
        for (auto &filer : filers) {
            filer->quit();
            QVERIFY(filer->wait(5000));
        }
        QCOMPARE(overlaps.load(), 0);
        QVERIFY(!taskThreads.isEmpty());
    }

    // Past its watchdog a task is asked to stop: a download that listens ends
    // and frees its type.
    void watchdogStopsTask()
    {
        WorkerQueue::setWatchdogTimeoutForTesting(300);
        std::atomic<bool> interrupted{false};
        QTest::ignoreMessage(QtCriticalMsg, "Killing unresponsive thread. This might lead to problems.");
        new HECTask(nullptr, DataFiles, [&interrupted] {
            while (!QThread::currentThread()->isInterruptionRequested())
                QThread::yieldCurrentThread();
            interrupted = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(interrupted.load(), 10000);
        QTRY_VERIFY(!QueueManager::instance()->isBusy(DataFiles));
    }

    // One that ignores the request is left running, never cancelled, and the
    // program is asked to end instead.
    void stuckTaskEndsProgram()
    {
        WorkerQueue::setWatchdogTimeoutForTesting(300);
        std::atomic<bool> exitRequested{false};
        WorkerQueue::setStuckHandlerForTesting([&exitRequested] { exitRequested = true; });
        std::atomic<bool> release{false};
        std::atomic<bool> returned{false};
        QTest::ignoreMessage(QtCriticalMsg, "Killing unresponsive thread. This might lead to problems.");
        QTest::ignoreMessage(QtCriticalMsg,
                             "Thread HECTask-14 does not stop. Leaving it running; the program has to end.");
        QTest::ignoreMessage(QtCriticalMsg, "A download task does not stop. Quitting Downlink to be restarted.");
        new HECTask(nullptr, ThumbnailFiles, [&release, &returned] {
            while (!release.load())
                QThread::yieldCurrentThread();
            returned = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(exitRequested.load(), 10000);
        QVERIFY(!returned.load());
        QVERIFY(QueueManager::instance()->isBusy(ThumbnailFiles));
        release = true;
        QTRY_VERIFY(returned.load());
    }
};

OV_TEST_MAIN(TestQueueManager)
#include "tst_queuemanager.moc"
