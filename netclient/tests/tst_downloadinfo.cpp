/*
 * Checks the download list through direct calls and through method calls on a private message bus,
 * so both paths must give the same results. One list serves the whole run: it is created and
 * exported once, the tests fill it under ids they choose themselves, and it is emptied again after
 * each test or data row. Calls made on the main thread take effect at once, while changes coming
 * from a worker thread or a no-reply message show up only after events have run, so those tests
 * poll for the result.
 */
#include "netclient/downloadinfo.h"
#include "netclient/downloadrefcounter.h"

#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString s_interface = QStringLiteral("com.orvanta.tools.ovDownlink.DownloadInfo");

} // namespace

class TestDownloadInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    // Stays the first test: Qt Test runs the slots in the order they are declared, and this one
    // expects that no id has been taken yet.
    void nextIdStartsAtOneAndIsUniqueAcrossThreads();
    void listOverTheBus();
    void oneEntryPerTarget();
    void progress_data();
    void progress();
    void clearFinishedDownloads();
    void numberOfDownloadsCountsRunningTransfers();
    void settersFromOtherThreadsChangeTheListOnItsOwn();

private:
    // A method of the list called over the bus from another connection.
    QVariantList call(const QString &method, const QVariantList &arguments = {});

    // Declared before the other members and so destroyed after them: the bus is still there while
    // the root object goes.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    QObject m_root;
    DownloadInfo *m_list = nullptr;
};

void TestDownloadInfo::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));

    // Another program has no list.
    QCoreApplication::setApplicationName(QStringLiteral("ovServer"));
    // The refusal must not stick: the same call under the other application name has to give a
    // list a few lines further down.
    QVERIFY(!DownloadInfo::instance(&m_root));

    QCoreApplication::setApplicationName(QStringLiteral("ovDownlink"));
    m_list = DownloadInfo::instance(&m_root);
    QVERIFY(m_list);
    // Once the list exists the parent argument no longer matters, and callers without one get the
    // same object.
    QCOMPARE(DownloadInfo::instance(nullptr), m_list);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerService(QStringLiteral("com.orvanta.tools.ovDownlink")));
    // Exports the adaptors attached to the root object, not the root's own slots, so the list is
    // reachable at "/" only as such an adaptor.
    QVERIFY(bus.registerObject(QStringLiteral("/"), &m_root, QDBusConnection::ExportAdaptors));
}

void TestDownloadInfo::cleanup()
{
    // Clearing removes ended entries only, so each one is first marked finished, whatever state
    // the test left it in. Without this, leftovers would break the exact key and size comparisons
    // of the next test.
    const QList<int> ids = m_list->entries().keys();
    for (const int id : ids)
        m_list->setFileStatus(id, FileState::Finished);
    m_list->clearFinishedDownloads();
    QVERIFY(m_list->entries().isEmpty());
}

QVariantList TestDownloadInfo::call(const QString &method, const QVariantList &arguments)
{
    // A connection name is opened once and then reused, so later calls here share the connection
    // called "client".
    QDBusConnection client = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("client"));
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovDownlink"),
                                                          QStringLiteral("/"), s_interface, method);
    message.setArguments(arguments);
    // The list answers on this same thread, so a blocking call would wait for a reply that nobody
    // could produce. The call is sent asynchronously and the spy's wait runs the event loop, which
    // serves the request and then receives the answer.
    QDBusPendingCallWatcher watcher(client.asyncCall(message));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!finished.wait(10000))
        return {};
    const QDBusMessage reply = watcher.reply();
    // An error reply is only logged. The caller notices it when the value it compares differs.
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning("%s: %s", qPrintable(method), qPrintable(reply.errorMessage()));
    return reply.arguments();
}

void TestDownloadInfo::nextIdStartsAtOneAndIsUniqueAcrossThreads()
{
    QCOMPARE(call(QStringLiteral("getNextId")).value(0).toInt(), 1);

    std::mutex mutex;
    // Both start with the 1 already handed out over the bus.
    QSet<int> ids{1};
    int taken = 1;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&] {
            for (int i = 0; i < 500; ++i) {
                // Taken outside the lock so that the four threads really compete for ids; the
                // mutex protects only the set and the count.
                const int id = m_list->getNextId();
                const std::lock_guard<std::mutex> lock(mutex);
                ids.insert(id);
                ++taken;
            }
        }));
        threads.back()->start();
    }
    // The set and the count are read without the lock below, which is sound only after all threads
    // have ended.
    for (auto &thread : threads)
        QVERIFY(thread->wait(10000));
    // 1 + 4 x 500 = 2001 ids taken; a duplicate would leave the set smaller than the count.
    QCOMPARE(ids.size(), taken);
    // With no duplicates and a start at 1, a highest id of 2001 also proves that no number was
    // skipped.
    QCOMPARE(*std::max_element(ids.cbegin(), ids.cend()), taken);
}

