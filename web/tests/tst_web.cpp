/*
 * Runs the placement rule against a table of rectangles and displays, then checks that bad values
 * leave the stored state alone. placement_data() supplies the rows and placement() runs once for
 * each, handing them to the static computeGeometry(), so these cases need no real display or
 * window. The last test goes through the process-wide Web instance instead and depends on the
 * displays the platform reports.
 */
#include "testsupport/guitestmain.h"
#include "web/web.h"

#include <QtTest>

#include <optional>

// QTest keeps the table cells as meta types, so the optional has to be declared before it can be a
// column.
Q_DECLARE_METATYPE(std::optional<QRect>)

// Where the window goes for a requested rectangle on a display.
class TestWeb : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void screenNumberOutsideTheDisplaysIsIgnored();
};

void TestWeb::placement_data()
{
    QTest::addColumn<QRect>("windowDim");
    QTest::addColumn<std::optional<QRect>>("display");
    QTest::addColumn<std::optional<QRect>>("geometry");
    QTest::addColumn<int>("visibility");
    const QRect first(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    const std::optional<QRect> none;
    // The offset counts from the display's corner: 1920 + 100 gives x 2020, 0 + 50 gives y 50, and
    // the size is kept.
    QTest::newRow("fits: moved to the display's corner")
            << QRect(100, 50, 800, 600) << std::optional<QRect>(second)
            << std::optional<QRect>(QRect(2020, 50, 800, 600)) << int(QWindow::Windowed);
    QTest::newRow("no rectangle: full screen") << QRect() << std::optional<QRect>(second)
                                               << std::optional<QRect>(second) << int(QWindow::FullScreen);
    // One full side is enough: 1920 reaches the display's width although 500 is well below 1080.
    QTest::newRow("as wide as the display: full screen")
            << QRect(0, 0, 1920, 500) << std::optional<QRect>(first) << std::optional<QRect>(first)
            << int(QWindow::FullScreen);
    QTest::newRow("as high as the display: full screen")
            << QRect(10, 10, 500, 1024) << std::optional<QRect>(second) << std::optional<QRect>(second)
            << int(QWindow::FullScreen);
    QTest::newRow("one pixel smaller: windowed")
            << QRect(0, 0, 1919, 1079) << std::optional<QRect>(first)
            << std::optional<QRect>(QRect(0, 0, 1919, 1079)) << int(QWindow::Windowed);
    QTest::newRow("no display, no rectangle: left to the window system")
            << QRect() << none << none << int(QWindow::AutomaticVisibility);
    QTest::newRow("no display, zero width") << QRect(5, 5, 0, 100) << none << none
                                            << int(QWindow::AutomaticVisibility);
    QTest::newRow("no display: the rectangle as it is")
            << QRect(5, 6, 300, 200) << none << std::optional<QRect>(QRect(5, 6, 300, 200))
            << int(QWindow::Windowed);
}

void TestWeb::placement()
{
    QFETCH(QRect, windowDim);
    QFETCH(std::optional<QRect>, display);
    QFETCH(std::optional<QRect>, geometry);
    QFETCH(int, visibility);
    const Web::Placement result = Web::computeGeometry(windowDim, display);
    QCOMPARE(result.geometry, geometry);
    QCOMPARE(int(result.visibility), visibility);
}

void TestWeb::screenNumberOutsideTheDisplaysIsIgnored()
{
    Web *web = Web::instance();
    const int displays = QGuiApplication::screens().size();
    web->setScreenNr(displays);
    for (int wrong : {0, -1, displays + 1, 5})
        web->setScreenNr(wrong);
    QCOMPARE(web->screenNr(), displays);
    // The refused rectangle leaves the default null QRect, which holds only while nothing has
    // stored one in this shared instance before.
    web->setWindowDim(QRect(0, 0, 0, 10));
    QCOMPARE(web->windowDim(), QRect());
}

OV_TEST_GUI_MAIN(TestWeb)
#include "tst_web.moc"
