/*
 * Checks how split trees written as XML become rectangles, measured as fractions of a reference
 * size. A test lists its splits as Split values, definitionXml turns them into a document,
 * readDefinition parses it, and describe flattens the rectangles into text that a data row can
 * state. Reading is what logs problems, so an expected message is announced before the read. The
 * later tests go on from fractions to pixels and end with comparing whole layouts.
 */
#include "playlist/screendefinition.h"
#include "testsupport/testmain.h"

#include <QDomDocument>

using ov::psdata::ScreenDefinition;

namespace {

// Filled by position from brace lists, so the field order is part of the test data: in {1, 480,
// 1080, "None", "Default", 1} the last number is psID. Moving a field silently changes the meaning
// of the rows.
struct Split
{
    int nr;
    int width;
    int height;
    const char *splitting = "None";
    const char *type = "Default";
    // Rows that leave this out still write psID="0", so a split without the attribute cannot be
    // made from this struct; leafWithoutProgram spells out its XML for that reason.
    int psID = 0;
    // A negative child1 means a leaf. Zero is a real split number and is used as a child in the
    // looping trees.
    int child1 = -1;
    int child2 = -1;
};

QString splitXml(const Split &s)
{
    // Each arg call replaces the lowest marker still left, so the calls must follow the numbering;
    // %1 stands twice and both places get nr.
    QString xml = QStringLiteral("<SplitScreen nr=\"%1\" name=\"s%1\" widthRatio=\"%2\" heightRatio=\"%3\" "
                                 "splitting=\"%4\" splitType=\"%5\" psID=\"%6\"")
                      .arg(s.nr)
                      .arg(s.width)
                      .arg(s.height)
                      .arg(QLatin1String(s.splitting), QLatin1String(s.type))
                      .arg(s.psID);
    // child1 alone decides for both attributes: a child2 without a child1 is not written.
    if (s.child1 >= 0)
        xml += QStringLiteral(" child1Nr=\"%1\" child2Nr=\"%2\"").arg(s.child1).arg(s.child2);
    return xml + QStringLiteral("/>");
}

QString definitionXml(const QList<Split> &splits)
{
    QString xml = QStringLiteral("<ScreenDefinition>");
    for (const Split &s : splits)
        xml += splitXml(s);
    return xml + QStringLiteral("</ScreenDefinition>");
}

// Unparsable XML aborts the run, so a mistake in a fixture cannot pass for a result of the reader.
ScreenDefinition readDefinition(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        qFatal("test XML does not parse");
    return ScreenDefinition::fromXml(document.documentElement());
}

// nr:x,y,w,h with fractions in hundredths, one entry per rectangle.
QString describe(const QList<SplitRect> &rects)
{
    QStringList parts;
    for (const SplitRect &r : rects) {
        // Rounding to hundredths keeps floating point noise out of the comparison: 480 of 1920 is
        // 0.25 and prints as 25. Differences below half a hundredth go unnoticed.
        parts << QStringLiteral("%1:%2,%3,%4,%5")
                     .arg(r.nr)
                     .arg(qRound(r.x * 100))
                     .arg(qRound(r.y * 100))
                     .arg(qRound(r.width * 100))
                     .arg(qRound(r.height * 100));
    }
    // The list order is kept, so the rows also pin the order in which rectangles are created. An
    // empty list gives an empty string, matching the empty columns.
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestScreenDefinition : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void runawayTrees_data();
    void runawayTrees();
    void nullElementAndNoSplits();
    void leafWithoutProgram();
    void aspectFittedRect_data();
    void aspectFittedRect();
    void toRect_data();
    void toRect();
    void sameLayout();
};

// The visible and hidden columns use the notation of describe. Values above 100 are possible: in
// the last row split 1 is the reference with a width of 480, so split 2 has 1440 / 480 = 3 and
// prints as 300.
void TestScreenDefinition::layout_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("visible");
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("message");

