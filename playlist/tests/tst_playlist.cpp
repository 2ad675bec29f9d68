#include "base/paths.h"
#include "boxfiles.h"
#include "messagelog.h"
#include "playlist/playlist.h"
#include "playlist/playlistdocument.h"
#include "spotdescription.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

#include <malloc.h>


using ov::psdata::Playlist;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(PLAYLIST_B_DATA "/files/") + name;
}

// Writes text into the data folder under name; its path, empty on failure.
QString writePlaylist(const QString &name, const QByteArray &text)
{
    const QString path = QString::fromStdString(paths::getDataDir()) + QLatin1Char('/') + name;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size() ? path : QString();
}

} // namespace

class TestPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void minimalPlaylist();
    void versionInDaylightSavingGap();
    void flagsAndMessages_data();
    void flagsAndMessages();
    void unreadableFiles_data();
    void unreadableFiles();
    void laterSchemaReplacesEarlier();
    void blocksByPriority();
    void availabilityOfSpots();
    void spotsReadOnTheirOwn_data();
    void spotsReadOnTheirOwn();
    void refusedSpotReportsOnlyTheError_data();
    void refusedSpotReportsOnlyTheError();
    void textsOfASpotHoldOnlyThemselves();
    void spotWithManyAttributes();
    void readIsBoundedByTheFile_data();
    void readIsBoundedByTheFile();
};

void TestPlaylist::initTestCase()
{
    boxfiles::create(boxfiles::path(paths::getMediaBaseDir(), QStringLiteral("logo.png")));
}

void TestPlaylist::minimalPlaylist()
{
    const Playlist playlist = Playlist::fromFile(fixture(QStringLiteral("minimal.xml")));
    QVERIFY(playlist.isNotNull());
    QVERIFY(playlist.isValid());
    QCOMPARE(playlist.screenGroupID(), 0);
    QCOMPARE(playlist.screenGroupName(), QStringLiteral("Lobby"));
    QCOMPARE(playlist.version(), QDateTime(QDate(2014, 11, 25), QTime(11, 11, 11)));
    QCOMPARE(playlist.screenDefinition().splitRects().size(), 1);

    const ov::psdata::ProgramSchema schema = playlist.getProgramSchema(0);
    QVERIFY(schema.isValid());
    QCOMPARE(schema.name(), QStringLiteral("Main"));
    QCOMPARE(schema.numberofpriorities(), 1);
    QCOMPARE(schema.getBlocks().size(), 1);
    QCOMPARE(schema.getBlocks().first().programSchemaId(), 0);
    QVERIFY(playlist.getProgramSchema(1).isNull());
    QVERIFY(playlist.checkSpotAvailability());
}