void TestDownloadInfo::listOverTheBus()
{
    m_list->addDownload(QStringLiteral("https://cms.example/files/a.mp4"), QStringLiteral("/media/a.mp4"), 7);
    m_list->setProgress(7, 250, 1000);
    m_list->setHTTPCode(7, 206);
    m_list->setFileStatus(7, FileState::Active);

    const QString json = call(QStringLiteral("getDownloadsJSON")).value(0).toString();
    const QJsonArray list = QJsonDocument::fromJson(json.toUtf8()).array();
    QCOMPARE(list.size(), 1);
    const QJsonObject entry = list.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("id")).toInt(), 7);
    QCOMPARE(entry.value(QStringLiteral("source")).toString(), QStringLiteral("https://cms.example/files/a.mp4"));
    QCOMPARE(entry.value(QStringLiteral("dest")).toString(), QStringLiteral("/media/a.mp4"));
    QCOMPARE(entry.value(QStringLiteral("bytesLoaded")).toInt(), 250);
    QCOMPARE(entry.value(QStringLiteral("bytesTotal")).toInt(), 1000);
    QCOMPARE(entry.value(QStringLiteral("progress")).toDouble(), 0.25);
    QCOMPARE(entry.value(QStringLiteral("httpCode")).toInt(), 206);
    QCOMPARE(entry.value(QStringLiteral("status")).toInt(), int(FileState::Active));
    // A line break shows that the text is the indented form of JSON, not the compact one.
    QVERIFY(json.contains(QLatin1Char('\n')));

    // The setters are bus methods too; an unknown or negative id changes nothing.
    call(QStringLiteral("setProgress"), {7, qlonglong(1000), qlonglong(1000)});
    call(QStringLiteral("setFileStatus"), {-1, int(FileState::Error)});
    call(QStringLiteral("setHTTPCode"), {8, 500});
    // 1000 of 1000 bytes give 1.0, yet the status below is still Active: byte counts alone do not
    // finish an entry. The size of 1 shows that setting a code for id 8 did not create it.
    QCOMPARE(call(QStringLiteral("getProgress"), {7}).value(0).toDouble(), 1.0);
    QCOMPARE(m_list->entries().value(7).status, int(FileState::Active));
    QCOMPARE(m_list->entries().size(), 1);
}

void TestDownloadInfo::oneEntryPerTarget()
{
    m_list->addDownload(QStringLiteral("http://a/1"), QStringLiteral("/media/same.png"), 11);
    m_list->addDownload(QStringLiteral("http://a/other"), QStringLiteral("/media/other.png"), 12);
    call(QStringLiteral("addDownload"), {QStringLiteral("http://a/2"), QStringLiteral("/media/same.png"), 13});
    const QMap<int, DownloadInfo::Entry> entries = m_list->entries();
    // Entry 13 has the same target as 11 and replaces it, although id and source differ; 12 has
    // another target and stays.
    QCOMPARE(entries.keys(), (QList<int>{12, 13}));
    QCOMPARE(entries.value(13).source, QStringLiteral("http://a/2"));
}

void TestDownloadInfo::progress_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("loaded");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("progress");

    // With a total of 0 there is nothing to divide by, so -1.0 stands for unknown, unless the
    // status is Finished, which counts as 1.0 even without byte counts.
    QTest::newRow("before-any-progress") << int(FileState::Active) << qint64(0) << qint64(0) << -1.0;
    QTest::newRow("finished-without-counts") << int(FileState::Finished) << qint64(0) << qint64(0) << 1.0;
    QTest::newRow("half") << int(FileState::Active) << qint64(50) << qint64(100) << 0.5;
}

