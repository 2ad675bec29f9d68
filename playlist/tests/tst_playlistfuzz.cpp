#include "base/paths.h"
#include "playlist/playlist.h"
#include "playlist/playlistdocument.h"
#include "spotdescription.h"
#include "testsupport/fuzzrun.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThread>

#include <memory>

using ov::psdata::Playlist;

Q_LOGGING_CATEGORY(lcFuzz, "playback.fuzz")

namespace {

QByteArray minimalPlaylist()
{
    QFile file(QStringLiteral(PLAYLIST_B_DATA "/files/minimal.xml"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    return file.readAll();
}

// Parses bytes the way the readers of playlist files do (the DOM parser
// alone crashes on deep nesting). Returns whether the
// document parsed at all; playlist holds what the reader made of it.
bool read(const QByteArray &bytes, Playlist *playlist)
{
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!PlaylistDocument::parse(bytes, document, message, line, column)) {
        *playlist = Playlist();
        return false;
    }
    *playlist = Playlist::fromXml(document.documentElement());
    return true;
}

QByteArray nested(const QByteArray &open, const QByteArray &close, int depth)
{
    return "<Playlist screenGroupName=\"x\"><ScreenDefinition>" + open.repeated(depth) + close.repeated(depth)
           + "</ScreenDefinition></Playlist>";
}

} // namespace

// Playlists come from the network: whatever bytes arrive, reading them must
// end, without a crash, in a playlist that is not valid.
class TestPlaylistFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_run.reportIfFailed(); }
    void truncatedPlaylists();
    void mutatedPlaylists();
    void randomBytes();
    void hostileDocuments_data();
    void hostileDocuments();
    void elementWithManyAttributes();
    void hostileNestingIsCountedExactly_data();
    void hostileNestingIsCountedExactly();
    void mutatedSpotsReadAsTheWholeText();

private:
    ov::test::FuzzRun m_run;
};

void TestPlaylistFuzz::initTestCase()
{
    // Thousands of broken documents each log their faults; only the outcome matters here.
    QLoggingCategory::setFilterRules(QStringLiteral("playback.*=false"));
    m_run = ov::test::FuzzRun::fromEnvironment(3000);
    Playlist playlist;
    QVERIFY(read(minimalPlaylist(), &playlist));
    QVERIFY(playlist.isValid());
}

void TestPlaylistFuzz::truncatedPlaylists()
{
    const QByteArray whole = minimalPlaylist();
    const int end = whole.lastIndexOf("</Playlist>");
    for (int length = 0; length < end; ++length) {
        Playlist playlist;
        read(whole.left(length), &playlist);
        QVERIFY2(!playlist.isValid(), qPrintable(QStringLiteral("valid when cut at %1").arg(length)));
    }
}

void TestPlaylistFuzz::mutatedPlaylists()
{
    QRandomGenerator random(m_run.seed);
    const QByteArray whole = minimalPlaylist();
    const QByteArray alphabet("<>/=\"' &;#x0123456789-.:abcSIPBlockTrigger\n\t");
    for (int round = 0; round < m_run.rounds; ++round) {
        QByteArray bytes = whole;
        const int edits = random.bounded(1, 8);
        for (int i = 0; i < edits; ++i) {
            const int at = random.bounded(bytes.size());
            switch (random.bounded(3)) {
            case 0:
                bytes[at] = alphabet.at(random.bounded(alphabet.size()));
                break;
            case 1:
                bytes.remove(at, random.bounded(1, 16));
                break;
            default:
                bytes.insert(at, bytes.mid(random.bounded(bytes.size()), random.bounded(1, 64)));
                break;
            }
        }
        Playlist playlist;
        read(bytes, &playlist);   // any outcome but a crash or a hang
    }
}

void TestPlaylistFuzz::randomBytes()
{
    QRandomGenerator random(m_run.seed ^ 0x5a5a5a5au);
    for (int round = 0; round < m_run.rounds / 6; ++round) {
        QByteArray bytes(random.bounded(1, 4096), Qt::Uninitialized);
        for (char &c : bytes)
            c = static_cast<char>(random.bounded(256));
        if (round % 2)
            bytes.prepend("<Playlist screenGroupName=\"x\">");
        Playlist playlist;
        read(bytes, &playlist);
        QVERIFY(!playlist.isValid());
    }
}