void TestPlaylist::versionInDaylightSavingGap()
{
    // 02:30 does not exist on that night in Vienna: the version moves to the
    // end of the gap instead of being taken for a text of the wrong format.
    QFile file(fixture(QStringLiteral("minimal.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(file.readAll().replace("25.11.2014 11:11:11", "31.03.2024 02:30:00")));

    MessageLog log;
    const Playlist playlist = Playlist::fromXml(document.documentElement());
    QVERIFY(playlist.isValid());
    QCOMPARE(playlist.version(), QDateTime(QDate(2024, 3, 31), QTime(3, 0)));
    QCOMPARE(log.count(QStringLiteral("Playlist: Unexpected format for version attribute")), 0);
}

void TestPlaylist::flagsAndMessages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");

    QTest::newRow("root-lower-case") << "root-lower-case.xml" << true << false << int(QtCriticalMsg)
                                     << "Unexpected name of root node - should be 'Playlist'";
    QTest::newRow("split-refers-to-missing-schema")
        << "split-refers-to-missing-schema.xml" << false << false << int(QtCriticalMsg)
        << "Playlist: SplitScreen refers to not existing programschema";
    QTest::newRow("hidden-split-refers-to-missing-schema")
        << "hidden-split-missing-schema.xml" << false << false << int(QtCriticalMsg)
        << "Playlist: SplitScreen refers to not existing programschema";
    QTest::newRow("split-without-schema-is-not-checked") << "split-without-schema.xml" << false << true
                                                         << int(QtWarningMsg) << "SplitScreen: Missing value for psID";
    QTest::newRow("two-screen-definitions") << "two-screen-definitions.xml" << false << false << int(QtCriticalMsg)
                                            << "Playlist: Unexpected amount of ScreenDefinition entries";
    QTest::newRow("version-year-first") << "version-year-first.xml" << false << true << int(QtWarningMsg)
                                        << "Playlist: Unexpected format for version attribute";
    QTest::newRow("no-group-name") << "no-group-name.xml" << false << false << int(QtCriticalMsg)
                                   << "Playlist: Missing attribute: screenGroupName";
    QTest::newRow("no-program-schemas")
        << "no-program-schemas.xml" << false << true << int(QtWarningMsg)
        << "Playlist: Missing PS elements. Player won't be able to play any content.";
    QTest::newRow("invalid-block-drops-schema") << "invalid-block.xml" << false << false << int(QtCriticalMsg)
                                                << "SpotInstance: Empty content file name";
    QTest::newRow("cyclic-splits") << "cyclic-splits.xml" << false << false << int(QtCriticalMsg)
                                   << "ScreenDefinition: SplitScreen 0 is its own descendant";
}

void TestPlaylist::flagsAndMessages()
{
    QFETCH(QString, file);
    QFETCH(bool, isNull);
    QFETCH(bool, valid);
    QFETCH(int, type);
    QFETCH(QString, message);

    QTest::ignoreMessage(QtMsgType(type), qPrintable(message));
    // Playlists that read nothing have no spot with its data either.
    if (isNull || file == QLatin1String("invalid-block.xml") || file == QLatin1String("no-program-schemas.xml"))
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Playlist file '%1' has no spot whose data is present.")
                                            .arg(fixture(file))));
    const Playlist playlist = Playlist::fromFile(fixture(file));
    QCOMPARE(playlist.isNull(), isNull);
    QCOMPARE(playlist.isValid(), valid);
}

void TestPlaylist::unreadableFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");   // a pattern

    QTest::newRow("missing") << fixture(QStringLiteral("gone.xml"))
                             << QRegularExpression::escape(
                                    QStringLiteral("Playlist file '%1' does not exist.").arg(fixture(QStringLiteral("gone.xml"))));
    QTest::newRow("not-xml") << fixture(QStringLiteral("not-xml.xml"))
                             << QStringLiteral("Error in playlist file: .* '%1' \\(1:\\d+\\)")
                                    .arg(QRegularExpression::escape(fixture(QStringLiteral("not-xml.xml"))));

    // Refused unread (a sparse file: nothing is written). One byte less is
    // read and then found to be no XML.
    for (const qint64 size : {PlaylistDocument::kMaxFileSize + 1, PlaylistDocument::kMaxFileSize}) {
        const QString path = QString::fromStdString(paths::getDataDir()) + QStringLiteral("/big-%1.xml").arg(size);
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate) && big.resize(size));
        const QString reason = size > PlaylistDocument::kMaxFileSize
                ? QStringLiteral("the file has %1 bytes, more than the %2 a playlist may have")
                          .arg(size)
                          .arg(PlaylistDocument::kMaxFileSize)
                : QStringLiteral(".*");
        const QString position = size > PlaylistDocument::kMaxFileSize ? QStringLiteral("0:0") : QStringLiteral("1:\\d+");
        QTest::newRow(size > PlaylistDocument::kMaxFileSize ? "over-size-limit" : "at-size-limit")
                << path
                << QStringLiteral("Error in playlist file: %1 '%2' \\(%3\\)")
                           .arg(reason, QRegularExpression::escape(path), position);
    }
}

void TestPlaylist::unreadableFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, message);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QLatin1Char('^') + message + QLatin1Char('$')));
    const Playlist playlist = Playlist::fromFile(file);
    QVERIFY(playlist.isNull());
    QVERIFY(!playlist.isValid());
}

