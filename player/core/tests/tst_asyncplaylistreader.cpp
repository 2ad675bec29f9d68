/*
 * Runs AsyncPlaylistReader on real playlist files and judges it by its playlistDone signal and by
 * the log messages of its file and directory watchers. Group names written into the files tell
 * which version a read delivered. A post-processor registered once for the whole run counts the
 * reads and can hold one of them at a gate, so that a later read overtakes it. Tests with a reader
 * each take a screen number of their own, and with it a default playlist file of their own. The
 * processor's counters and gate are shared, so tests compare differences or reset the flags first.
 */
#include "base/paths.h"
#include "corefixture.h"
#include "player/core/asyncplaylistreader.h"
#include "testsupport/testmain.h"
#include "threadlog.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

using namespace corefixture;
using ov::psdata::Playlist;

namespace {

// The tests append bare file names to this path, so it has to end in a separator.
QString playlistDir()
{
    return QString::fromStdString(paths::getPlaylistDir());
}

QString defaultFile(int screen)
{
    return QString::fromStdString(paths::getDefaultPlaylistFile(screen));
}

// A playlist of one image spot whose file is present; group names tell the
// versions apart.
QByteArray playlistBytes(const QString &group, const QString &media = QStringLiteral("m1.png"))
{
    // The media name decides whether the playlist has content: with a file that is absent, the
    // reader delivers a null playlist (see playlistWithoutContentIsNull).
    BlockSpec block = simpleBlock(0, {1});
    block.instances[0].spots[0].file = media;
    return playlistXml({SplitSpec()}, {{block}}, group).toUtf8();
}

// Takes the first argument of the signal with this index. The signal must have arrived already, so
// wait on the spy first.
Playlist playlistOf(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<Playlist>();
}

// Counts the reads; holds a read of the playlist of group "slow" until the
// test opens the gate, so that a later read can overtake it.
class Tagger : public IPlaylistPostProcessor
{
public:
    // The test's thread goes on while this blocks at the gate. It talks to the test through static
    // members because the readers get their instances from the registered factory and the test
    // never holds one.
    bool process(Playlist &playlist) override
    {
        ++calls;
        if (playlist.screenGroupName() == QLatin1String("slow")) {
            // Set before the gate, so a test that sees it knows the read has started and cannot
            // finish yet.
            slowWaiting = true;
            // The semaphore keeps a permit, so a release that comes just before this acquire is
            // not lost. One release lets one slow read pass.
            gate.acquire();
            // Long enough for a reader that does not wait to be gone.
            QThread::msleep(200);
            slowDone = true;
        }
        return true;
    }
    static inline std::atomic<int> calls{0};
    // Nothing here sets the flags back to false; a test that relies on them does so before its
    // slow read.
    static inline std::atomic<bool> slowWaiting{false};
    static inline std::atomic<bool> slowDone{false};
    static inline QSemaphore gate{0};
};

} // namespace

class TestAsyncPlaylistReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builtInDefaultForANewScreen();
    void identicalRewriteIsNoChange();
    void changesWithinASecondGiveOneRead();
    void renamedOverTwice();
    void triggerPlaylistChangeReturnsToDefault();
    void playlistWithoutContentIsNull();
    void lineEndsDoNotCount();
    void supersededReadIsNotTheCurrentPlaylist();
    void destructionWaitsForASupersededRead();
};

void TestAsyncPlaylistReader::initTestCase()
{
    // QSignalSpy can only store a signal argument whose type is known to the meta-type system, so
    // this comes before the first spy.
    qRegisterMetaType<Playlist>();
    AsyncPlaylistReader::registerPostProcessor([] { return std::make_unique<Tagger>(); });
    // The image must exist before the first read, or playlists naming it would count as having no
    // content.
    createMedia({QStringLiteral("m1.png")});
    QDir().mkpath(playlistDir());
}

// With no default file for the screen, the reader installs a built-in playlist and its picture,
// and reports the path of the new file as if it had been there.
void TestAsyncPlaylistReader::builtInDefaultForANewScreen()
{
    // Nothing else may write the default file of screen 2, or the built-in playlist would not be
    // used.
    QVERIFY(!QFileInfo::exists(defaultFile(2)));
    AsyncPlaylistReader reader(nullptr, 2);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    // The counter runs on through all tests, so only the difference tells how often this read was
    // processed.
    const int before = Tagger::calls;
    ThreadLog log;
    reader.readDefaultPlaylist(true);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(1).toString(), defaultFile(2));
    QVERIFY(done.at(0).at(1).toString().endsWith(QLatin1String("/ps/default-2.xml")));
    QCOMPARE(done.at(0).at(2).toBool(), true);
    const Playlist playlist = playlistOf(done, 0);
    QVERIFY(!playlist.isNull());
    QCOMPARE(playlist.screenGroupName(), QStringLiteral("DefaultContent"));
    QCOMPARE(Tagger::calls - before, 1);
    const QImage picture(QString::fromStdString(paths::getMediaBaseDir()) + QStringLiteral("default.png"));
    QCOMPARE(picture.size(), QSize(1920, 1080));
    // The directory watcher sees the file being installed; that is no change
    // of the default, so it is not read (and applied) a second time.
    QVERIFY(!done.wait(2500));
    QCOMPARE(log.count(QStringLiteral("DirectoryWatcher: Default playlist has been modified ...")), 0);
}

