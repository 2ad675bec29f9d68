/*
 * Feeds small XML fixtures to the fromXml readers of LiveTag, SpotTag and SyncTag and checks the
 * tag that comes back together with the exact list of messages logged. Reading tests come in
 * pairs: a _data slot fills a table and QtTest runs its namesake once per row. Each of them parses
 * the fixture, creates a MessageLog, calls fromXml and then compares. The remaining tests cover
 * null nodes, tags built through setters, equality, and the map shared through liveTagValues().
 */
#include "messagelog.h"
#include "playlist/livetag.h"
#include "playlist/spottag.h"
#include "playlist/synctag.h"
#include "testsupport/testmain.h"

#include <QDomDocument>

using namespace ov::psdata;

namespace {

// The returned element is a handle into the document's tree, not a copy, so the caller supplies
// the document and keeps it alive. A malformed fixture aborts the run, because otherwise it would
// yield a null element and look like the null-node case.
QDomElement parse(QDomDocument &document, const QString &xml)
{
    if (!document.setContent(xml))
        qFatal("fixture does not parse: %s", qPrintable(xml));
    return document.documentElement();
}

using Values = QSet<QString>;

} // namespace

class TestTags : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these slots by name and runs them in declaration order, so a test and its _data
    // slot must be renamed together.
    void liveTag_data();
    void liveTag();
    void spotTag_data();
    void spotTag();
    void syncTag_data();
    void syncTag();
    void nullNodes();
    void syncTagSetters();
    void liveTagValuesIsOneMap();
    void syncTagEquality_data();
    void syncTagEquality();
};

void TestTags::liveTag_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("playsIfNoTagIsSet");
    // Column types must match the row values and the QFETCH types exactly. Plain char literals are
    // fine for QString columns because QtTest stores them as QString.
    QTest::addColumn<Values>("values");

    // The flag ignores letter case, and child element names do not matter: v and w both contribute
    // a value.
    QTest::newRow("two-values-flag-upper-case")
        << "<LiveTag key=\"k\" playsIfNoTagIsSet=\"TRUE\"><v>a</v><w>b</w></LiveTag>" << true << "k" << true
        << Values{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("flag-digit") << "<LiveTag key=\"k\" playsIfNoTagIsSet=\"1\"><v>a</v></LiveTag>" << true << "k"
                                << true << Values{QStringLiteral("a")};
    // An unrecognised flag text reads as false; it neither invalidates the tag nor logs anything.
    QTest::newRow("flag-yes") << "<LiveTag key=\"k\" playsIfNoTagIsSet=\"yes\"><v>a</v></LiveTag>" << true << "k"
                              << false << Values{QStringLiteral("a")};
    QTest::newRow("flag-zero") << "<LiveTag key=\"k\" playsIfNoTagIsSet=\"0\"/>" << true << "k" << false << Values{};
    // A bare text node counts as a child but contributes an empty string, so the result is {""}
    // rather than {"a"} or an empty set.
    QTest::newRow("bare-text-is-empty-value") << "<LiveTag key=\"k\">a</LiveTag>" << true << "k" << false
                                              << Values{QStringLiteral("")};
    // The two "a" values merge in the set, while the comment node adds an empty string, giving
    // {"a", ""}.
    QTest::newRow("duplicates-collapse") << "<LiveTag key=\"k\"><v>a</v><v>a</v><!--c--></LiveTag>" << true << "k"
                                         << false << Values{QStringLiteral("a"), QStringLiteral("")};
    // Text of nested elements is joined in document order: "a" followed by "b" gives "ab".
    QTest::newRow("nested-value-text") << "<LiveTag key=\"k\"><v>a<x>b</x></v></LiveTag>" << true << "k" << false
                                       << Values{QStringLiteral("ab")};
    // A missing key makes the tag invalid, yet its values are still read.
    QTest::newRow("no-key") << QStringLiteral("<LiveTag><v>a</v></LiveTag>") << false << QStringLiteral("") << false << Values{QStringLiteral("a")};
}

void TestTags::liveTag()
{
    QFETCH(QString, xml);
    QFETCH(bool, valid);
    QFETCH(QString, key);
    QFETCH(bool, playsIfNoTagIsSet);
    QFETCH(Values, values);

    QDomDocument document;
    const QDomElement element = parse(document, xml);
    MessageLog log;
    const LiveTag tag = LiveTag::fromXml(element);
    // Null and invalid are separate states: a tag read from a real element is not null even when
    // its key is missing.
    QVERIFY(tag.isNotNull());
    QCOMPARE(tag.isValid(), valid);
    QCOMPARE(tag.key(), key);
    QCOMPARE(tag.playsIfNoTagIsSet(), playsIfNoTagIsSet);
    QCOMPARE(tag.values(), values);
    QCOMPARE(log.texts(), valid ? QStringList() : QStringList{QStringLiteral("LiveTag: Missing attribute: key")});
}

void TestTags::spotTag_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Values>("values");

    QTest::newRow("values") << QStringLiteral("<SpotTag key=\"k\"><v>a</v><v>b</v></SpotTag>") << true << Values{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("no-values") << "<SpotTag key=\"k\"/>" << true << Values{};
    QTest::newRow("no-key") << QStringLiteral("<SpotTag><v>a</v></SpotTag>") << false << Values{QStringLiteral("a")};
}