void TestPlaylist::laterSchemaReplacesEarlier()
{
    const Playlist playlist = Playlist::fromFile(fixture(QStringLiteral("same-schema-twice.xml")));
    QVERIFY(playlist.isValid());
    QCOMPARE(playlist.programSchemas().size(), 1);
    QCOMPARE(playlist.getProgramSchema(0).name(), QStringLiteral("Second"));
}

void TestPlaylist::blocksByPriority()
{
    const Playlist playlist = Playlist::fromFile(fixture(QStringLiteral("equal-priorities.xml")));
    QVERIFY(playlist.isValid());
    const ov::psdata::ProgramSchema schema = playlist.getProgramSchema(0);

    QStringList inOrder;
    for (const ov::psdata::Block &block : schema.getBlocks())
        inOrder << block.name();
    QCOMPARE(inOrder, QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));

    QStringList ofFive;
    const QList<ov::psdata::Block> five = schema.blocksByPriority().values(5);
    for (const ov::psdata::Block &block : five)
        ofFive << block.name();
    QCOMPARE(ofFive, QStringList({QStringLiteral("B"), QStringLiteral("A")}));

    // D carries B's number and so replaces it there.
    QCOMPARE(schema.getBlock(2).name(), QStringLiteral("D"));
    QCOMPARE(schema.getBlock(1).name(), QStringLiteral("A"));
    QVERIFY(schema.getBlock(99).isNull());
    QCOMPARE(schema.getHighestPriority(), 7);
}

void TestPlaylist::availabilityOfSpots()
{
    const QString missing = fixture(QStringLiteral("content-missing.xml"));
    QTest::ignoreMessage(QtInfoMsg, "MISSING: Spot 'spot1': Content file 'gone-1.png'");
    QTest::ignoreMessage(QtInfoMsg, "MISSING: Spot 'spot2': Content file 'gone-2.png'");
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Playlist file '%1' has no spot whose data is present.").arg(missing)));
    const Playlist playlist = Playlist::fromFile(missing);
    // Returned as read; the caller decides.
    QVERIFY(playlist.isValid());
    QVERIFY(!playlist.checkSpotAvailability());

    // One complete spot is enough, and every missing one is still listed.
    QTest::ignoreMessage(QtInfoMsg, "MISSING: Spot 'spot1': Content file 'gone-1.png'");
    QVERIFY(Playlist::fromFile(fixture(QStringLiteral("one-spot-complete.xml"))).checkSpotAvailability());
}

