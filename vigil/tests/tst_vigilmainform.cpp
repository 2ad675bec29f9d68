/*
 * Loads the real QML window over a live Vigil model and checks its layout, colours and painted
 * pixels against known figures. main brings up a private X server before the application object;
 * initTestCase then writes three service records, lets one real collecting cycle finish and turns
 * collecting off, so later figures come from the test's own calls to the model's handlers. The
 * handlers mostly just store what they get, so a test emits the model's change signals itself
 * before it looks at the window. The test functions share one model, one window and one settable
 * clock and run in declaration order, which is why they put back the size, the clock and the
 * series they changed.
 */
#include "vigil/vigil.h"
#include "vigil/vigilclock.h"
#include "vigil/vigilconfig.h"
#include "vigil/vigilcontroller.h"

#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "testsupport/boxroot.h"
#include "testsupport/privatebus.h"
#include "testsupport/xvfbdisplay.h"

#include <QDir>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <memory>

// The watcher's window (main.qml with its form) over a model whose figures
// the test sets through the model's handlers: sizes at three window sizes,
// the colours of stability and log counts, what the charts draw, and the
// whole window against a checked-in picture.
class TestVigilMainForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleAndMinimumSize();
    void scalesWithTheWindow_data();
    void scalesWithTheWindow();
    void stabilityColours_data();
    void stabilityColours();
    void logColoursAndServiceRows();
    void chartShowsTheNewestValues();
    void matchesTheReferencePicture();

private:
    void resize(int width, int height);
    QQuickItem *item(const QString &name) const;
    QRectF sceneRect(const QString &name) const;
    // The current service's figures at a fixed moment.
    void feedFixedFigures();

    // The test clock's base: creation times, stable times and the play time in the reference
    // picture are all offsets from this moment.
    const QDateTime m_start = QDateTime(QDate(2026, 6, 13), QTime(12, 0), Qt::UTC);
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<Vigil> m_model;
    QObject m_application;
    // Owned by m_application, its parent, and therefore not deleted by hand.
    VigilController *m_controller = nullptr;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Points into the engine's root objects and dangles once cleanupTestCase has reset the engine.
    QQuickWindow *m_window = nullptr;
};

