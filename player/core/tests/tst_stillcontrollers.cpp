/*
 * Drives the image, PDF and trigger player controllers through idle, ready, playing and error, and
 * checks the durations, page switches and playlist signals that result. spotOf() builds a spot by
 * writing and reading back a small block, and the controller under test loads it together with
 * that block. For images and PDFs a fake content item stands in for the display side and must
 * exist before the load. State changes arrive through the event loop, so the tests poll for them,
 * and load() is called only once the player is idle.
 */
#include "base/paths.h"
#include "corefixture.h"
#include "fakecontentitem.h"
#include "player/core/imageplayercontroller.h"
#include "player/core/pdfplayercontroller.h"
#include "player/core/triggerplayercontroller.h"
#include "settings/config.h"
#include "testsupport/testmain.h"

#include <QSignalSpy>

using namespace corefixture;
using ov::psdata::Block;
using ov::psdata::SpotInstance;

namespace {

struct Loaded
{
    Block block;
    SpotInstance spot;
};

// The siid is used both to build the block and to fetch the spot from it, so the two cannot drift
// apart. A spot that was not read ends the whole program with qFatal(), since QVERIFY cannot
// return from a function that has a return value.
Loaded spotOf(const QString &file, int seconds, int type = 1, int siid = 1)
{
    BlockSpec blockDef = simpleBlock(1, {siid});
    blockDef.instances[0].spots[0].file = file;
    blockDef.instances[0].spots[0].duration = seconds;
    blockDef.instances[0].spots[0].type = type;
    Loaded loaded;
    loaded.block = readBlock(blockDef);
    loaded.spot = loaded.block.getBlockInstance(1).getSpotInstance(siid);
    if (loaded.spot.isNull())
        qFatal("spot %s not read", qPrintable(file));
    return loaded;
}

// Callers append a file name directly, so the path has to end in a separator.
QString playlistDir()
{
    return QString::fromStdString(paths::getPlaylistDir());
}

} // namespace

class TestStillControllers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageDuration_data();
    void imageDuration();
    void pdfTimePerPage_data();
    void pdfTimePerPage();
    void pdfPagesFollowThePlaytime();
    void loadFinishedOutsideLoading();
    void triggerPlaylists_data();
    void triggerPlaylists();

private:
    void waitReady(PlayerController &player, const Loaded &loaded);
    // A member, so that it outlives the fake items which the tests create on it as locals.
    QQmlEngine m_engine;
};

void TestStillControllers::initTestCase()
{
    Config::setProgram(QStringLiteral("Player"), QStringLiteral("ovPlayer"));
    // The two defaults differ from each other and from the durations in the data rows, so a result
    // of 7000 or 6000 shows which setting was used. The PDF value also lies above the 5000 ms
    // minimum, which would otherwise hide it.
    Config::instance()->setLocalValue(QStringLiteral("TIMEOUT_IMAGE"), 7);
    Config::instance()->setLocalValue(QStringLiteral("TIMEOUT_PDF"), 6);
    createMedia({QStringLiteral("still.png"), QStringLiteral("doc.pdf")});
}

// A failed check returns from this helper only; the calling test is marked as failed but runs on.
void TestStillControllers::waitReady(PlayerController &player, const Loaded &loaded)
{
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    player.load(loaded.spot, loaded.block);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
}

void TestStillControllers::imageDuration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("duration");

    QTest::newRow("own-duration") << 12 << 12000;
    QTest::newRow("none-takes-the-setting") << 0 << 7000;
}

void TestStillControllers::imageDuration()
{
    QFETCH(int, seconds);
    QFETCH(int, duration);

    ImagePlayerController player(0, 0, 100, 100);
    FakeContentItem item(m_engine, &player);
    const Loaded loaded = spotOf(QStringLiteral("still.png"), seconds);
    QVERIFY(player.acceptsSpot(loaded.spot));
    // Both spots have type 1, so the type alone cannot tell an image from a PDF.
    QVERIFY(!player.acceptsSpot(spotOf(QStringLiteral("doc.pdf"), 1).spot));
    waitReady(player, loaded);
    QCOMPARE(player.getDuration(), duration);
}

void TestStillControllers::pdfTimePerPage_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("timePerPage");

    QTest::newRow("none-takes-the-setting") << 0 << 6000;
    // 3 s is raised to the minimum of 5000 ms, whereas 0 counts as not set and takes the 6 s
    // setting.
    QTest::newRow("below-the-minimum") << 3 << 5000;
    QTest::newRow("own") << 8 << 8000;
}

void TestStillControllers::pdfTimePerPage()
{
    QFETCH(int, seconds);
    QFETCH(int, timePerPage);

    PdfPlayerController player(0, 0, 100, 100);
    FakeContentItem item(m_engine, &player, 10);
    const Loaded loaded = spotOf(QStringLiteral("doc.pdf"), seconds);
    QVERIFY(player.acceptsSpot(loaded.spot));
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    // Loaded by hand instead of through waitReady(), because the next checks must run before the
    // event loop can deliver the item's answer.
    player.load(loaded.spot, loaded.block);
    // Until the page count is known the spot must not end; the placeholder
    // (a year) does not fit the 32-bit getter, which holds at its maximum.
    QVERIFY(player.duration() >= qint64(365) * 24 * 3600 * 1000);
    // A year is 31536000000 ms, while an int ends at 2147483647.
    QCOMPARE(player.getDuration(), std::numeric_limits<int>::max());
    QCOMPARE(player.timePerPage(), timePerPage);
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
    player.play();
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));
    QVERIFY(!player.isSpotOver());
}