// A playlist file is read with its spots parsed one at a time: the model is
// the one the whole document gives, also for spots that stay in the document
// (one holding an element a reader above it looks for) and for texts that
// are parsed whole (another encoding).
void TestPlaylist::spotsReadOnTheirOwn_data()
{
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<QByteArray>("spots");
    QTest::addColumn<bool>("valid");

    const QByteArray tagged =
        "<SI spotID=\"2\" spotInstanceID=\"2\" validFromDate=\"01.01.2021\" validFromDateTime=\"10:00\" "
        "validToDate=\"\" validToDateTime=\"\" validWeekdays=\"255\" validFromTime=\"08:00\" validToTime=\"23:59\" "
        "validLoops=\"63\" sequenceNo=\"2\" param=\"sourcefile=c.xml&amp;x=1\" duration=\"300\" typNr=\"1\" "
        "mute=\"0\" spotName=\"Caf&#233; &lt;2&gt;\" data1=\"displayname=Lobby\" spotTypeData1=\"\" "
        "isPreloadable=\"0\"><![CDATA[logo.png]]><!-- a note --><LiveTags><LiveTag key=\"k\" "
        "playsIfNoTagIsSet=\"1\"><v>a</v></LiveTag></LiveTags>\r\n<SyncTags><SyncTag key=\"s\"><v>1</v></SyncTag>"
        "</SyncTags><SpotTags><SpotTag key=\"t\"><v>x</v></SpotTag></SpotTags></SI>";
    const QByteArray plain = "<SI spotID=\"3\" spotInstanceID=\"3\" validFromDate=\"\" validFromDateTime=\"\" "
                             "validToDate=\"\" validToDateTime=\"\" validWeekdays=\"255\" validFromTime=\"00:00\" "
                             "validToTime=\"23:59\" validLoops=\"63\" sequenceNo=\"3\" param=\"\" duration=\"10\" "
                             "typNr=\"1\" mute=\"0\" spotName=\"plain\" data1=\"\" spotTypeData1=\"\" "
                             "isPreloadable=\"0\">logo.png</SI>";
    // The plain spot as instance id, with from replaced by to.
    const auto variant = [&plain](int id, const QByteArray &from, const QByteArray &to) {
        QByteArray spot = plain;
        return spot.replace("spotInstanceID=\"3\"", "spotInstanceID=\"" + QByteArray::number(id) + '"')
            .replace(from, to);
    };
    const QByteArray kept = variant(4, "</SI>", "<Parameter/></SI>");

    // Plain spots, read without a parser, in every form of attribute and
    // text they come in, and next to forms that go to a parser after all
    // (a value in UTF-8, a repeated attribute, text of white space alone, what
    // only the document's parser reads).
    QByteArray quoted = plain;
    quoted.replace("spotInstanceID=\"3\"", "spotInstanceID = '5'\n\t")
        .replace("param=\"\"", "param=\"a=1&amp;b=&lt;2&gt;&quot;&apos;\"")
        .replace("spotName=\"plain\"", "spotName='Say \"Hi\" &amp; Go'")
        .replace("data1=\"\"", "data1=\"X > Y\"")
        .replace("validFromDate=\"\"", "validFromDate=\"01.02.2021\"")
        .replace(">logo.png</SI>", "> logo\t5.png\n</SI\n>");
    const QByteArray empty = variant(6, ">logo.png</SI>", "/>");
    const QByteArray bare = variant(7, ">logo.png</SI>", "></SI>");
    const QByteArray blank = variant(8, ">logo.png</SI>", "> \n </SI>");
    const QByteArray utf8 = variant(9, "spotName=\"plain\"", "spotName=\"Caf\xc3\xa9\"");
    const QByteArray repeated = variant(10, "data1=\"\"", "data1=\"a\" data1=\"b\"");
    // Attributes in another order than the readers ask for them in.
    QByteArray reordered = variant(12, "<SI spotID=\"3\" ", "<SI isPreloadable=\"0\" spotName=\"reordered\" ");
    reordered.replace(" spotName=\"plain\"", "").replace(" isPreloadable=\"0\">", " spotID=\"3\">");
    // Forms the document's parser reads and the stream reader does not.
    QByteArray lenient = variant(11, "spotName=\"plain\"", "spotName=\"a&nbsp;b\"");
    lenient.replace("\" data1=", "\"data1=").replace(">logo.png<", ">logo\x01.png<");

    QTest::newRow("utf-8") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") << tagged + plain << true;
    QTest::newRow("plain-forms") << QByteArray("<?xml version=\"1.0\"?>") << plain + quoted + utf8 + reordered << true;
    QTest::newRow("repeated-attribute") << QByteArray() << plain + repeated << true;
    QTest::newRow("lenient-forms") << QByteArray() << plain + lenient << true;
    // A spot without a content file name refuses its playlist.
    QTest::newRow("empty-element") << QByteArray() << plain + empty << false;
    QTest::newRow("no-content") << QByteArray() << plain + bare << false;
    QTest::newRow("blank-content") << QByteArray() << plain + blank << false;
    QTest::newRow("no-declaration") << QByteArray() << plain + "\n" + tagged << true;
    QTest::newRow("a-spot-stays") << QByteArray("<?xml version=\"1.0\"?>") << plain + kept + tagged << true;
    QTest::newRow("latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")
                             << plain + QByteArray(tagged).replace("&#233;", "\xe9") << true;
}