void TestVigilMainForm::initTestCase()
{
    // The model sends a heartbeat from its constructor, so the private bus has to be up before the
    // model is made.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // Set before the model exists, so that times recorded during its first cycle already come from
    // the fixed clock.
    vigilclock::setNowForTesting(m_start);
    // The model reads the list of services in its constructor; records written later would get no
    // statistics and no rows.
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    QVERIFY(services.ensureFolder());
    for (const char *name : {"ovAlpha", "ovPlayer", "ovVigil"}) {
        servicemanager::ServiceRecord record;
        record.name = name;
        record.displayName = name;
        record.commandLine = {"/bin/true"};
        QVERIFY(services.write(record));
    }

    qmlRegisterType<Vigil>("com.orvanta.player", 1, 0, "Vigil");
    m_model = std::make_unique<Vigil>();
    // The cycle's end reaches the model as a queued call, so it cannot be handled before the event
    // loop runs and a spy made after the constructor does not miss it. The model emits dataChanged
    // only after the collecting thread has stopped, so no worker is left to mix real figures into
    // the fixed ones.
    QSignalSpy firstCycle(m_model.get(), &Vigil::dataChanged);
    QVERIFY(firstCycle.wait(10000));
    m_model->setCollectingForTesting(false);
    feedFixedFigures();

    m_controller = new VigilController(&m_application, m_model.get());
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // The context properties are in place before load, so the bindings find them when they are
    // first evaluated.
    m_engine->rootContext()->setContextProperty(QStringLiteral("version"), QStringLiteral("11.3.2"));
    m_engine->rootContext()->setContextProperty(QStringLiteral("vigil"), m_model.get());
    m_engine->rootContext()->setContextProperty(QStringLiteral("vigilcontroller"), m_controller);
    m_engine->rootContext()->setContextProperty(QStringLiteral("config"), VigilConfig::instance());
    m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestVigilMainForm::cleanupTestCase()
{
    // The engine goes first because the window's bindings still read the model.
    m_engine.reset();
    m_model.reset();
    vigilclock::setNowForTesting(QDateTime());
}

void TestVigilMainForm::feedFixedFigures()
{
    const QString alpha = QStringLiteral("ovAlpha");
    // The running state comes first: the handlers below drop figures of a service not known to be
    // running. A change to running also starts the series anew, but a second call with the same
    // map changes nothing, so a caller that wants a fresh series must reset it itself.
    m_model->onServicesRunningChanged({{alpha, true}, {QStringLiteral("ovPlayer"), false}});
    // 3725 seconds are 1 h 2 min 5 s, which puts the creation at 10:57:55.
    m_model->onServiceCreationTimeChanged(alpha, m_start.addSecs(-3725));
    // Base figures indexed by the kind's number, so there must be one entry for each of the
    // serviceResourceStatCount kinds.
    const int figures[] = {120, 640, 35, 12};
    for (int cycle = 0; cycle < 40; ++cycle) {
        // The remainder keeps every series moving within 0 to 10 above its base without random
        // numbers: kind 0 gives 120, 127, 123 for the first three cycles.
        for (int kind = 0; kind < serviceResourceStatCount; ++kind)
            m_model->onServiceResourceStatChanged(alpha, static_cast<ServiceResourceStats>(kind),
                                                  figures[kind] + (cycle * 7 + kind * 3) % 11);
        // These are running totals, from which the model derives rates. For a kind numbered 0 the
        // totals begin 0, 8, 16, 24, 12: the rates are 0, 8, 8, 8 and then 12, because a total
        // that falls is taken as that of a new process.
        for (int kind : {readRateStat, writeRateStat})
            m_model->onServiceIORateChanged(alpha, static_cast<ServiceIORateStats>(kind),
                                            cycle * (kind + 1) * 3 + (cycle % 4) * 5);
        // No per-process network counters here.
        m_model->onServiceIORateChanged(alpha, receiveRateStat, 0);
        m_model->onServiceIORateChanged(alpha, sendRateStat, 0);
    }
    emit m_model->dataChanged();
}

void TestVigilMainForm::resize(int width, int height)
{
    m_window->setWidth(width);
    m_window->setHeight(height);
    // The window system applies a new size asynchronously, so both dimensions are awaited on the
    // form itself before a caller measures anything.
    QTRY_COMPARE(item(QStringLiteral("vigilMainForm"))->width(), qreal(width));
    QTRY_COMPARE(item(QStringLiteral("vigilMainForm"))->height(), qreal(height));
}

namespace {

// Repeaters and views parent their items visually only, so the visual tree
// is searched rather than the object tree.
QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    // Depth first, with the starting item included, and the first match wins. The starting item
    // must not be null.
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

QQuickItem *TestVigilMainForm::item(const QString &name) const
{
    return findItem(m_window->contentItem(), name);
}

QRectF TestVigilMainForm::sceneRect(const QString &name) const
{
    const QQuickItem *found = item(name);
    // A missing item gives a null rectangle, whose isValid() is false; so does an item without
    // width or height.
    if (!found)
        return QRectF();
    // Scene coordinates make items at different depths of the tree comparable.
    return found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
}

void TestVigilMainForm::titleAndMinimumSize()
{
    QCOMPARE(m_window->title(), QStringLiteral("Orvanta Vigil"));
    // The minimum is also the base size from which the scaling test takes its factors.
    QCOMPARE(m_window->minimumWidth(), 1088);
    QCOMPARE(m_window->minimumHeight(), 640);
}

void TestVigilMainForm::scalesWithTheWindow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<qreal>("horizontal");
    QTest::addColumn<qreal>("vertical");
    QTest::addColumn<qreal>("fonts");
    // Factors are relative to 1088 x 640. The second row stretches the height alone and expects
    // the fonts to stay as they were: in both rows the font factor is the smaller of the other
    // two.
    QTest::newRow("2176 x 1280") << 2176 << 1280 << 2.0 << 2.0 << 2.0;
    QTest::newRow("1088 x 1280") << 1088 << 1280 << 1.0 << 2.0 << 1.0;
}

void TestVigilMainForm::scalesWithTheWindow()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(qreal, horizontal);
    QFETCH(qreal, vertical);
    QFETCH(qreal, fonts);
    const QStringList panels{QStringLiteral("statusPanel"),        QStringLiteral("resourcesPanel"),
                             QStringLiteral("servicesPanel"),      QStringLiteral("loggingPanel"),
                             QStringLiteral("resourceChartPanel"), QStringLiteral("rateChartPanel")};
    // The base rectangles are measured at the minimum size first; everything after the second
    // resize is compared with them.
    resize(1088, 640);
    QHash<QString, QRectF> base;
    for (const QString &panel : panels) {
        base.insert(panel, sceneRect(panel));
        QVERIFY2(base.value(panel).isValid(), qPrintable(panel));
    }
    const qreal baseFont = item(QStringLiteral("resourcesTitle"))->property("font").value<QFont>().pointSizeF();

    resize(width, height);
    for (const QString &panel : panels) {
        const QRectF was = base.value(panel);
        const QRectF now = sceneRect(panel);
        const QString where = panel + QStringLiteral(": ") + QString::number(now.x()) + QLatin1Char(',')
            + QString::number(now.y()) + QLatin1Char(' ') + QString::number(now.width()) + QLatin1Char('x')
            + QString::number(now.height());
        // Positions may be rounded to whole pixels, hence the tolerance: a panel at x = 10 must
        // land between 18.5 and 21.5 when the width doubles.
        QVERIFY2(qAbs(now.x() - was.x() * horizontal) <= 1.5, qPrintable(where));
        QVERIFY2(qAbs(now.width() - was.width() * horizontal) <= 1.5, qPrintable(where));
        QVERIFY2(qAbs(now.y() - was.y() * vertical) <= 1.5, qPrintable(where));
        QVERIFY2(qAbs(now.height() - was.height() * vertical) <= 1.5, qPrintable(where));
    }
    QCOMPARE(item(QStringLiteral("resourcesTitle"))->property("font").value<QFont>().pointSizeF(), baseFont * fonts);
    resize(1088, 640);
}