// A write that leaves the content as it was must be noticed by the watcher but must not lead to a
// read.
void TestAsyncPlaylistReader::identicalRewriteIsNoChange()
{
    writeFile(defaultFile(3), playlistBytes(QStringLiteral("three")));
    AsyncPlaylistReader reader(nullptr, 3);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    reader.readDefaultPlaylist(true);
    QVERIFY(done.wait(10000));

    ThreadLog log;
    writeFile(defaultFile(3), playlistBytes(QStringLiteral("three")));
    // Waiting for the watcher's verdict makes sure that the silence checked below comes after the
    // rewrite was handled.
    QTRY_VERIFY(log.count(QStringLiteral("FileWatcher: Playlist file is not default/current playlist or has not "
                                         "been modified"))
                > 0);
    QVERIFY(log.count(QStringLiteral("FileWatcher: The playlist file '%1' has been written ...").arg(defaultFile(3)))
            > 0);
    QVERIFY(!done.wait(1800));
    // Still watched: a real change is seen.
    writeFile(defaultFile(3), playlistBytes(QStringLiteral("three-b")));
    QVERIFY(done.wait(5000));
    // The spy was not cleared: index 0 is the first read, index 1 the real change.
    QCOMPARE(playlistOf(done, 1).screenGroupName(), QStringLiteral("three-b"));
}

// Each write must restart the delay. The writes come at about 0, 200 and 400 ms; a one-second
// delay counted from the first would end about 600 ms after the third and fail the check for 900.
void TestAsyncPlaylistReader::changesWithinASecondGiveOneRead()
{
    writeFile(defaultFile(4), playlistBytes(QStringLiteral("v0")));
    AsyncPlaylistReader reader(nullptr, 4);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    reader.readDefaultPlaylist(true);
    QVERIFY(done.wait(10000));
    // Drops the first read, so that the count below covers the three writes alone.
    done.clear();

    QElapsedTimer sinceLast;
    for (int i = 1; i <= 3; ++i) {
        writeFile(defaultFile(4), playlistBytes(QStringLiteral("v%1").arg(i)));
        sinceLast.start();
        if (i < 3)
            QTest::qWait(200); // pacing the writes, not waiting for an outcome
    }
    QVERIFY(done.wait(5000));
    QVERIFY2(sinceLast.elapsed() >= 900, qPrintable(QString::number(sinceLast.elapsed())));
    QCOMPARE(done.count(), 1);
    QCOMPARE(playlistOf(done, 0).screenGroupName(), QStringLiteral("v3"));
    // False marks a read that the watcher started; the read asked for with true in
    // builtInDefaultForANewScreen reports true.
    QCOMPARE(done.at(0).at(2).toBool(), false);
    QVERIFY(!done.wait(1800));
}

// A rename puts a different file under the watched name. The second round shows that the watch
// survives the first replacement.
void TestAsyncPlaylistReader::renamedOverTwice()
{
    writeFile(defaultFile(5), playlistBytes(QStringLiteral("r0")));
    AsyncPlaylistReader reader(nullptr, 5);
    reader.setRefreshDelayForTesting(100);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    reader.readDefaultPlaylist(true);
    QVERIFY(done.wait(10000));
    for (int i = 1; i <= 2; ++i) {
        const QString staged = playlistDir() + QStringLiteral("staged.tmp");
        writeFile(staged, playlistBytes(QStringLiteral("r%1").arg(i)));
        // QFile::rename() refuses to overwrite an existing file, so the C function is used.
        QVERIFY(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(defaultFile(5)).constData()) == 0);
        // Compares the count instead of calling wait(), which would miss a signal that came before
        // the call.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1 + i, 5000);
        QCOMPARE(playlistOf(done, i).screenGroupName(), QStringLiteral("r%1").arg(i));
    }
}

// A change of a playlist that was read by its path brings back the default playlist; the new
// content of the changed file is not played.
void TestAsyncPlaylistReader::triggerPlaylistChangeReturnsToDefault()
{
    writeFile(defaultFile(6), playlistBytes(QStringLiteral("default")));
    const QString trigger = playlistDir() + QStringLiteral("trigger6.xml");
    writeFile(trigger, playlistBytes(QStringLiteral("trigger")));
    AsyncPlaylistReader reader(nullptr, 6);
    reader.setRefreshDelayForTesting(100);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    reader.readPlaylistFile(trigger, true);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(1).toString(), trigger);

    writeFile(trigger, playlistBytes(QStringLiteral("trigger-b")));
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(1).at(1).toString(), defaultFile(6));
    QCOMPARE(playlistOf(done, 1).screenGroupName(), QStringLiteral("default"));
    // The trigger playlist is no longer watched.
    ThreadLog log;
    writeFile(trigger, playlistBytes(QStringLiteral("trigger-c")));
    QVERIFY(!done.wait(1500));
    QCOMPARE(log.count(QStringLiteral("FileWatcher: The playlist file '%1' has been written ...").arg(trigger)), 0);
}

