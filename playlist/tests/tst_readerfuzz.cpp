#include "readerfeed.h"
#include "testsupport/fuzzrun.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QRandomGenerator>

// Random and truncated documents for the readers: whatever comes in, no
// crash, no hang, and a reader never returns a null object that claims to
// be valid. Seeded, so a failure can be replayed (the seed is printed).
namespace {

// The fixtures start from documents the readers accept.
QList<QByteArray> seeds()
{
    QList<QByteArray> result;
    for (const char *name : {"spot.xml", "trigger.xml", "transition.xml", "holidays.json"}) {
        QFile file(QStringLiteral(PLAYLIST_A_DATA "/fuzz/") + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("fuzz seed %s missing", name);
        result.append(file.readAll());
    }
    return result;
}

const QList<QByteArray> kFragments{
    "<", ">", "/>", "</SI>", "<LiveTags>", "<LiveTag key=\"k\">", "<SyncTag key=\"s\"><v/><v/>", "<TriggerParam ",
    "type=\"TimeEvent\"", "value=\"23:59:50\"", "validFromDate=\"31.03.2024\"", "validFromDateTime=\"02:30\"",
    "&amp;", "&#0;", "<![CDATA[x]]>", "<!--", "\"", "=", "\xff\xfe", "\xc3\x28", "99999999999", "-1", "]", "[", ",",
    "\"24.12.2021 12:00:00\"", "{", "}", "..", "/etc/passwd",
};

QByteArray mutate(QByteArray bytes, QRandomGenerator &random)
{
    const int steps = 1 + int(random.bounded(8));
    for (int i = 0; i < steps; ++i) {
        const int at = bytes.isEmpty() ? 0 : int(random.bounded(bytes.size() + 1));
        switch (random.bounded(5)) {
        case 0: // truncate
            bytes.truncate(at);
            break;
        case 1: // flip a byte
            if (at < bytes.size())
                bytes[at] = char(random.bounded(256));
            break;
        case 2: // insert a fragment
            bytes.insert(at, kFragments.at(int(random.bounded(kFragments.size()))));
            break;
        case 3: // delete a run
            bytes.remove(at, int(random.bounded(16)));
            break;
        case 4: // duplicate a run
            bytes.insert(at, bytes.mid(at, int(random.bounded(64))));
            break;
        }
    }
    return bytes;
}

} // namespace

class TestReaderFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_run.reportIfFailed(); }
    void truncatedAtEveryByte();
    void randomMutations();
    void deepNesting();

private:
    ov::test::FuzzRun m_run;
};

void TestReaderFuzz::initTestCase()
{
    // The readers log every problem; thousands of inputs would flood the
    // output. Messages are still formatted, so their code runs.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

void TestReaderFuzz::truncatedAtEveryByte()
{
    for (const QByteArray &seed : seeds()) {
        QVERIFY(feedReaders(seed));
        for (int length = 0; length < seed.size(); ++length)
            QVERIFY2(feedReaders(seed.left(length)), seed.left(length).constData());
    }
}

void TestReaderFuzz::randomMutations()
{
    m_run = ov::test::FuzzRun::fromEnvironment(1500);
    QRandomGenerator random(m_run.seed);
    const QList<QByteArray> corpus = seeds();
    for (int round = 0; round < m_run.rounds; ++round) {
        const QByteArray input = mutate(corpus.at(int(random.bounded(corpus.size()))), random);
        QVERIFY2(feedReaders(input), input.toBase64().constData());
    }
}

void TestReaderFuzz::deepNesting()
{
    // Readers search descendants at any depth; a deep tree must not blow the
    // stack of the search.
    QByteArray deep = "<SI spotID=\"1\">x";
    for (int i = 0; i < 2000; ++i)
        deep += "<LiveTags><SpotTags>";
    QVERIFY(feedReaders(deep)); // unterminated: does not parse
    for (int i = 0; i < 2000; ++i)
        deep += "</SpotTags></LiveTags>";
    deep += "</SI>";
    QVERIFY(feedReaders(deep));
}

OV_TEST_MAIN(TestReaderFuzz)
#include "tst_readerfuzz.moc"
