/*
 * Checks how staged playlists (names ending in .tmp) replace live ones, and how playlists of
 * unused screens are parked as .inactive and brought back. The tests work on the real playlist
 * folder, which is emptied before each one: they place fixtures, call PlaylistUtil, and then judge
 * by the folder's listing, by markers inside the files and by the expected log messages. Where a
 * run has to be killed or needs other paths, a helper process does the activation, and the test
 * follows it through the lines it prints.
 */
#include "base/paths.h"
#include "boxfiles.h"
#include "playlist/playlistutil.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QLoggingCategory>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The path ends in a slash: the callers append file names directly, and unusableFolder() cuts that
// one character off.
QString playlistDir() { return QString::fromStdString(paths::getPlaylistDir()); }

QString fixture(const QString &name) { return QStringLiteral(PLAYLIST_B_DATA "/") + name; }

QString minimal() { return fixture(QStringLiteral("files/minimal.xml")); }

// Places a copy of a fixture in the playlist folder under name.
void place(const QString &source, const QString &name)
{
    const QString target = playlistDir() + name;
    // QFile::copy() does not overwrite, so an older file of this name has to go first. If there is
    // none, the failed removal does not matter.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        qFatal("cannot place %s", qPrintable(name));
}

// A marker a live file carries, to tell which copy ended up where.
void placeMarked(const QString &name, const QString &marker)
{
    QFile source(minimal());
    QFile target(playlistDir() + name);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        qFatal("cannot place %s", qPrintable(name));
    // The marker follows the root element as an XML comment, so the file still parses as the same
    // playlist. It must not contain "--", which XML forbids inside comments.
    target.write(source.readAll() + "<!-- " + marker.toUtf8() + " -->\n");
}

// Returns the text of the last comment in the file, so the marker that placeMarked() appended wins
// over a comment of the fixture itself. The two results in brackets tell a file that cannot be
// opened from one without a comment.
QString marker(const QString &name)
{
    QFile file(playlistDir() + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(none)");
    const QByteArray content = file.readAll();
    const int start = content.lastIndexOf("<!-- ");
    // Both the opening "<!-- " and the closing " -->" with its line break are 5 bytes long. From
    // "<!-- new -->" and the line break, mid() leaves "new -->" with the break, and chopped()
    // leaves "new".
    return start < 0 ? QStringLiteral("(unmarked)") : QString::fromUtf8(content.mid(start + 5).chopped(5));
}

// Lists folders as well as files, so a folder in the way of a playlist shows up too. The order is
// by character code, and expected lists must follow it: "default-2.xml" comes before
// "default-20.xml" because the dot sorts before "0", and "default-20.xml" before "default-3.xml".
QStringList entries()
{
    QStringList names = QDir(playlistDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// Qt Test runs initTestCase() once and init() before each test and each data row, so no test sees
// the playlists of another.
class TestPlaylistUtil : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void unusableFolder();
    void liveOnlyChangesNothing();
    void completePlaylistReplacesLive();
    void incompleteStaysStaged();
    void invalidStaysStagedEvenForced();
    void mutualTriggersGoLiveInOneRun_data();
    void mutualTriggersGoLiveInOneRun();
    void ownTriggerKeepsItStaged();
    void blockedLiveNameStopsTheRun();
    void validation();
    void parkingAndRestoring();
    void concurrentActivationsAreSerialised();
    void killedActivationKeepsLivePlaylist();
    void folderNamedLikeStagedFile();
};

void TestPlaylistUtil::initTestCase()
{
    boxfiles::create(boxfiles::path(paths::getMediaBaseDir(), QStringLiteral("logo.png")));
}

// The result of the removal is ignored because mkpath() is what counts: the test needs a folder
// that exists and is empty.
void TestPlaylistUtil::init()
{
    QDir(playlistDir()).removeRecursively();
    QVERIFY(QDir().mkpath(playlistDir()));
}

// Takes the folder through three states: empty, gone, and replaced by a file. Each makes the
// activation return false, and only the level of the message differs. ignoreMessage() is also a
// check: the test fails if a message of that level and text does not arrive.
void TestPlaylistUtil::unusableFolder()
{
    const QByteArray dir = playlistDir().toUtf8();
    // A new box's empty folder is no fault.
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("%1 is empty: no playlist to activate").arg(playlistDir())));
    QVERIFY(!PlaylistUtil::activateTempPlaylists(false));

    QVERIFY(QDir(playlistDir()).removeRecursively());
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("'%1' does not exist, bailing.").arg(playlistDir())));
    QVERIFY(!PlaylistUtil::activateTempPlaylists(true));

    // Without the trailing slash the path can name a plain file.
    QString asFile = playlistDir();
    asFile.chop(1);
    QFile file(asFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("'%1' is not a directory, bailing.").arg(playlistDir())));
    QVERIFY(!PlaylistUtil::activateTempPlaylists(false));
    // A file left here would block mkpath() in the next init().
    QVERIFY(QFile::remove(asFile));
}