void TestPlaylist::spotsReadOnTheirOwn()
{
    QFETCH(QByteArray, declaration);
    QFETCH(QByteArray, spots);
    QFile fixtureFile(fixture(QStringLiteral("minimal.xml")));
    QVERIFY(fixtureFile.open(QIODevice::ReadOnly));
    QByteArray text = fixtureFile.readAll();
    text.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", declaration);
    const int begin = text.indexOf("<SI ");
    const int end = text.indexOf("</SI>") + 5;
    text.replace(begin, end - begin, text.mid(begin, end - begin) + spots);
    const QString path = writePlaylist(QStringLiteral("spots-alone.xml"), text);
    QVERIFY(!path.isEmpty());

    QDomDocument whole;
    QString error;
    int line = 0;
    int column = 0;
    QVERIFY2(PlaylistDocument::parse(text, whole, error, line, column), qPrintable(error));
    QFETCH(bool, valid);
    const Playlist expected = Playlist::fromXml(whole.documentElement());
    QCOMPARE(expected.isValid(), valid);
    QVERIFY(!valid || describeSpots(expected).size() >= 2);
    const Playlist read = Playlist::fromFile(path);
    QCOMPARE(read.isValid(), valid);
    QCOMPARE(describeSpots(read), describeSpots(expected));
}

// A spot that is not well-formed refuses the playlist with the whole text's
// error and position, and with nothing reported about the spots before it;
// also where the spot looks plain at first sight.
void TestPlaylist::refusedSpotReportsOnlyTheError_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");

    QTest::newRow("bare-ampersand") << QByteArray("</SI>") << QByteArray("a & b</SI>");
    QTest::newRow("less-than-in-value") << QByteArray("spotName=\"spot1\"") << QByteArray("spotName=\"a<b\"");
    QTest::newRow("value-unquoted") << QByteArray("spotName=\"spot1\"") << QByteArray("spotName=spot1");
    QTest::newRow("cdata-end-in-text") << QByteArray("</SI>") << QByteArray("]]></SI>");
}

void TestPlaylist::refusedSpotReportsOnlyTheError()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFile fixtureFile(fixture(QStringLiteral("minimal.xml")));
    QVERIFY(fixtureFile.open(QIODevice::ReadOnly));
    QByteArray text = fixtureFile.readAll();
    const int spot = text.indexOf("<SI ");
    QVERIFY(spot > 0 && text.indexOf(from, spot) > spot);
    text.replace(text.indexOf(from, spot), from.size(), to);
    const QString path = writePlaylist(QStringLiteral("refused-spot.xml"), text);
    QVERIFY(!path.isEmpty());

    QDomDocument whole;
    QString error;
    int line = 0;
    int column = 0;
    QVERIFY(!whole.setContent(text, &error, &line, &column));
    MessageLog log;
    QVERIFY(Playlist::fromFile(path).isNull());
    QCOMPARE(log.texts(),
             QStringList{QStringLiteral("Error in playlist file: %1 '%2' (%3:%4)")
                             .arg(error, path, QString::number(line), QString::number(column))});
}