    QTest::newRow("single-full-screen")
        << definitionXml({{0, 1920, 1080}}) << true << "0:0,0,100,100" << "" << "";
    // 480 / 1920 = 0.25, and the second child starts where the first ends: x 25, width 75. The
    // parent gets no rectangle of its own.
    QTest::newRow("vertical-quarter-and-rest")
        << definitionXml({{0, 1920, 1080, "Vertical", "Default", -1, 1, 2},
                          {1, 480, 1080, "None", "Default", 1},
                          {2, 1440, 1080, "None", "Default", 2}})
        << true << "1:0,0,25,100 2:25,0,75,100" << "" << "";
    QTest::newRow("horizontal-quarter-and-rest")
        << definitionXml({{0, 1920, 1080, "Horizontal", "Default", -1, 1, 2},
                          {1, 1920, 270, "None", "Default", 1},
                          {2, 1920, 810, "None", "Default", 2}})
        << true << "1:0,0,100,25 2:0,25,100,75" << "" << "";
    // Neither split is a child of the other, so both start at the origin in full size. The second
    // is reported and left out, yet the definition stays valid.
    QTest::newRow("two-main-rectangles")
        << definitionXml({{0, 1920, 1080}, {1, 1920, 1080}}) << true << "0:0,0,100,100" << ""
        << "ScreenDefinition: Tried to create two main rectangles (x:0, y:0)";
    // A zero size is accepted for a hidden split and goes into the separate list; the next row
    // shows the same split type question for a visible one, which is dropped.
    QTest::newRow("hidden-zero-size-is-kept")
        << definitionXml({{0, 1920, 1080}, {1, 0, 0, "None", "Hidden", 3}}) << true << "0:0,0,100,100"
        << "1:0,0,0,0" << "";
    QTest::newRow("visible-zero-width-is-dropped")
        << definitionXml({{0, 1920, 1080}, {1, 0, 1080}}) << true << "0:0,0,100,100" << ""
        << "ScreenDefinition: Won't create visible split rectangle with zero dimensions";
    // The first child is still pending when the parent fails, so it gets its
    // own turn at the origin.
    QTest::newRow("missing-second-child")
        << definitionXml({{0, 1920, 1080, "Horizontal", "Hidden", -1, 1, 9}, {1, 960, 540}}) << true
        << "1:0,0,50,50" << "" << "ScreenDefinition: Child referenced by SplitScreen does not exist";
    // The value must match in case. Unlike the dropped rectangles above, an unreadable attribute
    // makes the whole definition invalid and leaves both lists empty.
    QTest::newRow("splitting-in-lower-case")
        << definitionXml({{0, 1920, 1080, "horizontal", "Default", -1, 1, 2}, {1, 1920, 540}, {2, 1920, 540}})
        << false << "" << "" << "SplitScreen: Unknown value for attribute splitting";
    // Split 1 is the reference and the main rectangle; split 5 lays out both
    // children again at its own origin.
    QTest::newRow("root-numbered-above-its-children")
        << definitionXml({{5, 1920, 1080, "Vertical", "Default", -1, 1, 2},
                          {1, 480, 1080, "None", "Default", 1},
                          {2, 1440, 1080, "None", "Default", 2}})
        << true << "1:0,0,100,100 2:0,0,300,100 2:100,0,300,100" << ""
        << "ScreenDefinition: Tried to create two main rectangles (x:0, y:0)";
}