// The signal still comes, with a null playlist and the path of the file, so a receiver has to
// check isNull().
void TestAsyncPlaylistReader::playlistWithoutContentIsNull()
{
    writeFile(defaultFile(7), playlistBytes(QStringLiteral("empty"), QStringLiteral("absent.png")));
    AsyncPlaylistReader reader(nullptr, 7);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    reader.readDefaultPlaylist(true);
    QVERIFY(done.wait(10000));
    QVERIFY(playlistOf(done, 0).isNull());
    QCOMPARE(done.at(0).at(1).toString(), defaultFile(7));
}

void TestAsyncPlaylistReader::lineEndsDoNotCount()
{
    const QString lf = playlistDir() + QStringLiteral("lf.xml");
    const QString crlf = playlistDir() + QStringLiteral("crlf.xml");
    writeFile(lf, QByteArrayLiteral("<a>\n<b/>\n</a>\n"));
    writeFile(crlf, QByteArrayLiteral("<a>\r\n<b/>\r\n</a>\r\n"));
    QCOMPARE(AsyncPlaylistReader::fileChecksum(lf), AsyncPlaylistReader::fileChecksum(crlf));
    // Two empty checksums would be equal too, so this rules out that both files failed to read.
    QVERIFY(!AsyncPlaylistReader::fileChecksum(lf).isEmpty());
    // The expected message has to be announced before the call that logs it; the test fails if it
    // does not come.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Playlistfile '%1' does not exist.")
                                                       .arg(playlistDir() + QStringLiteral("none.xml"))));
    QVERIFY(AsyncPlaylistReader::fileChecksum(playlistDir() + QStringLiteral("none.xml")).isEmpty());
}

// The slow read is held at the gate while the default is read. Its late result must neither be
// signalled nor change which file counts as current.
void TestAsyncPlaylistReader::supersededReadIsNotTheCurrentPlaylist()
{
    writeFile(defaultFile(8), playlistBytes(QStringLiteral("default")));
    const QString slow = playlistDir() + QStringLiteral("slow8.xml");
    writeFile(slow, playlistBytes(QStringLiteral("slow")));
    AsyncPlaylistReader reader(nullptr, 8);
    reader.setRefreshDelayForTesting(100);
    QSignalSpy done(&reader, &AsyncPlaylistReader::playlistDone);
    Tagger::slowWaiting = false;
    reader.readPlaylistFile(slow, true);
    // Only once the slow read is at the gate is it certain that the next call overtakes a running
    // read.
    QTRY_VERIFY(Tagger::slowWaiting);
    reader.readDefaultPlaylist(true);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(1).toString(), defaultFile(8));
    Tagger::gate.release();
    // Lets the slow read end, then delivers whatever it may have queued for this thread, so that
    // the count below is final.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(done.count(), 1);

    // The file on screen is the default: a change of the overtaken file is
    // no change of the current playlist.
    ThreadLog log;
    // The group "slow-b" differs from "slow", so a read of this version would not stop at the
    // gate.
    writeFile(slow, playlistBytes(QStringLiteral("slow-b")));
    const QString notCurrent =
        QStringLiteral("FileWatcher: Playlist file is not default/current playlist or has not been modified");
    const QString current = QStringLiteral("FileWatcher: The currently playing non-default playlist has been modified");
    // Either message ends the wait, so a wrong verdict shows at once in the next check and not as
    // a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(notCurrent) + log.count(current) > 0, 10000);
    QCOMPARE(log.count(current), 0);
}

void TestAsyncPlaylistReader::destructionWaitsForASupersededRead()
{
    writeFile(defaultFile(9), playlistBytes(QStringLiteral("default")));
    const QString slow = playlistDir() + QStringLiteral("slow9.xml");
    writeFile(slow, playlistBytes(QStringLiteral("slow")));
    // Made on the heap so that the test chooses the moment of destruction.
    auto *reader = new AsyncPlaylistReader(nullptr, 9);
    QSignalSpy done(reader, &AsyncPlaylistReader::playlistDone);
    Tagger::slowWaiting = false;
    Tagger::slowDone = false;
    reader->readPlaylistFile(slow, true);
    QTRY_VERIFY(Tagger::slowWaiting);
    reader->readDefaultPlaylist(true);
    QVERIFY(done.wait(10000));
    // The overtaken read still runs; the reader must not go before it ends.
    Tagger::gate.release();
    // The released read sleeps 200 ms before it sets slowDone, so a destructor that did not wait
    // would return with the flag still false.
    delete reader;
    QVERIFY(Tagger::slowDone);
}

OV_TEST_MAIN(TestAsyncPlaylistReader)
#include "tst_asyncplaylistreader.moc"