void TestVigilMainForm::stabilityColours_data()
{
    QTest::addColumn<int>("stableSeconds");
    QTest::addColumn<QColor>("colour");
    // The rows sit on both sides of each threshold and show that the threshold itself already
    // belongs to the better colour.
    QTest::newRow("9 s") << 9 << QColor(QStringLiteral("red"));
    QTest::newRow("10 s") << 10 << QColor(QStringLiteral("darkorange"));
    QTest::newRow("59 s") << 59 << QColor(QStringLiteral("darkorange"));
    QTest::newRow("60 s") << 60 << QColor(QStringLiteral("darkgreen"));
}

// The thresholds are the defaults, 10 and 60 seconds.
void TestVigilMainForm::stabilityColours()
{
    QFETCH(int, stableSeconds);
    QFETCH(QColor, colour);
    const ResourceStat *handles = m_model->currentServiceHandleCount();
    QVERIFY(handles);
    // Counted from the moment the handle count last became stable, not from m_start, so the result
    // does not depend on when the figures were fed.
    vigilclock::setNowForTesting(handles->stableTime().addSecs(stableSeconds));
    // Moving the clock notifies nobody; refreshTime emits timeChanged, which the model passes on
    // to each resource figure.
    m_model->refreshTime();
    QCOMPARE(handles->stableSeconds(), stableSeconds);
    QTRY_COMPARE(item(QStringLiteral("resourceRow_Handles"))->property("color").value<QColor>(), colour);
    vigilclock::setNowForTesting(m_start);
    m_model->refreshTime();
}