namespace {

// Attributes a0="v" ... of an element's tag.
QByteArray addedAttributes(int attributes)
{
    QByteArray added;
    added.reserve(attributes * 12);
    for (int i = 0; i < attributes; ++i)
        added += " a" + QByteArray::number(i) + "=\"v\"";
    return added;
}

// The playlist fixture with attributes attributes added to its spot.
QString playlistWithAttributes(int attributes)
{
    QFile fixtureFile(fixture(QStringLiteral("minimal.xml")));
    if (!fixtureFile.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = fixtureFile.readAll();
    text.replace("<SI ", "<SI" + addedAttributes(attributes) + ' ');
    return writePlaylist(QStringLiteral("attributes-%1.xml").arg(attributes), text);
}

// The playlist fixture with its element from open to close replaced by copies of what copyOf makes
// of it, as many as make the file some size bytes, written under name.
QString playlistRepeating(const QString &name, const QByteArray &open, const QByteArray &close, int size,
                          const std::function<QByteArray(QByteArray)> &copyOf)
{
    QFile fixtureFile(fixture(QStringLiteral("minimal.xml")));
    if (!fixtureFile.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = fixtureFile.readAll();
    const int begin = text.indexOf(open);
    const int end = text.indexOf(close, begin) + close.size();
    const QByteArray copy = copyOf(text.mid(begin, end - begin)) + '\n';
    text.replace(begin, end - begin, copy.repeated(size / copy.size()));
    return writePlaylist(name, text);
}

// The process's resident memory, or with peak its highest since resetPeakMemory, in bytes; 0
// when the kernel does not tell.
qint64 residentBytes(bool peak)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = peak ? "VmHWM:" : "VmRSS:";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

// A spot with more attributes than any playlist element carries refuses the playlist, and within
// the limit, beyond what the stream reader is given, the spot reads as it does without them. The
// pass over the spots once took two minutes for 200,000 attributes (the square of their number):
// such a read would now run past the test's time limit. How long the read takes is the
// benchmarks' to measure, not this test's.
void TestPlaylist::spotWithManyAttributes()
{
    const QStringList expected = describeSpots(Playlist::fromFile(fixture(QStringLiteral("minimal.xml"))));
    QCOMPARE(expected.size(), 1);
    const QString within = playlistWithAttributes(PlaylistDocument::kMaxAttributes - 20);
    const QString large = playlistWithAttributes(200000);
    QVERIFY(!within.isEmpty() && !large.isEmpty());
    QCOMPARE(describeSpots(Playlist::fromFile(within)), expected);

    bool refused = false;
    int messages = 0;
    {
        MessageLog log;
        refused = Playlist::fromFile(large).isNull();
        messages = log.count(
            QtCriticalMsg,
            QStringLiteral("Error in playlist file: an element has more than 256 attributes '%1' (11:10)").arg(large));
    }
    QVERIFY(refused);
    QCOMPARE(messages, 1);
}

// A read takes at most five times the file it reads, whatever the file holds, or refuses the file
// saying why: one spot of 600,000 attributes (7 MB; 5.2 million in 64 MiB once took 2.8 GB), and
// what stays in the document, block instances and spots holding a parameter, which took 50 to 60
// times their file (in 67 MB gigabytes). Measured as the rise of the process's peak resident
// memory over its resident memory before the read, against the file's size.
void TestPlaylist::readIsBoundedByTheFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message"); // a pattern of the critical message, %1 the path

    const QString budget = QStringLiteral("Error in playlist file: its elements, attributes and texts would take more "
                                          "than \\d+ bytes in the document, the most for a file of \\d+ bytes '%1' "
                                          "\\(\\d+:\\d+\\)");
    const int size = 4 * 1024 * 1024;
    QTest::newRow("a spot of 600,000 attributes")
        << playlistWithAttributes(600000)
        << QStringLiteral("Error in playlist file: an element has more than 256 attributes '%1' \\(11:10\\)");
    QTest::newRow("1,700 block instances of 250 attributes")
        << playlistRepeating(QStringLiteral("crowded-instances.xml"), "<BI ", "</BI>", size,
                             [](QByteArray instance) { return instance.replace("<BI ", "<BI" + addedAttributes(245) + ' '); })
        << budget;
    QTest::newRow("220,000 bare block instances")
        << playlistRepeating(QStringLiteral("bare-instances.xml"), "<BI ", "</BI>", size,
                             [](const QByteArray &) { return QByteArray("<BI id=\"0\"/>"); })
        << budget;
    QTest::newRow("1,700 spots holding a parameter of 250 attributes")
        << playlistRepeating(QStringLiteral("crowded-parameters.xml"), "<SI ", "</SI>", size,
                             [](QByteArray spot) {
                                 return spot.replace("</SI>", "<Parameter" + addedAttributes(250) + "/></SI>");
                             })
        << budget;
    // Such a text that is not well-formed is refused for that: its one broken spot, not its size.
    const QString broken = playlistRepeating(QStringLiteral("broken-spot.xml"), "<SI ", "</SI>", size,
                                             [](const QByteArray &spot) { return spot; });
    QFile brokenFile(broken);
    if (brokenFile.open(QIODevice::ReadWrite)) {
        QByteArray text = brokenFile.readAll();
        text.replace(text.indexOf("</SI>", text.size() / 2), 5, "</SJ>");
        brokenFile.seek(0);
        brokenFile.write(text);
    }
    QTest::newRow("16,000 spots, one of them broken")
        << broken << QStringLiteral("Error in playlist file: Opening and ending tag mismatch\\. '%1' \\(\\d+:\\d+\\)");
}

void TestPlaylist::readIsBoundedByTheFile()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator keeps what is freed: resident memory does not tell what a read holds");
#endif
    QFETCH(QString, path);
    QFETCH(QString, message);
    QVERIFY(!path.isEmpty());
    const qint64 fileSize = QFileInfo(path).size();
    // What an earlier read freed is given back, so that this read's memory shows as a rise.
    malloc_trim(0);
    if (!resetPeakMemory())
        QSKIP("the kernel does not reset the peak resident memory");
    qint64 taken = 0;
    bool refused = false;
    QStringList messages;
    {
        MessageLog log;
        const qint64 before = residentBytes(false);
        QVERIFY(before > 0);
        refused = Playlist::fromFile(path).isNull();
        taken = residentBytes(true) - before;
        messages = log.texts();
    }
    qInfo("file %lld bytes, peak rise %lld bytes, ratio %.2f", fileSize, taken, double(taken) / double(fileSize));
    QVERIFY2(taken < 5 * fileSize, qPrintable(QStringLiteral("a read of %1 bytes took %2").arg(fileSize).arg(taken)));
    QVERIFY(refused);
    const QRegularExpression expected(QLatin1Char('^') + message.arg(QRegularExpression::escape(path)) + QLatin1Char('$'));
    QVERIFY2(messages.size() == 1 && expected.match(messages.constFirst()).hasMatch(), qPrintable(messages.join(u'\n')));
}

// The texts a spot read on its own keeps (its content file name, its tags'
// values) take their own few bytes, not a buffer of the parser that read it:
// ten thousand spots would otherwise hold some ten megabytes more.
void TestPlaylist::textsOfASpotHoldOnlyThemselves()
{
    QFile fixtureFile(fixture(QStringLiteral("minimal.xml")));
    QVERIFY(fixtureFile.open(QIODevice::ReadOnly));
    QByteArray text = fixtureFile.readAll();
    const int begin = text.indexOf("<SI ");
    const int end = text.indexOf("</SI>") + 5;
    QByteArray spot = text.mid(begin, end - begin);
    spot.replace("spotName=\"spot1\"", "spotName=\"" + QByteArray(400, 'n') + "\"")
        .replace("</SI>", "<LiveTags><LiveTag key=\"k\" playsIfNoTagIsSet=\"1\"><v>live</v></LiveTag></LiveTags>"
                          "<SyncTags><SyncTag key=\"s\"><v>sync</v></SyncTag></SyncTags>"
                          "<SpotTags><SpotTag key=\"t\"><v>spot</v></SpotTag></SpotTags></SI>");
    text.replace(begin, end - begin, spot);
    const QString path = writePlaylist(QStringLiteral("spot-texts.xml"), text);
    QVERIFY(!path.isEmpty());

    const Playlist playlist = Playlist::fromFile(path);
    QStringList texts;
    for (const ov::psdata::ProgramSchema &schema : playlist.programSchemas()) {
        for (const ov::psdata::Block &block : schema.getBlocks()) {
            for (const ov::psdata::BlockInstance &instance : block.blockInstances()) {
                for (const ov::psdata::SpotInstance &read : instance.spotInstances()) {
                    texts << read.contentFileName() << read.liveTags().value(QStringLiteral("k")).values().values()
                          << read.syncTags().value(QStringLiteral("s")).value()
                          << read.spotTags().value(QStringLiteral("t")).values().values();
                }
            }
        }
    }
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.at(0), QStringLiteral("logo.png"));
    for (const QString &kept : qAsConst(texts))
        QVERIFY2(kept.capacity() < 32, qPrintable(QStringLiteral("%1 holds %2").arg(kept).arg(kept.capacity())));
}

OV_TEST_MAIN(TestPlaylist)
#include "tst_playlist.moc"