void TestPlaylistFuzz::hostileDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("deeply-nested-elements") << nested("<a>", "</a>", 200000);
    QTest::newRow("deeply-nested-splits")
        << nested("<SplitScreen nr=\"1\" widthRatio=\"1\" heightRatio=\"1\" splitting=\"None\" splitType=\"Default\">",
                  "</SplitScreen>", 20000);
    QTest::newRow("billion-laughs")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Playlist [\n <!ENTITY a \"lollollollollollollollollollol\">\n"
                      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                      " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                      " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
                      " <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n <!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
                      "]>\n<Playlist screenGroupName=\"&i;\"><ScreenDefinition/></Playlist>\n");
    QTest::newRow("external-entity")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Playlist [ <!ENTITY x SYSTEM \"file:///etc/passwd\"> ]>\n"
                      "<Playlist screenGroupName=\"&x;\"/>\n");
    QByteArray manySplits = "<Playlist screenGroupName=\"x\"><ScreenDefinition>";
    for (int nr = 0; nr < 30; ++nr)
        manySplits += QStringLiteral("<SplitScreen nr=\"%1\" widthRatio=\"1\" heightRatio=\"1\" splitting=\"Vertical\" "
                                     "splitType=\"Hidden\" child1Nr=\"%2\" child2Nr=\"%2\"/>")
                          .arg(nr)
                          .arg(nr + 1)
                          .toUtf8();
    manySplits += "<SplitScreen nr=\"30\" widthRatio=\"1\" heightRatio=\"1\" splitting=\"None\" splitType=\"Hidden\"/>"
                  "</ScreenDefinition></Playlist>";
    QTest::newRow("splits-shared-on-every-level") << manySplits;
    QTest::newRow("huge-attribute") << "<Playlist screenGroupName=\"" + QByteArray(20 * 1024 * 1024, 'x') + "\"/>";
}

void TestPlaylistFuzz::hostileDocuments()
{
    QFETCH(QByteArray, bytes);

    Playlist playlist;
    read(bytes, &playlist);
    QVERIFY(!playlist.isValid());

    // And the same through a file, as the player and the agent read it.
    const QString path = QString::fromStdString(paths::getTmpDir()) + QStringLiteral("hostile.xml");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(!Playlist::fromFile(path).isValid());
}

void TestPlaylistFuzz::elementWithManyAttributes()
{
    // 2.3 MB: one spot with 200,000 attributes, and every kind of markup the
    // check steps over, a document type declaration among them (its
    // entities send the text to the stream reader, which compares each
    // attribute with every earlier one).
    QByteArray bytes = "<?xml version=\"1.0\"?>\n<!DOCTYPE Playlist [<!ENTITY e \"x\">]>\n<!-- <a><a> -->\n"
                       "<Playlist screenGroupName=\"x\"><Spots><Spot";
    for (int i = 0; i < 200000; ++i)
        bytes += " a" + QByteArray::number(i) + "='>'";
    bytes += "/><![CDATA[<b><b>]]></Spots></Playlist>\n";

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    bool parsed = true;
    std::unique_ptr<QThread> parser(
            QThread::create([&] { parsed = PlaylistDocument::parse(bytes, document, message, line, column); }));
    parser->start();
    // The check before the DOM used to take 88 s on this, and the DOM some
    // three hundred bytes per attribute: it is refused in time that grows
    // with the text, not with the square of one element's attributes.
    QTRY_VERIFY_WITH_TIMEOUT(parser->isFinished(), 30000);
    QVERIFY(!parsed);
    QCOMPARE(message, QStringLiteral("an element has more than 256 attributes"));
    QCOMPARE(line, 4);
}