void TestPlaylistUtil::liveOnlyChangesNothing()
{
    placeMarked(QStringLiteral("default-1.xml"), QStringLiteral("live"));
    place(minimal(), QStringLiteral("other.xml"));
    // With nothing staged the run still succeeds, unlike in an empty folder. The marker shows that
    // the live file kept its content.
    QVERIFY(PlaylistUtil::activateTempPlaylists(false));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml"), QStringLiteral("other.xml")}));
    QCOMPARE(marker(QStringLiteral("default-1.xml")), QStringLiteral("live"));
}

void TestPlaylistUtil::completePlaylistReplacesLive()
{
    placeMarked(QStringLiteral("default-1.xml"), QStringLiteral("old"));
    placeMarked(QStringLiteral("default-1.xml.tmp"), QStringLiteral("new"));
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("The content for playlist '%1default-1.xml.tmp' is fully "
                                                   "available. Activating playlist.")
                                        .arg(playlistDir())));
    // The listing shows that the staged name is gone, and the marker that the live name now holds
    // the staged content and not the old one.
    QVERIFY(PlaylistUtil::activateTempPlaylists(false));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml")}));
    QCOMPARE(marker(QStringLiteral("default-1.xml")), QStringLiteral("new"));
}

void TestPlaylistUtil::incompleteStaysStaged()
{
    place(fixture(QStringLiteral("files/content-missing.xml")), QStringLiteral("default-2.xml.tmp"));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("The content for playlist '%1default-2.xml.tmp' is not "
                                                              "yet fully available.")
                                                   .arg(playlistDir())));
    QTest::ignoreMessage(QtInfoMsg, "Playlist 'default-2.xml.tmp' has 2 missing files.");
    // The result tells whether the run went through, not whether a playlist went live: it is true
    // here although the file stays staged.
    QVERIFY(PlaylistUtil::activateTempPlaylists(false));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-2.xml.tmp")}));

    QTest::ignoreMessage(QtInfoMsg, "Force-activate playlist file");
    // Forcing passes over the two missing files and activates the playlist all the same.
    QVERIFY(PlaylistUtil::activateTempPlaylists(true));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-2.xml")}));
}

void TestPlaylistUtil::invalidStaysStagedEvenForced()
{
    place(fixture(QStringLiteral("files/root-lower-case.xml")), QStringLiteral("default-1.xml.tmp"));
    place(fixture(QStringLiteral("files/not-xml.xml")), QStringLiteral("default-2.xml.tmp"));
    place(minimal(), QStringLiteral("default-3.xml.tmp"));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Playlist file '%1default-1.xml.tmp' is invalid, "
                                                                 "skipping this file")
                                                      .arg(playlistDir())));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Playlist file '%1default-2.xml.tmp' is invalid, "
                                                                 "skipping this file")
                                                      .arg(playlistDir())));
    // Forcing skips the check for missing content but not the validity check. The two invalid
    // files do not end the run either: the third one still goes live, and the result is true.
    QVERIFY(PlaylistUtil::activateTempPlaylists(true));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml.tmp"), QStringLiteral("default-2.xml.tmp"), QStringLiteral("default-3.xml")}));
}

void TestPlaylistUtil::mutualTriggersGoLiveInOneRun_data()
{
    QTest::addColumn<bool>("xListedFirst");

    // x waits for y and y for x. The folder's own order decides which one
    // is checked first (by name hash on ext4, not by age), so the test picks
    // names until the folder lists the wanted one first.
    QTest::newRow("x-listed-first") << true;
    QTest::newRow("y-listed-first") << false;
}