void TestVigilMainForm::logColoursAndServiceRows()
{
    m_model->onServiceLogWarningsChanged({{QStringLiteral("ovAlpha"), 3}, {QStringLiteral("ovPlayer"), 2}});
    m_model->onServiceLogErrorsChanged({{QStringLiteral("ovPlayer"), 1}});
    // The two handlers only store the maps, and the signal they can cause comes just once, when
    // logs first count as parsed. Without this emit the rows could keep their old colours.
    emit m_model->logsChanged();
    QTRY_COMPARE(item(QStringLiteral("logRow_ovAlpha"))->property("color").value<QColor>(),
                 QColor(QStringLiteral("darkorange")));
    // The player has two warnings and one error, so this also shows that an error outranks
    // warnings. ovVigil is in neither map and counts as zero.
    QCOMPARE(item(QStringLiteral("logRow_ovPlayer"))->property("color").value<QColor>(), QColor(QStringLiteral("red")));
    QCOMPARE(item(QStringLiteral("logRow_ovVigil"))->property("color").value<QColor>(),
             QColor(QStringLiteral("black")));

    // The watcher's own row is still created, but hidden and without height, so it leaves no gap
    // in the list.
    const QQuickItem *ownRow = item(QStringLiteral("serviceRow_ovVigil"));
    QVERIFY(ownRow);
    QVERIFY(!ownRow->isVisible());
    QCOMPARE(ownRow->height(), 0.0);
    QVERIFY(item(QStringLiteral("serviceRow_ovAlpha"))->isVisible());
}

// Only the handles are drawn: a series longer than the canvas starts at the
// canvas's left with its value n - width and ends at the right edge with the
// newest one.
void TestVigilMainForm::chartShowsTheNewestValues()
{
    // Searched for inside its panel, because a search of the whole window would return the first
    // item named chart, wherever it is.
    QQuickItem *canvas = findItem(item(QStringLiteral("resourceChartPanel")), QStringLiteral("chart"));
    QVERIFY(canvas);
    // Values are drawn from column 7 to the last one, which leaves width - 7 places. The window
    // must have told the model the same number.
    const int space = int(canvas->width()) - 7;
    QCOMPARE(m_model->resourceChartValueQuantity(), space);
    // With the other series off, only the handles set the scale and no other line can cover
    // theirs.
    m_model->setDisplayMemoryUsageChart(false);
    m_model->setDisplayVirtualMemoryUsageChart(false);
    m_model->setDisplayThreadCountChart(false);

    const QString alpha = QStringLiteral("ovAlpha");
    m_model->resetServiceStats(alpha);
    const int n = space + 50;
    for (int i = 0; i < n; ++i) {
        // The first 50 values are too old to be shown and are the highest. Of the visible ones the
        // first is 50, the last 90 and the rest 10, so each end of the line can be told apart by
        // its height.
        const int value = i < 50 ? 180 : (i == 50 ? 50 : (i == n - 1 ? 90 : 10));
        m_model->onServiceResourceStatChanged(alpha, handleCountStat, value);
    }
    emit m_model->dataChanged();
    // The highest visible value, 90, is scaled to 200. Had one of the old 180s been counted, the
    // result would be 300.
    QCOMPARE(m_model->getResourceChartMaximumValue(), 200);
    QMetaObject::invokeMethod(item(QStringLiteral("vigilMainForm")), "repaintCharts");

    const int chartBottom = int(canvas->height()) - 4;
    const QPointF origin = canvas->mapToScene(QPointF(0, 0));
    auto isBlue = [](QRgb pixel) { return qBlue(pixel) > 150 && qRed(pixel) < 110 && qGreen(pixel) < 110; };
    // Blue within a pixel of the height that value has in the column.
    auto drawnAt = [&](const QImage &grab, int column, int value) {
        // Zero lies on chartBottom and 200 at y = 1. With a canvas 205 high chartBottom is 201 and
        // one unit is one pixel, so 90 is looked for at y = 111.
        const int y = qRound(chartBottom - value / (200.0 / (chartBottom - 1)));
        for (int dy = -1; dy <= 1; ++dy) {
            if (isBlue(grab.pixel(int(origin.x()) + column, int(origin.y()) + y + dy)))
                return true;
        }
        return false;
    };
    QImage grab;
    // The comma expression grabs a new picture at each try, until the newest value has been
    // painted in the last column.
    QTRY_VERIFY((grab = m_window->grabWindow(), drawnAt(grab, int(canvas->width()) - 1, 90)));
    QVERIFY(drawnAt(grab, 7, 50));
    QVERIFY(drawnAt(grab, 20, 10));
    // No column may show a value that has moved out on the left.
    for (int column = 7; column < int(canvas->width()); ++column)
        QVERIFY2(!drawnAt(grab, column, 180), qPrintable(QString::number(column)));

    m_model->setDisplayMemoryUsageChart(true);
    m_model->setDisplayVirtualMemoryUsageChart(true);
    m_model->setDisplayThreadCountChart(true);
    // Needed because feedFixedFigures reports an unchanged running state, which resets nothing;
    // its samples would otherwise follow the ones made here.
    m_model->resetServiceStats(alpha);
    feedFixedFigures();
}