void TestPlaylistFuzz::hostileNestingIsCountedExactly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parses");

    const int limit = PlaylistDocument::kMaxDepth;
    // At the limit, with markup that only looks like more nesting.
    QTest::newRow("at-limit") << "<a x='>b>' y=\"/>\">" + QByteArray("<a><!--<a>--><?pi <a>?>").repeated(limit - 1)
                    + QByteArray("</a>").repeated(limit) << true;
    QTest::newRow("one-over") << QByteArray("<a>").repeated(limit + 1) + QByteArray("</a>").repeated(limit + 1)
                              << false;
    QTest::newRow("empty-elements-do-not-nest") << "<a>" + QByteArray("<b/>").repeated(limit * 2) + "</a>" << true;
    // In UTF-16 a character whose low byte is a quote (U+0222) is no quote:
    // the nesting behind it counts, in either byte order.
    const auto utf16 = [](const QString &text, bool bigEndian) {
        QByteArray bytes;
        for (const QChar c : QChar(0xfeff) + text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xff);
            bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        return bytes;
    };
    for (const bool bigEndian : {false, true}) {
        const QString open = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x=\"\u0222\">");
        QTest::addRow("utf-16%s-at-limit", bigEndian ? "be" : "le") << utf16(
            open + QStringLiteral("<a>").repeated(limit - 1) + QStringLiteral("</a>").repeated(limit), bigEndian)
                                                                    << true;
        QTest::addRow("utf-16%s-100000-levels", bigEndian ? "be" : "le")
            << utf16(open + QStringLiteral("<a>").repeated(100000) + QStringLiteral("</a>").repeated(100001), bigEndian)
            << false;
    }
    // A document type's entities could add elements: the complete check
    // judges such a document.
    QTest::newRow("entity-adds-nesting")
            << "<!DOCTYPE a [<!ENTITY e '" + QByteArray("<a>").repeated(limit) + QByteArray("</a>").repeated(limit)
                    + "'>]><a>&e;</a>" << false;
}

void TestPlaylistFuzz::hostileNestingIsCountedExactly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parses);

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    QVERIFY2(PlaylistDocument::parse(bytes, document, message, line, column) == parses, qPrintable(message));
    if (!parses)
        QVERIFY2(line > 0 && column > 0, qPrintable(message));
}

// A playlist file's spots are read one by one, most of them without a
// parser (plain spots): whatever the bytes of its spots, the read gives the
// playlist that the whole text's parse gives, or refuses it as that parse
// does.
void TestPlaylistFuzz::mutatedSpotsReadAsTheWholeText()
{
    QByteArray text = minimalPlaylist();
    const int begin = text.indexOf("<SI ");
    const int end = text.indexOf("</SI>") + 5;
    QVERIFY(begin > 0 && end > begin);
    const QByteArray spot = text.mid(begin, end - begin);
    QByteArray spots;
    for (int i = 0; i < 4; ++i) {
        spots += QByteArray(spot)
                     .replace("spotInstanceID=\"1\"", "spotInstanceID='" + QByteArray::number(i + 1) + '\'')
                     .replace("spotName=\"spot1\"", "spotName=\"Spot &amp; &lt;" + QByteArray::number(i) + "&gt;\"");
    }
    text.replace(begin, end - begin, spots);
    const QString path = QString::fromStdString(paths::getDataDir()) + QStringLiteral("/mutated-spots.xml");
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));

    QRandomGenerator random(m_run.seed ^ 0x1234abcdu);
    // No tabs, line breaks or control bytes: in names and values the stream
    // reader, which reads the spots that are not plain, and the document's
    // parser already read those differently.
    const QByteArray alphabet("<>/=\"' &;#x]![-?:SIabc01\xc3\xa9");
    int refused = 0;
    for (int round = 0; round < m_run.rounds; ++round) {
        QByteArray bytes = text;
        const int edits = random.bounded(1, 4);
        for (int i = 0; i < edits; ++i) {
            const int at = begin + random.bounded(spots.size());
            if (random.bounded(2))
                bytes[at] = alphabet.at(random.bounded(alphabet.size()));
            else
                bytes.insert(at, alphabet.at(random.bounded(alphabet.size())));
        }
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
        out.close();

        // The whole text, read as a playlist file is, parsed at once.
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Text));
        QDomDocument whole;
        const bool parsed = PlaylistDocument::parseFile(in, path, whole, lcFuzz());
        const Playlist expected = parsed ? Playlist::fromXml(whole.documentElement()) : Playlist();
        const Playlist read = Playlist::fromFile(path);
        refused += parsed ? 0 : 1;
        QVERIFY2(read.isNull() == expected.isNull() && read.isValid() == expected.isValid()
                     && describeSpots(read) == describeSpots(expected),
                 bytes.mid(begin, spots.size() + 8).constData());
    }
    // The edits reach both sides of the line.
    QVERIFY(refused > 0 && refused < m_run.rounds);
}

OV_TEST_MAIN(TestPlaylistFuzz)
#include "tst_playlistfuzz.moc"
