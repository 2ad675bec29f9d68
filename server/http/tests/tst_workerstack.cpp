/*
 * Checks that a worker thread's stack pages go back to the system only when the recorded thread
 * itself asks. The worker records itself, dirties 256 KiB through touchStack, then counts resident
 * pages before and after releaseUnused, which runs either directly or on a second thread. Both
 * counts are taken on the worker from the same lambda, and the main thread compares them only
 * after the join.
 */
#include "http/workerstack.h"
#include "testsupport/testmain.h"

#include <QtTest>

#include <cstdint>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::uintptr_t kPage = std::uintptr_t(sysconf(_SC_PAGESIZE));

// Writes to about kib KiB of stack below the caller, a page at a time.
__attribute__((noinline)) int touchStack(int kib)
{
    volatile char block[4096];
    for (std::size_t i = 0; i < sizeof block; i += 512)
        block[i] = char(kib);
    // Adding block[4095] after the call keeps each frame alive during the recursion, so 256 steps
    // down by 4 through 64 nested blocks instead of reusing one frame.
    return kib <= 4 ? block[0] : touchStack(kib - 4) + block[4095];
}

// Resident pages of the calling thread's stack from its lowest page up to
// 32 KiB below the caller's frame.
int residentPagesBelowHere()
{
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    void *lowest = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    // Rounding start up and end down leaves whole pages; mincore needs an aligned start. The 32
    // KiB gap keeps frames in use and the release's own margin out of the count.
    const auto start = (reinterpret_cast<std::uintptr_t>(lowest) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - 32 * 1024) & ~(kPage - 1);
    std::vector<unsigned char> pages((end - start) / kPage);
    if (mincore(reinterpret_cast<void *>(start), end - start, pages.data()) != 0)
        return -1;
    int resident = 0;
    for (unsigned char page : pages)
        resident += page & 1;
    return resident;
}

} // namespace

class TestWorkerStack : public QObject
{
    Q_OBJECT

private slots:
    void pagesBelowTheFrameGoBackOnlyForItsOwnThread_data();
    void pagesBelowTheFrameGoBackOnlyForItsOwnThread();
};

void TestWorkerStack::pagesBelowTheFrameGoBackOnlyForItsOwnThread_data()
{
    QTest::addColumn<bool>("fromItsOwnThread");
    QTest::newRow("released by the worker itself") << true;
    QTest::newRow("asked by another thread") << false;
}

void TestWorkerStack::pagesBelowTheFrameGoBackOnlyForItsOwnThread()
{
    QFETCH(bool, fromItsOwnThread);
    int before = 0;
    int after = 0;
    WorkerStack stack;
    std::thread worker([&] {
        stack.recordCurrentThread();
        touchStack(256);
        before = residentPagesBelowHere();
        if (fromItsOwnThread)
            stack.releaseUnused();
        else
            std::thread([&] { stack.releaseUnused(); }).join();
        after = residentPagesBelowHere();
    });
    worker.join();
    // 256 KiB were written, well below the frame that counts.
    QVERIFY2(before >= 32, qPrintable(QString::number(before)));
    if (fromItsOwnThread)
        QCOMPARE(after, 0);
    else
        QCOMPARE(after, before);
}

OV_TEST_MAIN(TestWorkerStack)
#include "tst_workerstack.moc"