// OV_VIGIL_WRITE_REFERENCE=<file> writes the picture instead (after a
// deliberate change of the window).
void TestVigilMainForm::matchesTheReferencePicture()
{
    resize(1088, 640);
    // The play time in the picture becomes 3725 + 75 = 3800 seconds, and the 75 seconds lie beyond
    // the 60 second threshold.
    vigilclock::setNowForTesting(m_start.addSecs(75));
    m_model->refreshTime();
    // Each map replaces the previous one whole, so the picture does not depend on the counts an
    // earlier test left.
    m_model->onServiceLogWarningsChanged({{QStringLiteral("ovAlpha"), 3}});
    m_model->onServiceLogErrorsChanged({{QStringLiteral("ovPlayer"), 1}});
    emit m_model->logsChanged();
    emit m_model->dataChanged();
    QMetaObject::invokeMethod(item(QStringLiteral("vigilMainForm")), "repaintCharts");
    QImage picture;
    QTRY_VERIFY((picture = m_window->grabWindow().convertToFormat(QImage::Format_RGB32),
                 !picture.isNull() && picture.size() == QSize(1088, 640)));
    const QString target = qEnvironmentVariable("OV_VIGIL_WRITE_REFERENCE");
    if (!target.isEmpty()) {
        QVERIFY(picture.save(target));
        // Skipping keeps a run that only wrote the picture from being reported as a passed
        // comparison.
        QSKIP("reference written");
    }
    const QImage reference = QImage(QFINDTESTDATA("data/window.png")).convertToFormat(QImage::Format_RGB32);
    // A reference that could not be loaded has size 0 x 0 and fails here; equal sizes also keep
    // the pixel reads below within both pictures.
    QCOMPARE(reference.size(), picture.size());
    // Font rendering may differ by a shade at glyph edges; layout, texts and
    // colours may not.
    int different = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = picture.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            // The largest difference of the three channels, so a change in a single colour is not
            // averaged away. 48 is still accepted, 49 counts.
            const int delta =
                qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
            if (delta > 48)
                ++different;
        }
    }
    // One pixel in 500 may differ: 696320 / 500 gives 1392 for the 1088 x 640 window.
    QVERIFY2(different <= picture.width() * picture.height() / 500, qPrintable(QString::number(different)));
}

// The window on a private X server, large enough for the doubled size.
int main(int argc, char **argv)
{
    ov::test::boxRoot();
    ov::test::XvfbDisplay display({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("2400x1400x24")});
    if (!display.isRunning()) {
        std::fprintf(stderr, "No X server: %s\n", qPrintable(display.errorString()));
        return 1;
    }
    // Both variables must be set before the application object, which chooses its platform plugin
    // and connects to the display while it is constructed.
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    // As the program draws it.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("material"));
    // Declared after the display, so it is destroyed first and the X server outlives its client.
    QGuiApplication app(argc, argv);
    TestVigilMainForm test;
    // Gives QFINDTESTDATA the source folder in which to look for the reference picture.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_vigilmainform.moc"