void TestDownloadInfo::progress()
{
    QFETCH(int, status);
    QFETCH(qint64, loaded);
    QFETCH(qint64, total);
    QFETCH(double, progress);

    m_list->addDownload(QStringLiteral("http://a/p"), QStringLiteral("/media/p.png"), 21);
    m_list->setFileStatus(21, status);
    // The rows with a total of 0 skip the call, so they test an entry whose counts were never set.
    if (total > 0)
        m_list->setProgress(21, loaded, total);
    QCOMPARE(m_list->getProgress(21), progress);
    // An id that is not in the list gives the same -1.0 as unknown progress.
    QCOMPARE(m_list->getProgress(22), -1.0);
}

void TestDownloadInfo::clearFinishedDownloads()
{
    const QList<QPair<int, int>> states{{31, FileState::New},      {32, FileState::Active},
                                        {33, FileState::Active},   {34, FileState::CRCError},
                                        {35, FileState::Error},    {36, FileState::Finished},
                                        {37, FileState::CleanupPerformed}};
    for (const auto &state : states) {
        m_list->addDownload(QStringLiteral("http://a/%1").arg(state.first),
                            QStringLiteral("/media/%1").arg(state.first), state.first);
        m_list->setFileStatus(state.first, state.second);
    }
    // 10 of 100 bytes: still running, so 32 has to survive the clearing.
    m_list->setProgress(32, 10, 100);
    // All its bytes arrived, the status not yet set.
    m_list->setProgress(33, 100, 100);

    // Declared without reply: the list changes on the main thread later.
    QDBusConnection client = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("client"));
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovDownlink"),
                                                          QStringLiteral("/"), s_interface,
                                                          QStringLiteral("clearFinishedDownloads"));
    message.setAutoStartService(false);
    // Success means only that the message was handed over, and no reply will tell when the work is
    // done, hence the polling below. 31 (new) and 32 (partly loaded) remain; 33 goes for its
    // complete byte count, 34 to 37 for their status.
    QVERIFY(client.send(message));
    QTRY_COMPARE(m_list->entries().keys(), (QList<int>{31, 32}));
}

void TestDownloadInfo::numberOfDownloadsCountsRunningTransfers()
{
    m_list->addDownload(QStringLiteral("http://a/f"), QStringLiteral("/media/f"), 41);
    m_list->setFileStatus(41, FileState::Finished);
    // The list holds an entry here and the answer is still 0: the number comes from the reference
    // counter, not from the size of the list.
    QCOMPARE(call(QStringLiteral("getNumberOfDownloads")).value(0).toInt(), 0);

    DownloadRefCounter *counter = DownloadRefCounter::instance();
    QSignalSpy changes(counter, &SharedRefCounter::concurrentDownloadsChanged);
    counter->increment();
    counter->increment();
    QCOMPARE(call(QStringLiteral("getNumberOfDownloads")).value(0).toInt(), 2);
    // Back to zero, since the counter is a shared instance that outlives this test.
    counter->decrement();
    counter->decrement();
    // One signal per step, carrying the new count: 1, 2, 1, 0. Index 1 is therefore the second
    // increment and index 3 the last decrement.
    QCOMPARE(changes.size(), 4);
    QCOMPARE(changes.at(1).at(0).toInt(), 2);
    QCOMPARE(changes.at(3).at(0).toInt(), 0);
}

void TestDownloadInfo::settersFromOtherThreadsChangeTheListOnItsOwn()
{
    std::unique_ptr<QThread> worker(QThread::create([this] {
        m_list->addDownload(QStringLiteral("http://a/t"), QStringLiteral("/media/t"), 51);
        m_list->setProgress(51, 5, 10);
        m_list->setHTTPCode(51, 200);
        m_list->setFileStatus(51, FileState::Active);
    }));
    worker->start();
    // Waiting for a thread blocks without running this thread's events, so the check that the list
    // is still empty does not depend on timing.
    QVERIFY(worker->wait(10000));
    // Posted, not done on the worker: nothing has changed before the main
    // thread runs its events.
    QVERIFY(m_list->entries().isEmpty());
    // Until the entry arrives, value() returns a default one, so polling is harmless. The poll is
    // what runs the posted changes.
    QTRY_COMPARE(m_list->entries().value(51).httpCode, 200);
    const DownloadInfo::Entry entry = m_list->entries().value(51);
    QCOMPARE(entry.bytesLoaded, qint64(5));
    QCOMPARE(entry.bytesTotal, qint64(10));
    QCOMPARE(entry.status, int(FileState::Active));
}

OV_TEST_MAIN(TestDownloadInfo)
#include "tst_downloadinfo.moc"
