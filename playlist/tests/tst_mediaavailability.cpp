/*
 * Counts the files a spot needs but cannot find, and checks the messages written on the way.
 * initTestCase() fills the media, zip and playlist folders once; readSpot() then builds a spot
 * from XML, whose type, param and content decide what is looked for. checkMediaAvailability()
 * returns the count and isMediaAvailable() a quick yes or no, while checkComposerSpotContent() and
 * checkAscSpotContent() are also called directly with broken files. Warnings for unimplemented
 * types depend on state shared between spots, which startMediaCheckLoad() resets.
 */
#include "base/paths.h"
#include "boxfiles.h"
#include "messagelog.h"
#include "playlist/mediaavailabilitycheck.h"
#include "playlist/spotinstance.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

using ov::psdata::SpotInstance;

namespace {

using boxfiles::path;

// A spot instance as the playlist writes it, with the fields the check reads.
SpotInstance readSpot(int type, const QString &param, const QString &content, const QString &name = QStringLiteral("S"))
{
    // The spot goes through fromXml(), so each value is passed as text, as in a playlist. Type,
    // param, name and content vary; the rest is fixed, so the spots built here share spotID 7 and
    // spotInstanceID 70.
    QDomDocument document;
    QDomElement si = document.createElement(QStringLiteral("SI"));
    const QList<QPair<QString, QString>> attributes = {
        {QStringLiteral("spotID"), QStringLiteral("7")},
        {QStringLiteral("spotInstanceID"), QStringLiteral("70")},
        {QStringLiteral("validWeekdays"), QStringLiteral("255")},
        {QStringLiteral("validFromTime"), QStringLiteral("00:00")},
        {QStringLiteral("validToTime"), QStringLiteral("23:59")},
        {QStringLiteral("validLoops"), QStringLiteral("63")},
        {QStringLiteral("sequenceNo"), QStringLiteral("1")},
        {QStringLiteral("param"), param},
        {QStringLiteral("duration"), QStringLiteral("10")},
        {QStringLiteral("typNr"), QString::number(type)},
        {QStringLiteral("mute"), QStringLiteral("0")},
        {QStringLiteral("spotName"), name},
        {QStringLiteral("data1"), QString()},
        {QStringLiteral("spotTypeData1"), QString()},
        {QStringLiteral("isPreloadable"), QStringLiteral("0")},
    };
    for (const auto &attribute : attributes)
        si.setAttribute(attribute.first, attribute.second);
    si.appendChild(document.createTextNode(content));
    document.appendChild(si);
    const SpotInstance spot = SpotInstance::fromXml(si, 1, 2, 3);
    // An unreadable spot would make the counts meaningless, so the run is aborted here instead of
    // failing later in a puzzling place.
    if (!spot.isValid())
        qFatal("test spot does not read");
    return spot;
}

} // namespace

class TestMediaAvailability : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countPerSpotType_data();
    void countPerSpotType();
    void quickCheckReadsNoContent();
    void contentFileMessages();
    void composerFileStopsAtError();
    void controlFileFailures_data();
    void controlFileFailures();
    void unimplementedTypeWarnsOncePerLoad();
};

void TestMediaAvailability::initTestCase()
{
    const QString fixtures = QStringLiteral(PLAYLIST_B_DATA "/media");
    const QString mediaBase = path(paths::getMediaBaseDir());
    QDir().mkpath(mediaBase);
    const QStringList names = QDir(fixtures).entryList(QDir::Files);
    // An empty or misplaced fixture folder would let the loop pass without copying anything.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QVERIFY(QFile::copy(fixtures + QLatin1Char('/') + name, mediaBase + name));

    boxfiles::create(mediaBase + QStringLiteral("logo.png"));
    boxfiles::create(mediaBase + QStringLiteral("zipspot"));
    boxfiles::create(path(paths::getMediaDir(), QStringLiteral("present.jpg")));
    boxfiles::create(path(paths::getMediaDir(), QStringLiteral("spaced.jpg")));
    boxfiles::create(path(paths::getZipMediaDir(), QStringLiteral("fontA/style.css")));
    boxfiles::create(path(paths::getZipMediaDir(), QStringLiteral("asc1/index.html")));
    boxfiles::create(path(paths::getZipSpotsDir(), QStringLiteral("zipspot/index.html")));
    // Serves two purposes: the trigger row finds it for Abc.TRIGGER, and the '../ps/Abc.xml' rows
    // need a file that exists but lies outside the media folder.
    boxfiles::create(path(paths::getPlaylistDir(), QStringLiteral("Abc.xml")));
}