void TestScreenDefinition::layout()
{
    QFETCH(QString, xml);
    QFETCH(bool, valid);
    QFETCH(QString, visible);
    QFETCH(QString, hidden);
    QFETCH(QString, message);

    // Must come before the read, which logs the message. Qt Test also fails the row if the
    // announced message never arrives, so this checks the text as well as silencing it.
    if (!message.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
    const ScreenDefinition definition = readDefinition(xml);
    QVERIFY(definition.isNotNull());
    QCOMPARE(definition.isValid(), valid);
    QCOMPARE(describe(definition.splitRects()), visible);
    QCOMPARE(describe(definition.hiddenSplitRects()), hidden);
}

void TestScreenDefinition::runawayTrees_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("message");

    QTest::newRow("split-is-its-own-child")
        << definitionXml({{0, 1920, 1080, "Vertical", "Hidden", -1, 0, 1}, {1, 960, 1080}})
        << "ScreenDefinition: SplitScreen 0 is its own descendant";
    QTest::newRow("two-splits-in-a-loop")
        << definitionXml({{0, 1920, 1080, "Vertical", "Hidden", -1, 1, 2},
                          {1, 960, 1080, "Horizontal", "Hidden", -1, 2, 0},
                          {2, 960, 540}})
        << "ScreenDefinition: SplitScreen 0 is its own descendant";

    // Every level names the next one twice: 2^20 paths down to the leaf.
    QList<Split> shared;
    // Twenty levels stay below the depth limit of 32, so it is the limit on the number of splits
    // that has to stop this tree.
    for (int nr = 0; nr < 20; ++nr)
        shared.append({nr, 1920, 1080, "Vertical", "Hidden", -1, nr + 1, nr + 1});
    shared.append({20, 0, 0, "None", "Hidden", 1});
    QTest::newRow("shared-children-on-every-level")
        << definitionXml(shared) << "ScreenDefinition: Split tree lays out more than 4096 splits";

    // The opposite case: one long path with a leaf beside each level. Down to level 32 that is
    // only some 64 splits, far from 4096, so the depth limit has to act.
    QList<Split> chain;
    for (int nr = 0; nr < 100; ++nr)
        chain.append({nr, 1920, 1080, "Horizontal", "Hidden", -1, nr + 1, 1000});
    chain.append({100, 0, 0, "None", "Hidden", 1});
    chain.append({1000, 0, 0, "None", "Hidden", 1});
    QTest::newRow("very-deep-chain") << definitionXml(chain)
                                     << "ScreenDefinition: Split tree is deeper than 32 levels";
}

// A runaway tree must leave nothing behind: rectangles laid out before the limit or loop was
// noticed may not show up in either list.
void TestScreenDefinition::runawayTrees()
{
    QFETCH(QString, xml);
    QFETCH(QString, message);

    QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
    const ScreenDefinition definition = readDefinition(xml);
    QVERIFY(definition.isNotNull());
    QVERIFY(!definition.isValid());
    QVERIFY(definition.splitRects().isEmpty());
    QVERIFY(definition.hiddenSplitRects().isEmpty());
}

// Separates two failures: without an element the object itself is null, while an element without
// splits gives an object that is not null but invalid, with a width of -1.
void TestScreenDefinition::nullElementAndNoSplits()
{
    QTest::ignoreMessage(QtCriticalMsg, "ScreenDefinition: XML element is null");
    const ScreenDefinition nullDefinition = ScreenDefinition::fromXml(QDomElement());
    QVERIFY(nullDefinition.isNull());
    QVERIFY(!nullDefinition.isValid());

    QTest::ignoreMessage(QtCriticalMsg, "ScreenDefinition: Missing SplitScreen elements");
    const ScreenDefinition empty = readDefinition(QStringLiteral("<ScreenDefinition/>"));
    QVERIFY(empty.isNotNull());
    QVERIFY(!empty.isValid());
    QCOMPARE(empty.width(), -1);
}

void TestScreenDefinition::leafWithoutProgram()
{
    // A warning, not a critical message: the split is still laid out and the definition valid,
    // with -1 as its psID.
    QTest::ignoreMessage(QtWarningMsg, "SplitScreen: Missing value for psID");
    const ScreenDefinition definition = readDefinition(QStringLiteral(
        "<ScreenDefinition><SplitScreen nr=\"0\" widthRatio=\"1920\" heightRatio=\"1080\" "
        "splitting=\"None\" splitType=\"Default\"/></ScreenDefinition>"));
    QVERIFY(definition.isValid());
    QCOMPARE(definition.splitRects().size(), 1);
    QCOMPARE(definition.splitRects().first().psID, -1);
    QCOMPARE(definition.width(), 1920);
    QCOMPARE(definition.height(), 1080);
    QVERIFY(definition.mainRectCreated());
}