// Whichever playlist is checked first waits for one that is itself still staged. Both must go live
// in a single run, in either order.
void TestPlaylistUtil::mutualTriggersGoLiveInOneRun()
{
    QFETCH(bool, xListedFirst);

    // Stages name from the fixture that waits for the playlist "from", made
    // to wait for "to" instead.
    const auto stage = [](const QString &name, const QString &from, const QString &to) {
        QFile source(fixture(QStringLiteral("activation/waits-for-%1.xml").arg(from)));
        QFile staged(playlistDir() + name + QStringLiteral(".xml.tmp"));
        if (!source.open(QIODevice::ReadOnly) || !staged.open(QIODevice::WriteOnly))
            qFatal("cannot stage %s", qPrintable(name));
        // Renames the trigger inside the fixture to fit the names of this attempt. In attempt 3,
        // x3 is made from waits-for-y.xml with "y.trigger" turned into "y3.trigger", and y3 the
        // other way round.
        staged.write(source.readAll().replace((from + QStringLiteral(".trigger")).toUtf8(),
                                              (to + QStringLiteral(".trigger")).toUtf8()));
    };
    QString x;
    QString y;
    for (int attempt = 0; attempt < 100 && x.isEmpty(); ++attempt) {
        const QString candidateX = QStringLiteral("x%1").arg(attempt);
        const QString candidateY = QStringLiteral("y%1").arg(attempt);
        stage(candidateX, QStringLiteral("y"), candidateY);   // a spot, and a trigger to y
        stage(candidateY, QStringLiteral("x"), candidateX);   // only a trigger to x
        // The unsorted listing gives the folder's own order, which is the one this test depends
        // on.
        const QStringList listed = QDir(playlistDir()).entryList(QDir::Files, QDir::Unsorted);
        if (listed.first() == (xListedFirst ? candidateX : candidateY) + QStringLiteral(".xml.tmp")) {
            x = candidateX;
            y = candidateY;
        } else {
            // Both files go before the next pair is tried, so that only the chosen pair is in the
            // folder when the activation runs.
            for (const QString &name : listed)
                QFile::remove(playlistDir() + name);
        }
    }
    // Stops here if 100 pairs did not give the wanted order, since the run below would then test
    // the wrong case or nothing.
    QVERIFY2(!x.isEmpty(), "the folder never listed the wanted playlist first");

    QVERIFY(PlaylistUtil::activateTempPlaylists(false));
    QCOMPARE(entries(), QStringList({x + QStringLiteral(".xml"), y + QStringLiteral(".xml")}));
}

// A staged playlist does not count as present for its own trigger, whereas two staged ones that
// wait for each other do go live.
void TestPlaylistUtil::ownTriggerKeepsItStaged()
{
    place(fixture(QStringLiteral("activation/waits-for-itself.xml")), QStringLiteral("itself.xml.tmp"));
    QVERIFY(PlaylistUtil::activateTempPlaylists(false));
    QCOMPARE(entries(), QStringList({QStringLiteral("itself.xml.tmp")}));

    // With a live copy under its final name the trigger is there.
    place(minimal(), QStringLiteral("itself.xml"));
    QVERIFY(PlaylistUtil::activateTempPlaylists(false));
    // The staged copy has taken the place of the live one, so a single file is left.
    QCOMPARE(entries(), QStringList({QStringLiteral("itself.xml")}));
}

void TestPlaylistUtil::blockedLiveNameStopsTheRun()
{
    // A folder in the way of the live name cannot be replaced.
    QVERIFY(QDir().mkpath(playlistDir() + QStringLiteral("default-1.xml/keep")));
    // The folder inside the blocking one keeps it from being empty, so it could not be removed as
    // an empty folder either.
    place(minimal(), QStringLiteral("default-1.xml.tmp"));
    // The single arg() fills in both places, because it replaces every occurrence of the lowest
    // numbered marker.
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Could not remove playlist file while overwriting ('%1default-1.xml.tmp' "
                                                   "to '%1default-1.xml')!")
                                        .arg(playlistDir())));
    // The run is forced, so missing content cannot be the reason for the result. The staged file
    // stays where it is, and a later run can try it again.
    QVERIFY(!PlaylistUtil::activateTempPlaylists(true));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml"), QStringLiteral("default-1.xml.tmp")}));
    // entries() gives names only, so this makes sure that default-1.xml is still the folder and
    // not a file that replaced it.
    QVERIFY(QFileInfo(playlistDir() + QStringLiteral("default-1.xml")).isDir());
}