void TestMediaAvailability::countPerSpotType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("checkContent");
    // The expected return value. Files not found add to it, and so do required parameters that are
    // absent.
    QTest::addColumn<int>("missing");
    // Critical messages that each call writes, whatever the verbose flag.
    QTest::addColumn<QStringList>("criticals");

    const QString wizard = QStringLiteral("spotDataPath=");
    const QString mediaBase = path(paths::getMediaBaseDir());
    const QStringList none;
    const QString noEntry = QStringLiteral("MISSING: Spot 'S': %1 entry");

    QTest::newRow("default-present") << int(SpotInstance::Default) << "" << "logo.png" << true << 0 << none;
    QTest::newRow("default-missing") << int(SpotInstance::Default) << "" << "gone.png" << true << 1 << none;
    // ../ps/Abc.xml exists, but outside the media folder.
    QTest::newRow("default-outside-media") << int(SpotInstance::Default) << "" << "../ps/Abc.xml" << true << 1
                                           << none;
    QTest::newRow("audio-missing") << int(SpotInstance::Audio) << "" << "gone.mp3" << true << 1 << none;
    QTest::newRow("qml-present") << int(SpotInstance::QML) << "" << "logo.png" << true << 0 << none;
    // logo.png is there, so the 1 stands for the absent sourcefile parameter.
    QTest::newRow("composer-without-parameters") << int(SpotInstance::Composer) << "" << "logo.png" << true << 1
                                                 << QStringList{noEntry.arg(QStringLiteral("sourcefile"))};
    // composer.xml names a missing file and one that climbs out of the media folder.
    QTest::newRow("composer-content") << int(SpotInstance::Composer) << "sourcefile=composer.xml" << "logo.png"
                                      << true << 2 << none;
    // With checkContent off, the two missing files named in composer.xml are not counted. The
    // value of sourcefile ends at the '&'.
    QTest::newRow("composer-file-only") << int(SpotInstance::Composer) << "sourcefile=composer.xml&x=1"
                                        << "logo.png" << false << 0 << none;
    // composer.xml exists at this path, but an absolute name is refused. The count is 1 and not 2,
    // since the contents of a refused file are not read.
    QTest::newRow("composer-file-absolute") << int(SpotInstance::Composer)
                                            << QStringLiteral("sourcefile=") + mediaBase + QStringLiteral("composer.xml")
                                            << "logo.png" << true << 1 << none;
    // Matched against Abc.xml in the playlist folder, so the extension is exchanged and its upper
    // case does not matter.
    QTest::newRow("trigger-present") << int(SpotInstance::Trigger) << "" << "Abc.TRIGGER" << true << 0 << none;
    QTest::newRow("trigger-missing") << int(SpotInstance::Trigger) << "" << "other.trigger" << true << 1 << none;
    QTest::newRow("zip-both-missing") << int(SpotInstance::Zip) << "" << "z1" << true << 2 << none;
    QTest::newRow("zip-present") << int(SpotInstance::Zip) << "" << "zipspot" << true << 0 << none;
    QTest::newRow("html-composer-without-parameters")
        << int(SpotInstance::HtmlComposerSpot) << "" << "logo.png" << true << 2
        << QStringList{noEntry.arg(QStringLiteral("site")), noEntry.arg(QStringLiteral("spotDataPath"))};
    // Content file, site and spotDataPath are all missing, which makes 3; the row above has its
    // content file and stops at 2.
    QTest::newRow("html-composer-nothing-there") << int(SpotInstance::HtmlComposerSpot) << "" << "gone" << true << 3
                                                 << QStringList{noEntry.arg(QStringLiteral("site")), noEntry.arg(QStringLiteral("spotDataPath"))};
    QTest::newRow("html-composer-complete")
        << int(SpotInstance::HtmlComposerSpot) << "site=logo.png&spotDataPath=control-complete.json" << "logo.png"
        << true << 0 << none;
    QTest::newRow("wizard-two-media-missing") << int(SpotInstance::WizardSpot)
                                              << wizard + QStringLiteral("control-two-media-missing.json") << QStringLiteral("logo.png") << true << 2
                                              << none;
    // Same control file as above, yet 0: it exists, and with checkContent off the media it names
    // are not looked up.
    QTest::newRow("wizard-two-media-missing-unchecked")
        << int(SpotInstance::WizardSpot) << wizard + QStringLiteral("control-two-media-missing.json") << QStringLiteral("logo.png") << false << 0
        << none;
    QTest::newRow("wizard-numeric-main-media")
        << int(SpotInstance::WizardSpot) << wizard + QStringLiteral("control-numeric-main-media.json") << QStringLiteral("logo.png") << true << 1
        << QStringList{QStringLiteral("Spot 'S': Main media of json file '%1control-numeric-main-media.json' does "
                                      "not contain a valid 'FileName' string.")
                           .arg(mediaBase)};
    // The control file itself is required even with checkContent off, hence 1.
    QTest::newRow("wizard-control-missing") << int(SpotInstance::WizardSpot) << wizard + QStringLiteral("gone.json") << QStringLiteral("logo.png")
                                            << false << 1 << none;
    // Nothing called 'gone' exists, but for these types the content is not a file to look for.
    QTest::newRow("url-needs-nothing") << int(SpotInstance::Url) << "" << "gone" << true << 0 << none;
    QTest::newRow("stream-needs-nothing") << int(SpotInstance::Stream) << "" << "gone" << true << 0 << none;
    QTest::newRow("hub-plugin-needs-nothing") << int(SpotInstance::HubPlugin) << "" << "gone" << true << 0 << none;
}