void TestTags::spotTag()
{
    QFETCH(QString, xml);
    QFETCH(bool, valid);
    QFETCH(Values, values);

    QDomDocument document;
    const QDomElement element = parse(document, xml);
    MessageLog log;
    const SpotTag tag = SpotTag::fromXml(element);
    QVERIFY(tag.isNotNull());
    QCOMPARE(tag.isValid(), valid);
    QCOMPARE(tag.values(), values);
    QCOMPARE(log.texts(), valid ? QStringList() : QStringList{QStringLiteral("SpotTag: Missing attribute: key")});
}

void TestTags::syncTag_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("messages");

    // The same message is expected for too few and for too many children.
    const QString children = QStringLiteral("SyncTag: Unexpected amount of children. Only 1 supported.");
    QTest::newRow("one-child") << "<SyncTag key=\"k\"><v>a</v></SyncTag>" << "a" << QStringList();
    QTest::newRow("empty-child-is-valid") << "<SyncTag key=\"k\"><v/></SyncTag>" << "" << QStringList();
    // The text node satisfies the one-child rule, so the tag is valid, but its value stays empty.
    QTest::newRow("bare-text-gives-empty-value") << "<SyncTag key=\"k\">a</SyncTag>" << "" << QStringList();
    // With two children neither value is taken, not even the first.
    QTest::newRow("two-children") << "<SyncTag key=\"k\"><v>a</v><v>b</v></SyncTag>" << "" << QStringList{children};
    QTest::newRow("no-child") << "<SyncTag key=\"k\"/>" << "" << QStringList{children};
    QTest::newRow("no-key") << "<SyncTag><v>a</v></SyncTag>" << "a"
                            << QStringList{QStringLiteral("SyncTag: Missing attribute: key")};
}

void TestTags::syncTag()
{
    QFETCH(QString, xml);
    QFETCH(QString, value);
    QFETCH(QStringList, messages);

    QDomDocument document;
    const QDomElement element = parse(document, xml);
    MessageLog log;
    const SyncTag tag = SyncTag::fromXml(element);
    QVERIFY(tag.isNotNull());
    // Validity is derived from the messages column, so a row that expects a message also expects
    // an invalid tag.
    QCOMPARE(tag.isValid(), messages.isEmpty());
    QCOMPARE(tag.value(), value);
    QCOMPARE(log.texts(), messages);
}

void TestTags::nullNodes()
{
    MessageLog log;
    QVERIFY(LiveTag::fromXml(QDomNode()).isNull());
    QVERIFY(SpotTag::fromXml(QDomNode()).isNull());
    QVERIFY(SyncTag::fromXml(QDomNode()).isNull());
    // One log spans all three calls, so this also checks their order.
    QCOMPARE(log.texts(), (QStringList{QStringLiteral("LiveTag: XML element is null"),
                                       QStringLiteral("SpotTag: XML element is null"),
                                       QStringLiteral("SyncTag: XML element is null")}));
    QVERIFY(!LiveTag().isValid());
    QVERIFY(SyncTag().isNull());
}

void TestTags::syncTagSetters()
{
    SyncTag tag;
    tag.setKey(QStringLiteral("k"));
    // A key alone ends the null state, but the tag becomes valid only once a value has been set
    // too.
    QVERIFY(tag.isNotNull());
    QVERIFY(!tag.isValid());
    tag.setValue(QStringLiteral("v"));
    QVERIFY(tag.isValid());
    // Validity depends on the value having been set, not on its content, so a null string keeps
    // the tag valid.
    tag.setValue(QString());
    QVERIFY(tag.isValid());
    QCOMPARE(tag.key(), QStringLiteral("k"));
    QCOMPARE(tag.value(), QString());
}

void TestTags::liveTagValuesIsOneMap()
{
    liveTagValues().insert(QStringLiteral("k"), {QStringLiteral("a")});
    // Comparing addresses proves that both calls return the same object, not equal copies.
    QCOMPARE(&liveTagValues(), &liveTagValues());
    QCOMPARE(liveTagValues().value(QStringLiteral("k")), Values{QStringLiteral("a")});
    // The map outlives this test, so the entry is removed to keep it from leaking into others.
    liveTagValues().clear();
}

void TestTags::syncTagEquality_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << "room" << "blue" << true;
    QTest::newRow("other-value") << "room" << "red" << false;
    QTest::newRow("other-key") << "hall" << "blue" << false;
    QTest::newRow("letter-case") << "room" << "Blue" << false;
}

void TestTags::syncTagEquality()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, equal);

    QDomDocument document;
    // The read side is fixed at room/blue; the rows vary only the built side.
    QVERIFY(document.setContent(QStringLiteral("<SyncTag key=\"room\"><v>blue</v></SyncTag>")));
    const SyncTag read = SyncTag::fromXml(document.documentElement());
    SyncTag built;
    built.setKey(key);
    built.setValue(value);
    // Flags do not count: a read tag equals one built by code.
    QCOMPARE(read == built, equal);
    QCOMPARE(read != built, !equal);
    // A failed conversion would return a default-constructed SyncTag, which lacks this key and
    // value.
    QCOMPARE(QVariant::fromValue(read).value<SyncTag>() == read, true);
}

OV_TEST_MAIN(TestTags)
#include "tst_tags.moc"