void TestPlaylistUtil::validation()
{
    place(minimal(), QStringLiteral("good.xml.tmp"));
    place(fixture(QStringLiteral("files/root-lower-case.xml")), QStringLiteral("bad.xml.tmp"));
    QVERIFY(PlaylistUtil::isValidPlaylist(playlistDir() + QStringLiteral("good.xml.tmp")));
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Playlist is invalid: %1bad.xml.tmp").arg(playlistDir())));
    QVERIFY(!PlaylistUtil::isValidPlaylist(playlistDir() + QStringLiteral("bad.xml.tmp")));

    const QString gone = playlistDir() + QStringLiteral("gone.xml.tmp");
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Failed to open tmp playlist file '%1' for XML validation purposes")
                                        .arg(gone)));
    // A file that cannot be opened gives a playlist that is null, not merely one that is invalid.
    const ov::psdata::Playlist missing = PlaylistUtil::validatePlaylistXml(gone);
    QVERIFY(missing.isNull());
    QVERIFY(!missing.isValid());

    // Recursive: a writer that holds the mutex may still validate.
    QMutexLocker lock(&PlaylistUtil::activationMutex());
    // This thread already holds the mutex, so with a plain one a second lock would show as a hang
    // here, not as a failed check.
    QVERIFY(PlaylistUtil::isValidPlaylist(playlistDir() + QStringLiteral("good.xml.tmp")));
}

void TestPlaylistUtil::parkingAndRestoring()
{
    // The names cover the edges: default-abc.xml has no screen number and must never be touched,
    // and default-20.xml shows that the number is read whole and not just by its first digit.
    for (const char *name : {"default-1.xml", "default-2.xml", "default-3.xml", "default-abc.xml", "default-20.xml"})
        placeMarked(QLatin1String(name), QStringLiteral("first"));

    // The argument is the number of screens in use. With 1, the playlists of screens 2, 3 and 20
    // are parked.
    QVERIFY(PlaylistUtil::setActivePlaylistFiles(1));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml"), QStringLiteral("default-2.xml.inactive"), QStringLiteral("default-20.xml.inactive"),
                                     QStringLiteral("default-3.xml.inactive"), QStringLiteral("default-abc.xml")}));

    // Screen 2 has no live playlist: its parked one comes back. Screen 3 has
    // a newer live one: the parked copy goes.
    placeMarked(QStringLiteral("default-3.xml"), QStringLiteral("newer"));
    QVERIFY(PlaylistUtil::setActivePlaylistFiles(3));
    // 20 is above 3, so that playlist stays parked while those of screens 2 and 3 are live.
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml"), QStringLiteral("default-2.xml"), QStringLiteral("default-20.xml.inactive"), QStringLiteral("default-3.xml"),
                                     QStringLiteral("default-abc.xml")}));
    QCOMPARE(marker(QStringLiteral("default-2.xml")), QStringLiteral("first"));
    QCOMPARE(marker(QStringLiteral("default-3.xml")), QStringLiteral("newer"));

    // Parking replaces an older parked copy; screen 1 is never parked.
    placeMarked(QStringLiteral("default-2.xml.inactive"), QStringLiteral("stale"));
    QVERIFY(PlaylistUtil::setActivePlaylistFiles(0));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml"), QStringLiteral("default-2.xml.inactive"), QStringLiteral("default-20.xml.inactive"),
                                     QStringLiteral("default-3.xml.inactive"), QStringLiteral("default-abc.xml")}));
    // The live copy, marked "first", was parked over the one marked "stale".
    QCOMPARE(marker(QStringLiteral("default-2.xml.inactive")), QStringLiteral("first"));

    // A huge count restores everything at once and stays quick.
    QVERIFY(PlaylistUtil::setActivePlaylistFiles(4294967295u));
    QCOMPARE(entries(), QStringList({QStringLiteral("default-1.xml"), QStringLiteral("default-2.xml"), QStringLiteral("default-20.xml"), QStringLiteral("default-3.xml"),
                                     QStringLiteral("default-abc.xml")}));
}