void TestMediaAvailability::countPerSpotType()
{
    QFETCH(int, type);
    QFETCH(QString, param);
    QFETCH(QString, content);
    QFETCH(bool, checkContent);
    QFETCH(int, missing);
    QFETCH(QStringList, criticals);

    const SpotInstance spot = readSpot(type, param, content);
    for (const bool verbose : {false, true}) {
        // Each ignoreMessage() call covers one message and fails the test if it does not come, so
        // the expectations are set again for both passes.
        for (const QString &message : criticals)
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
        // Verbose changes the messages, never the count.
        QCOMPARE(spot.checkMediaAvailability(verbose, checkContent), missing);
    }
}

void TestMediaAvailability::quickCheckReadsNoContent()
{
    const SpotInstance composer = readSpot(SpotInstance::Composer, QStringLiteral("sourcefile=composer.xml"),
                                           QStringLiteral("logo.png"));
    // The full check counts 2 missing files for this same spot. The quick one does not look inside
    // composer.xml, so it says yes.
    QVERIFY(composer.isMediaAvailable());
    QVERIFY(!composer.isContentFileMissing(false));

    QVERIFY(!readSpot(SpotInstance::Default, QString(), QStringLiteral("gone.png")).isMediaAvailable());
    // Types without a content file never miss one.
    QVERIFY(!readSpot(SpotInstance::Trigger, QString(), QStringLiteral("gone.trigger")).isContentFileMissing(true));
}

void TestMediaAvailability::contentFileMessages()
{
    const SpotInstance spot = readSpot(SpotInstance::Default, QString(), QStringLiteral("gone.png"), QStringLiteral("Logo"));
    // With verbose on, an info line names each missing file and another gives the total.
    QTest::ignoreMessage(QtInfoMsg, "MISSING: Spot 'Logo': Content file 'gone.png'");
    QTest::ignoreMessage(QtInfoMsg, "1 file(s) for spot Logo are missing");
    QCOMPARE(spot.checkMediaAvailability(true, true), 1);

    const SpotInstance zip = readSpot(SpotInstance::Zip, QString(), QStringLiteral("z1"), QStringLiteral("Z"));
    QTest::ignoreMessage(QtInfoMsg, "MISSING: Spot 'Z': Content file 'z1'");
    QTest::ignoreMessage(QtInfoMsg, "MISSING: Spot 'Z': index file 'z1/index.html'");
    QTest::ignoreMessage(QtInfoMsg, "2 file(s) for spot Z are missing");
    // checkContent is off, but the index file still counts: it belongs to the spot itself and is
    // not named inside another file.
    QCOMPARE(zip.checkMediaAvailability(true, false), 2);
}

