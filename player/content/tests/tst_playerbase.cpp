/*
 * Exercises the behaviour of the PlayerBase QML item: transitions, shader effects, fades,
 * geometry, visibility and background. Each test wires a fake controller and a fake split to the
 * item through a harness, emits their signals and reads back item properties. The shader tests go
 * further and compare pixels grabbed from the window. Finished animations are counted by the
 * split, and a transition's effects are cleared when the controller emits endAnimation.
 */
#include "fakeplayercontroller.h"
#include "fakesplit.h"
#include "playeritemharness.h"
#include "testconfig.h"
#include "xvfbtestmain.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// A content item with a colour per column, so that every quantisation
// step of a shader shows as a change along a row.
const QString GradientContent = QStringLiteral(
    "contentItem: Rectangle { width: 400; height: 300\n"
    "  gradient: Gradient { orientation: Gradient.Horizontal\n"
    "    GradientStop { position: 0.0; color: \"black\" } GradientStop { position: 1.0; color: \"white\" } } }");

// The runs of equal colour along the middle row of the grab.
int colourRuns(const QImage &image)
{
    // Counts the changes between neighbouring pixels plus one for the first run, so a row of
    // colours a a b b gives 2. An equal colour further along the row starts a new run.
    const int y = image.height() / 2;
    int runs = 1;
    for (int x = 1; x < image.width(); ++x) {
        if (image.pixel(x, y) != image.pixel(x - 1, y))
            ++runs;
    }
    return runs;
}

} // namespace