void TestScreenDefinition::aspectFittedRect_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");

    // Results are cut, not rounded: 1000 * 1080 / 1920 = 562.5 gives 562, and centring leaves
    // (1000 - 562) / 2 = 219 above.
    QTest::newRow("landscape-in-square") << 1920 << 1080 << QRect(0, 0, 1000, 1000) << QRect(0, 219, 1000, 562);
    // Here the height is the limit: 500 * 1920 / 1080 = 888.9 gives 888, with (2000 - 888) / 2 =
    // 556 to the left.
    QTest::newRow("landscape-in-wide") << 1920 << 1080 << QRect(0, 0, 2000, 500) << QRect(556, 0, 888, 500);
    QTest::newRow("portrait-in-square") << 1080 << 1920 << QRect(0, 0, 1000, 1000) << QRect(219, 0, 562, 1000);
    // Taking the full height here would make the result 562 wide in a
    // 100-pixel area; it is fitted to the width instead.
    QTest::newRow("portrait-in-narrow") << 1080 << 1920 << QRect(0, 0, 100, 1000) << QRect(0, 411, 100, 177);
    QTest::newRow("square-in-landscape") << 1000 << 1000 << QRect(0, 0, 1920, 1080) << QRect(420, 0, 1080, 1080);
    // The result is relative to the area: 50 and 70 do not appear in it, so a caller has to add
    // the origin itself.
    QTest::newRow("area-origin-is-ignored") << 1920 << 1080 << QRect(50, 70, 1000, 1000)
                                            << QRect(0, 219, 1000, 562);
}

void TestScreenDefinition::aspectFittedRect()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);

    // A single split makes the row's width and height the reference size that the aspect ratio is
    // taken from.
    const ScreenDefinition definition = readDefinition(definitionXml({{0, width, height}}));
    QCOMPARE(definition.aspectFittedRect(area), expected);
}

void TestScreenDefinition::toRect_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("width");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("right-three-quarters") << 0.25 << 0.75 << QRect(0, 0, 1000, 562) << QRect(250, 0, 750, 562);
    QTest::newRow("oversized-width-is-capped") << 0.0 << 1.2 << QRect(0, 0, 1000, 562) << QRect(0, 0, 1000, 562);
    QTest::newRow("not-a-number-is-whole") << 0.0 << qQNaN() << QRect(10, 20, 100, 50) << QRect(10, 20, 100, 50);
    // The origin of the area counts here, unlike in aspectFittedRect: 10 + 0.5 * 100 = 60. The
    // width of 33.33 is rounded up to 34.
    QTest::newRow("offset-area") << 0.5 << 0.3333 << QRect(10, 20, 100, 50) << QRect(60, 20, 34, 50);
}

void TestScreenDefinition::toRect()
{
    QFETCH(double, x);
    QFETCH(double, width);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);

    SplitRect rect;
    rect.x = x;
    // Top and height span the area, so a wrong result can be traced to x or width.
    rect.y = 0.0;
    rect.width = width;
    rect.height = 1.0;
    QCOMPARE(rect.toRect(area), expected);
}

void TestScreenDefinition::sameLayout()
{
    // Both definitions split in halves, 960 / 1920 and 8 / 16. Split numbers and one psID differ
    // too, and neither may count.
    const ScreenDefinition halves = readDefinition(definitionXml(
        {{0, 1920, 1080, "Vertical", "Default", -1, 1, 2}, {1, 960, 1080}, {2, 960, 1080}}));
    // Other units and other numbers, the same proportions.
    const ScreenDefinition scaled = readDefinition(definitionXml(
        {{3, 16, 9, "Vertical", "Default", -1, 7, 8}, {7, 8, 9, "None", "Default", 4}, {8, 8, 9}}));
    const ScreenDefinition quarter = readDefinition(definitionXml(
        {{0, 1920, 1080, "Vertical", "Default", -1, 1, 2}, {1, 480, 1080}, {2, 1440, 1080}}));
    QVERIFY(halves.hasSameLayout(scaled));
    QVERIFY(!halves.hasSameLayout(quarter));
    // Two null definitions count as the same layout, a null one and a real one do not.
    QVERIFY(ScreenDefinition().hasSameLayout(ScreenDefinition()));
    QVERIFY(!halves.hasSameLayout(ScreenDefinition()));
}

OV_TEST_MAIN(TestScreenDefinition)
#include "tst_screendefinition.moc"