void TestMediaAvailability::composerFileStopsAtError()
{
    // The file ends inside a start tag: what was counted before stays counted.
    QTest::ignoreMessage(QtInfoMsg, "MISSING: Spot 'C': Composer spot content file 'missing.mp4'");
    // Only the start of the message is fixed, as the rest describes the read error. The error adds
    // nothing to the count: the 1 below is missing.mp4.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Spot 'C': Error reading file: ")));
    QCOMPARE(ov::psdata::checkComposerSpotContent(QStringLiteral("C"), QStringLiteral("composer-truncated.xml"), false),
             1);

    const QString missingFile = path(paths::getMediaBaseDir(), QStringLiteral("gone.xml"));
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Spot 'C': File '%1' cannot be opened.").arg(missingFile)));
    // A file that cannot be opened counts as 1 itself. The name goes in relative to the media
    // folder, while the message quotes the full path.
    QCOMPARE(ov::psdata::checkComposerSpotContent(QStringLiteral("C"), QStringLiteral("gone.xml"), false), 1);
}

void TestMediaAvailability::controlFileFailures_data()
{
    QTest::addColumn<QString>("file");
    // %1 is replaced by the control file's full path in the test, because the messages quote that
    // and not the bare name.
    QTest::addColumn<QString>("message");

    QTest::newRow("not-json") << "control-not-json.json" << "Spot 'A': File '%1' is not a valid json file.";
    QTest::newRow("no-content-object") << "control-no-content.json"
                                       << "Spot 'A': Json file '%1' does not contain a valid 'Content' object.";
    // The lists name two missing files, but the bad main media ends the check.
    QTest::newRow("numeric-main-media")
        << "control-numeric-main-media.json"
        << "Spot 'A': Main media of json file '%1' does not contain a valid 'FileName' string.";
    // The file exists, so this message shows that the name was refused before any parsing; once
    // opened, an XML file would be reported as not valid json.
    QTest::newRow("outside-media") << "../ps/Abc.xml" << "Spot 'A': File '%1' cannot be opened.";
}

void TestMediaAvailability::controlFileFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, message);

    const QString fullPath = path(paths::getMediaBaseDir(), file);
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message.arg(fullPath)));
    // Whatever goes wrong, the unusable control file counts once.
    QCOMPARE(ov::psdata::checkAscSpotContent(QStringLiteral("A"), file, true), 1);
}

void TestMediaAvailability::unimplementedTypeWarnsOncePerLoad()
{
    const SpotInstance ticker = readSpot(SpotInstance::Ticker, QString(), QStringLiteral("t"), QStringLiteral("Tick"));
    const SpotInstance unnamed = readSpot(23, QString(), QStringLiteral("t"), QStringLiteral("Other"));
    const QString tickerWarning = QStringLiteral("Data-available-check not implemented for spot Tick");
    const QString otherWarning = QStringLiteral("Data-available-check not implemented for spot Other");
    MessageLog log;

    ov::psdata::startMediaCheckLoad();
    // The ticker spot is asked 100 times and the other one 50 times, yet each may warn once. Both
    // carry the same IDs, so what has been warned about cannot be remembered by ID alone.
    for (int i = 0; i < 50; ++i) {
        // An unimplemented type reports nothing missing, so the spot passes as available.
        QCOMPARE(ticker.checkMediaAvailability(false, false), 0);
        QVERIFY(ticker.isMediaAvailable());
        QCOMPARE(unnamed.checkMediaAvailability(true, true), 0);
    }
    QCOMPARE(log.count(QtWarningMsg, tickerWarning), 1);
    QCOMPARE(log.count(QtWarningMsg, otherWarning), 1);

    // A new load forgets the earlier warnings. The log was not cleared, so the repeated one brings
    // its count to 2.
    ov::psdata::startMediaCheckLoad();
    QCOMPARE(ticker.checkMediaAvailability(false, false), 0);
    QCOMPARE(log.count(QtWarningMsg, tickerWarning), 2);
}

OV_TEST_MAIN(TestMediaAvailability)
#include "tst_mediaavailability.moc"
