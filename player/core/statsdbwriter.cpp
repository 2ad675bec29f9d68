#include "player/core/statsdbwriter.h"

#include "localdb/statswriter.h"
#include "runtime/shutdownhelper.h"
#include "stores/anmwriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

StatsDbWriter *g_writer = nullptr;
QThread *g_thread = nullptr;
std::once_flag g_created;

// Time the orderly exit grants the queued writes: below the 2000 ms after
// which the process is ended by force.
constexpr int kExitDrainMs = 1500;

// Set when the process exits: the rest of the queue then goes into one
// transaction instead of one commit per row.
std::atomic<bool> g_batchRequested{false};

} // namespace

StatsDbWriter *StatsDbWriter::instance()
{
    std::call_once(g_created, [] {
        qRegisterMetaType<AnmMessage>("AnmMessage");
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("StatsDb"));
        auto *writer = new StatsDbWriter;
        writer->moveToThread(thread);
        thread->start(QThread::LowestPriority);
        g_thread = thread;
        g_writer = writer;
        ShutdownHelper::instance().addStopHook([] { drain(kExitDrainMs); });
        // A program that leaves main without the orderly exit (a test, a
        // tool) must still stop the thread before the connections it writes
        // through are closed under a running write (a crash at exit). Qt's
        // SQL registry closes them in a routine of the application's end
        // that it registers as it is first used; those run last registered
        // first, so the registry is touched before this one is added.
        QSqlDatabase::drivers();
        qAddPostRoutine([] { drain(kExitDrainMs); });
    });
    return g_writer;
}

QThread *StatsDbWriter::writerThread()
{
    return g_thread;
}

bool StatsDbWriter::drain(int timeoutMs)
{
    if (!g_writer || !g_thread->isRunning())
        return true;
    QElapsedTimer clock;
    clock.start();
    g_batchRequested = true;
    // Shared: after a time-out the marker still runs later and must find its
    // semaphore alive.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        g_writer,
        [done] {
            if (g_writer->m_inBatch) {
                g_writer->m_inBatch = false;
                if (StatsWriter *store = StatsWriter::instance())
                    store->commit();
            }
            done->release();
        },
        Qt::QueuedConnection);
    const bool finished = done->tryAcquire(1, timeoutMs);
    g_thread->quit();
    g_thread->wait(ulong(qMax<qint64>(1, timeoutMs - clock.elapsed())));
    return finished;
}

StatsWriter *StatsDbWriter::store()
{
    StatsWriter *store = StatsWriter::instance();
    if (store && !m_inBatch && g_batchRequested.load())
        m_inBatch = store->transaction();
    return store;
}

void StatsDbWriter::writeHeartbeatForScreen(int screenNr)
{
    if (StatsWriter *store = this->store())
        store->writeHeartbeat(screenNr);
}

void StatsDbWriter::writeFlashSelect(int screenId, int spotId, const QString &filename, const QString &content)
{
    if (StatsWriter *store = this->store())
        store->writeSelectStatistic(screenId, spotId, filename, content);
}

void StatsDbWriter::writeSimpleStatistic(const QString &line)
{
    if (StatsWriter *store = this->store())
        store->writeStatistic(line);
}

void StatsDbWriter::writeSpotPlaytime(int screenId, int spotId, const QDateTime &startingTime, const QString &content,
                                      bool success)
{
    if (StatsWriter *store = this->store())
        store->writeSpotPlaytime(screenId, spotId, startingTime, content, success);
}

void StatsDbWriter::writeAnmMessage(const AnmMessage &messageInfo)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "writeAnmMessage", Qt::AutoConnection, Q_ARG(AnmMessage, messageInfo));
        return;
    }
    AnmWriter::instance()->writeMessage(messageInfo);
}