void TestPlaylistUtil::concurrentActivationsAreSerialised()
{
    // Without the shared mutex two runs would find the same staged file and
    // the second rename would fail.
    QStringList live;
    for (int i = 0; i < 40; ++i) {
        place(minimal(), QStringLiteral("s%1.xml.tmp").arg(i));
        live << QStringLiteral("s%1.xml").arg(i);
    }
    // The names were added in numeric order, but entries() sorts by character, which puts s10.xml
    // before s2.xml.
    live.sort();

    QLoggingCategory::setFilterRules(QStringLiteral("net.playlistutil=false\nplayback.*=false"));
    // A failing QCOMPARE only leaves the function it stands in, so the threads just count their
    // failures and the test checks the sum after they have joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            if (!PlaylistUtil::activateTempPlaylists(false))
                ++failures;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QLoggingCategory::setFilterRules(QString());

    // A thread that comes late finds only live files and must still report success, as in
    // liveOnlyChangesNothing().
    QCOMPARE(failures.load(), 0);
    QCOMPARE(entries(), live);
}

void TestPlaylistUtil::killedActivationKeepsLivePlaylist()
{
    placeMarked(QStringLiteral("default-1.xml"), QStringLiteral("live"));
    const QString live = playlistDir() + QStringLiteral("default-1.xml");

    // The kill hits a different point of the replacement each time, so the test repeats it to
    // catch more of them.
    for (int run = 0; run < 20; ++run) {
        QProcess child;
        // Only the child's error output is passed on. Its standard output stays readable here, as
        // the count of finished rounds depends on it.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(ov::test::helperPath(QStringLiteral("activation_child")), {minimal()});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

        // While the child replaces the live playlist round after round, a
        // reader must find it every time it looks; then the child is killed
        // somewhere in its next round.
        const int rounds = QRandomGenerator::global()->bounded(5, 40);
        int seen = 0;
        while (seen < rounds) {
            // The check runs on each pass, also while no new line has come, so the live name is
            // looked up many times within one round.
            QVERIFY2(QFile::exists(live), qPrintable(QStringLiteral("live playlist missing in run %1").arg(run)));
            // A timeout of 0 does not block. No new output is fine as long as the child is still
            // running.
            if (!child.waitForReadyRead(0)) {
                QVERIFY2(child.state() == QProcess::Running, "the child stopped");
                continue;
            }
            // Several rounds may arrive in one go, and each line counts as one.
            while (child.canReadLine()) {
                child.readLine();
                ++seen;
            }
        }
        child.kill();
        QVERIFY(child.waitForFinished(20000));
        // Confirms that the kill ended the child and that it had not finished by itself before.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QVERIFY2(QFile::exists(live), qPrintable(QStringLiteral("no live playlist after run %1").arg(run)));
        // The name being there is not enough: the file must also be a whole, valid playlist after
        // the kill.
        QVERIFY(PlaylistUtil::validatePlaylistXml(live).isValid());
    }
}

void TestPlaylistUtil::folderNamedLikeStagedFile()
{
    // Only the staged file's own name loses its ".tmp": a box whose folders
    // carry one (a prefix such as /srv/box.tmp) activates in its own folder.
    // Paths are fixed per process, so a child runs in that box.
    const QString prefix = ov::test::boxRoot().prefix();
    const QString box = prefix + QStringLiteral("/box.tmp");
    // Moves the folder into the other box by swapping the prefix: with the prefix /p, the folder
    // /p/lists/ becomes /p/box.tmp/lists/.
    const QString folder = box + playlistDir().mid(prefix.size());
    QVERIFY(QDir().mkpath(folder));
    // The file made in initTestCase() lies in the test's own box, so the child's box needs its own
    // copy for the playlist to count as complete.
    boxfiles::create(box + boxfiles::path(paths::getMediaBaseDir(), QStringLiteral("logo.png")).mid(prefix.size()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child gets its environment when it starts, so the prefix has to be set before that.
    environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(ov::test::helperPath(QStringLiteral("activation_child")), {minimal()});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));

    // A round printed is an activation that succeeded; a failed one ends the
    // child with code 4.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 20000);
    // Noted before the child is stopped, so the result rests on what it printed while it was left
    // to run.
    const bool activated = child.canReadLine();
    // After a success the child goes on with further rounds and has to be killed. After a failure
    // it has already ended by itself.
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        QVERIFY(child.waitForFinished(20000));
    }
    QVERIFY2(activated, qPrintable(QStringLiteral("the child ended with code %1").arg(child.exitCode())));
    // If each ".tmp" in the path were dropped, the playlist would have gone to a folder under /box
    // and not to this one.
    QVERIFY(QFile::exists(folder + QStringLiteral("default-1.xml")));
}

OV_TEST_MAIN(TestPlaylistUtil)
#include "tst_playlistutil.moc"