void TestStillControllers::pdfPagesFollowThePlaytime()
{
    PdfPlayerController player(0, 0, 100, 100);
    FakeContentItem item(m_engine, &player, 10);
    item.set("pageCount", 4);
    const Loaded loaded = spotOf(QStringLiteral("doc.pdf"), 5);
    waitReady(player, loaded);
    // 4 pages of 5 s each.
    QCOMPARE(player.getDuration(), 20000);
    player.play();
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));

    QSignalSpy pages(&player, &PdfPlayerController::switchToPage);
    player.setPlaytime(4999);
    // Asking for the state is what makes the controller look at the playtime and switch pages, so
    // the result is ignored here. At 4999 ms page 0 still holds, 5000 ms gives page 1, and asking
    // again on the same page must not repeat the signal.
    player.getPlayerState();
    QCOMPARE(pages.count(), 0);
    player.setPlaytime(5000);
    player.getPlayerState();
    QCOMPARE(pages.count(), 1);
    QCOMPARE(pages.at(0).at(0).toInt(), 1);
    player.getPlayerState();
    QCOMPARE(pages.count(), 1);

    // The item reports the last page: one more page time from now.
    player.setPlaytime(16000);
    player.lastPageReached();
    // 16000 plus one page time of 5000; the margin covers time passing between the calls. 19500
    // lies below the accepted range and 21100 above it.
    QVERIFY(qAbs(player.duration() - 21000) < 100);
    player.setPlaytime(19500);
    QVERIFY(!player.isSpotOver());
    player.setPlaytime(21100);
    QVERIFY(player.isSpotOver());
}

void TestStillControllers::loadFinishedOutsideLoading()
{
    ImagePlayerController player(0, 0, 100, 100);
    FakeContentItem item(m_engine, &player);
    waitReady(player, spotOf(QStringLiteral("still.png"), 10));
    // A second answer of the item (it loaded twice) changes nothing.
    player.loadFinished(true);
    player.loadFinished(false);
    QCOMPARE(player.getPlayerState(), int(PlayerController::m_ready));

    // A late success after the split gave up counts as a failure.
    ImagePlayerController late(0, 0, 100, 100);
    FakeContentItem slow(m_engine, &late, 60000);
    QTRY_COMPARE(late.getPlayerState(), int(PlayerController::m_idle));
    const Loaded loaded = spotOf(QStringLiteral("still.png"), 10);
    late.load(loaded.spot, loaded.block);
    // Has to be announced before the call that logs it; the test also fails if the message never
    // comes.
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Error in player #%1: Timeout loading spot").arg(late.getPlayerId())));
    late.loadTimedOut();
    QCOMPARE(late.getPlayerState(), int(PlayerController::m_error));
    QVERIFY(late.isLoadTimedOut());
}

void TestStillControllers::triggerPlaylists_data()
{
    QTest::addColumn<QString>("contentFile");
    QTest::addColumn<QString>("existing"); // a file made below the data root
    QTest::addColumn<QString>("playlist"); // empty: refused as missing

    QTest::newRow("playlist-name") << "next.xml" << "ps/next.xml" << "next.xml";
    // Only the part before the first dot is kept and .xml added: a.b.xml becomes a.xml.
    QTest::newRow("cut-at-first-dot") << "a.b.xml" << "ps/a.xml" << "a.xml";
    QTest::newRow("missing") << "missing.xml" << "" << "";
    QTest::newRow("absolute-path") << "/etc/x" << "" << "";
    // This row and the next two create the file that the name would lead to if its separators were
    // followed, so the refusal cannot be put down to a missing file. With playlists in ps,
    // ../outside leads to outside.xml in the data root.
    QTest::newRow("sub-folder") << "a/b" << "ps/a/b.xml" << "";
    QTest::newRow("back-slash") << "a\\b" << "ps/a/b.xml" << "";
    QTest::newRow("parent-folder") << "../outside" << "outside.xml" << "";
}

void TestStillControllers::triggerPlaylists()
{
    QFETCH(QString, contentFile);
    QFETCH(QString, existing);
    QFETCH(QString, playlist);

    const QString dataRoot = QString::fromStdString(paths::getDataDir());
    if (!existing.isEmpty())
        writeFile(dataRoot + QLatin1Char('/') + existing, QByteArrayLiteral("<Playlist/>"));
    TriggerPlayerController player;
    QCOMPARE(player.rect(), QRect(0, 0, 0, 0));
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
    const Loaded loaded = spotOf(contentFile, 0, ov::psdata::SpotInstance::Trigger);
    QVERIFY(player.acceptsSpot(loaded.spot));
    // Attached before load(), so that a signal sent too early, while loading, would be counted as
    // well.
    QSignalSpy triggered(&player, &PlayerController::triggerPlaylist);
    if (playlist.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable(QStringLiteral("Error in player #%1: Loading trigger-spotInstance failed: %2")
                                            .arg(player.getPlayerId())
                                            .arg(contentFile)));
    player.load(loaded.spot, loaded.block);
    if (playlist.isEmpty()) {
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_error));
        QCOMPARE(triggered.count(), 0);
        return;
    }
    QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
    // The spot has a duration of 0, yet the trigger player reports one second.
    QCOMPARE(player.getDuration(), 1000);
    QCOMPARE(triggered.count(), 0);
    player.play();
    QTRY_COMPARE(triggered.count(), 1);
    // Canonical paths compare equal even if one side goes through a symbolic link. They are empty
    // for a file that does not exist, so these rows need the file made above.
    QCOMPARE(QFileInfo(triggered.at(0).at(0).toString()).canonicalFilePath(),
             QFileInfo(playlistDir() + playlist).canonicalFilePath());
}

OV_TEST_MAIN(TestStillControllers)
#include "tst_stillcontrollers.moc"