class tst_PlayerBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { playerTestConfig(); }

    void relativePropertyTransition()
    {
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("PlayerBase"), &controller, &split, GradientContent);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        QQuickItem *content = harness.contentItem();
        QVERIFY(content);
        QCOMPARE(content->parentItem(), harness.item());

        QList<qreal> positions;
        // Every step of the animation is recorded, so that both its ends and its direction can be
        // checked afterwards.
        connect(content, &QQuickItem::xChanged, this, [&] { positions << content->x(); });
        // A relative transition multiplies its start and end by the named property: from 1.0 x
        // width = 400 to 0.0 x width = 0, so the content slides in from the right edge.
        emit controller.causeAnimation(TransitionInfo(TransitionInfo::PropertyTransition, QStringLiteral("x"), 400, 1.0,
                                                      0.0, 0, true, QStringLiteral("width")));
        QCOMPARE(harness.item()->z(), 3.0); // raised during a foreground transition
        QTRY_COMPARE(split.animationsDone, 1);
        QVERIFY(positions.size() >= 2);
        // The first recorded step may already be a little way along, hence 380 rather than 400.
        // After it x may not increase, and it must end exactly at 0.
        QVERIFY2(positions.first() >= 380.0, qPrintable(QString::number(positions.first())));
        QCOMPARE(positions.last(), 0.0);
        for (int i = 1; i < positions.size(); ++i)
            QVERIFY(positions.at(i) <= positions.at(i - 1));

        // Values that no finished transition would leave behind, set by hand to prove that
        // endAnimation resets scale, opacity and x whatever was animated.
        content->setScale(0.5);
        content->setOpacity(0.3);
        content->setX(17);
        emit controller.endAnimation();
        QVERIFY(!harness.shaderItem()->isVisible());
        QCOMPARE(content->scale(), 1.0);
        QCOMPARE(content->opacity(), 1.0);
        QCOMPARE(content->x(), 0.0);
    }

    void shaderTransitionShowsAndHides()
    {
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("PlayerBase"), &controller, &split, GradientContent);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        // The item starts hidden, and in Qt Quick isVisible() is false for a child of a hidden
        // item, so it has to be shown before the shader's visibility means anything.
        emit controller.visibleChanged(true);
        QQuickItem *shader = harness.shaderItem();
        QVERIFY(shader);
        emit controller.causeAnimation(TransitionInfo(TransitionInfo::ShaderTransition, QStringLiteral("fade"), 300, 0.0,
                                                      1.0, 0, false, QString(), QStringLiteral(":/glsl/drop.glsl")));
        QVERIFY(shader->isVisible());
        QCOMPARE(shader->property("shaderSource").toString(), QStringLiteral(":/glsl/drop.glsl"));
        // Setting the source path must also have loaded the shader's code.
        QVERIFY(!shader->property("fragmentShader").toByteArray().isEmpty());
        // The fade runs from 0 to 1. Hiding the shader is left to endAnimation, which also leaves
        // the content fully opaque.
        QTRY_COMPARE(shader->property("fade").toDouble(), 1.0);
        emit controller.endAnimation();
        QVERIFY(!shader->isVisible());
        QCOMPARE(harness.contentItem()->opacity(), 1.0);
    }

    // The pixelate shader's quantisation: 32 blocks per texture length at
    // fade 0.5, 532 steps at fade 0 (finer than the grab's 400 pixels).
    void pixelateBlocks_data()
    {
        QTest::addColumn<double>("fade");
        QTest::addColumn<int>("minRuns");
        QTest::addColumn<int>("maxRuns");
        // With 32 blocks each is 400 / 32 = 12.5 pixels wide, and neighbouring blocks differ by
        // about 255 / 32 = 8 grey levels, so each block shows as exactly one run.
        QTest::newRow("coarsest-at-half") << 0.5 << 32 << 32;
        // An 8-bit ramp has at most 256 greys over 400 pixels, so some neighbours are equal even
        // without visible blocks. The lower bound of 200 leaves room for that, and 400 is one run
        // per pixel.
        QTest::newRow("fine-at-start") << 0.0 << 200 << 400;
    }

    void pixelateBlocks()
    {
        QFETCH(double, fade);
        QFETCH(int, minRuns);
        QFETCH(int, maxRuns);
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("PlayerBase"), &controller, &split, GradientContent);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        emit controller.visibleChanged(true);
        // A transition that holds the fade where it is.
        emit controller.causeAnimation(TransitionInfo(TransitionInfo::ShaderTransition, QStringLiteral("fade"), 600000,
                                                      fade, fade, 0, false, QString(),
                                                      QStringLiteral(":/glsl/pixelate.glsl")));
        QVERIFY(QTest::qWaitForWindowExposed(harness.window()));
        // The property reaches the requested value only when the transition applies it, so the
        // pixels are not looked at before.
        QTRY_VERIFY_WITH_TIMEOUT(harness.shaderItem()->property("fade").toDouble() == fade, 5000);
        int runs = 0;
        // An early grab may not show the effect yet, so the window is grabbed again until the
        // count fits. Declaring runs outside lets the condition assign it once and test it against
        // both bounds.
        QTRY_VERIFY_WITH_TIMEOUT((runs = colourRuns(harness.window()->grabWindow())) >= minRuns && runs <= maxRuns,
                                 10000);
    }

    // The tiles and turn-page shaders at half their course, by the colour at
    // points of the item (in its own coordinates, 0..1 from the top left):
    // black where the shader leaves nothing of the picture.
    void shaderPixels_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QColor>("expected");
        const QColor blue(0, 0, 255);
        const QColor black(0, 0, 0);
        // 4 x 4 tiles, the bottom-right first, each shifted right by
        // (2 fade - 0.05 n)^2: at 0.5 the bottom row keeps only its left
        // tile, moved to 0.72..0.97; the top row's tiles have moved by 0.06
        // to 0.16, leaving gaps at their left edges.
        const QString tiles = QStringLiteral(":/glsl/tiles.glsl");
        // With n counted from the bottom right, the bottom row has shifts of 1, 0.9025, 0.81 and
        // 0.7225. The first three push their tiles past the right edge, so 0.3 is bare.
        QTest::newRow("tiles-bottom-row-gone") << tiles << QPointF(0.3, 0.875) << black;
        // The left tile of that row, n = 3, moves from 0..0.25 to 0.7225..0.9725. It covers 0.85
        // but not the 0.99 of the next row.
        QTest::newRow("tiles-bottom-left-tile-moved") << tiles << QPointF(0.85, 0.875) << blue;
        QTest::newRow("tiles-bottom-row-past-it") << tiles << QPointF(0.99, 0.875) << black;
        // The top left tile has n = 15 and a shift of (1 - 0.75)^2 = 0.0625, so it covers
        // 0.0625..0.3125: 0.03 lies in the gap and 0.2 on the tile.
        QTest::newRow("tiles-top-left-gap") << tiles << QPointF(0.03, 0.125) << black;
        QTest::newRow("tiles-top-left-tile") << tiles << QPointF(0.2, 0.125) << blue;
        // The top right tile has n = 12 and a shift of 0.16, so it starts at 0.91, and 0.95 is
        // still on it.
        QTest::newRow("tiles-top-right-tile") << tiles << QPointF(0.95, 0.125) << blue;
        // The fold at half its way: x + 0.4 y = 0.7. Beyond it nothing,
        // next to it the page's back (half white), far from it the page.
        const QString turnPage = QStringLiteral(":/glsl/turnpage.glsl");
        // Here x + 0.4 y = 1.1, well beyond the fold at 0.7.
        QTest::newRow("turnpage-turned-away") << turnPage << QPointF(0.9, 0.5) << black;
        // Here the sum is 0.62, just short of the fold. Blue mixed half with white would be (128,
        // 128, 255), and the expected colour is about 5 per cent darker.
        QTest::newRow("turnpage-back-of-the-page") << turnPage << QPointF(0.5, 0.3) << QColor(121, 121, 243);
        // The sum is 0.07, far from the fold, so the plain blue page shows.
        QTest::newRow("turnpage-front-of-the-page") << turnPage << QPointF(0.05, 0.05) << blue;
    }

    void shaderPixels()
    {
        QFETCH(QString, shader);
        QFETCH(QPointF, point);
        QFETCH(QColor, expected);
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(
            QStringLiteral("PlayerBase"), &controller, &split,
            QStringLiteral("contentItem: Rectangle { width: 400; height: 300; color: \"blue\" }"));
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        emit controller.visibleChanged(true);
        emit controller.causeAnimation(TransitionInfo(TransitionInfo::ShaderTransition, QStringLiteral("fade"), 600000,
                                                      0.5, 0.5, 0, false, QString(), shader));
        QVERIFY(QTest::qWaitForWindowExposed(harness.window()));
        QTRY_VERIFY_WITH_TIMEOUT(harness.shaderItem()->property("fade").toDouble() == 0.5, 5000);
        // A tolerance of 24 per channel allows for rounding and blending, yet keeps blue, black
        // and the page's back apart, since these differ by more than 100 in at least one channel.
        const auto near = [&expected](const QColor &colour) {
            return qAbs(colour.red() - expected.red()) <= 24 && qAbs(colour.green() - expected.green()) <= 24
                && qAbs(colour.blue() - expected.blue()) <= 24;
        };
        QColor seen;
        // Points from 0 to 1 are scaled by 399 and 299, the last pixel indexes of a 400 x 300
        // picture, so (0.3, 0.875) reads pixel (119, 261). The last colour read stays in seen for
        // the failure message.
        QTRY_VERIFY2_WITH_TIMEOUT(
            near(seen = harness.window()->grabWindow().pixelColor(int(point.x() * 399), int(point.y() * 299))),
            qPrintable(seen.name()), 10000);
    }

    void fades_data()
    {
        QTest::addColumn<bool>("fadeIn");
        QTest::newRow("out") << false;
        QTest::newRow("in") << true;
    }

    void fades()
    {
        QFETCH(bool, fadeIn);
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("PlayerBase"), &controller, &split, GradientContent);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        // Fades are started by the split, not by the controller as transitions are.
        if (fadeIn)
            emit split.startFadeIn();
        else
            emit split.startFadeOut();
        QTRY_COMPARE_WITH_TIMEOUT(split.animationsDone, 1, 5000);
        // Full opacity is also where an untouched item stands, so for the fade in it is the count
        // above that shows an animation ran.
        QCOMPARE(harness.contentItem()->opacity(), fadeIn ? 1.0 : 0.0);
    }

    void geometryMovesOnlyOverlays_data()
    {
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<double>("z");
        // An overlay rests at z 6, above plain splits at 2 and also above the 3 that a plain split
        // gets during a foreground transition.
        QTest::newRow("overlay") << true << 6.0;
        QTest::newRow("plain-split") << false << 2.0;
    }

    void geometryMovesOnlyOverlays()
    {
        QFETCH(bool, overlay);
        QFETCH(double, z);
        FakePlayerController controller;
        FakeSplit split(overlay);
        PlayerItemHarness harness(QStringLiteral("PlayerBase"), &controller, &split, GradientContent);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        QCOMPARE(harness.item()->z(), z);
        controller.setGeometry(30, 40, 200, 100);
        QQuickItem *rect = harness.splitRect();
        // A plain split keeps its place and its full width of 400 whatever geometry the controller
        // reports. An overlay takes all of it over.
        QCOMPARE(rect->x(), overlay ? 30.0 : 0.0);
        QCOMPARE(rect->y(), overlay ? 40.0 : 0.0);
        QCOMPARE(rect->width(), overlay ? 200.0 : 400.0);
        QCOMPARE(harness.item()->width(), 200.0); // bound to the controller in both
    }

    void visibilityAndRendering()
    {
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("PlayerBase"), &controller, &split, GradientContent);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        QQuickItem *item = harness.item();
        QVERIFY(!item->isVisible());

        emit controller.assureRendering(true);
        QVERIFY(item->isVisible());
        QCOMPARE(item->property("playerVisible").toBool(), true);
        // Qt Quick skips items of opacity 0 when drawing, so a tiny value keeps the item rendered
        // while it is practically invisible. The z of 1 puts it below the resting value of 2.
        QCOMPARE(item->opacity(), 0.005);
        QCOMPARE(item->z(), 1.0);
        emit controller.assureRendering(false);
        // Ending the forced rendering must restore all three: visibility, opacity and z. Otherwise
        // the item would stay nearly transparent when it is shown for real.
        QVERIFY(!item->isVisible());
        QCOMPARE(item->opacity(), 1.0);
        QCOMPARE(item->z(), 2.0);

        emit controller.visibleChanged(true);
        QVERIFY(item->isVisible());
        // Showing the item also makes its content the split's active content.
        QCOMPARE(harness.splitRect()->property("activeContentItem").value<QQuickItem *>(), harness.contentItem());
        emit controller.assureSeeThrough(true);
        // Any opacity below 1 makes the scene graph blend the item with what lies behind it, and
        // 0.995 does so with hardly a visible change.
        QCOMPARE(item->opacity(), 0.995);
        emit controller.assureSeeThrough(false);
        QCOMPARE(item->opacity(), 1.0);

        controller.setBackground(QColor(Qt::red));
        // The controller's background colour ends up on the split's rectangle, not on the content
        // item.
        QCOMPARE(harness.splitRect()->property("splitColor").value<QColor>(), QColor(Qt::red));
    }
};

OV_TEST_XVFB_MAIN(tst_PlayerBase)
#include "tst_playerbase.moc"
