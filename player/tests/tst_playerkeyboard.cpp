#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QImage>
#include <QProcess>
#include <QVector>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using Recorder = ov::test::ScreenRecorder;

const QColor pictureColour(0, 0, 255);

bool near(QRgb pixel, int red, int green, int blue, int tolerance)
{
    return qAbs(qRed(pixel) - red) <= tolerance && qAbs(qGreen(pixel) - green) <= tolerance
        && qAbs(qBlue(pixel) - blue) <= tolerance;
}

// The dark keyboard preset's panel and keys: greys between #444444 and
// #696969.
bool keyboardGrey(QRgb pixel)
{
    return qAbs(qRed(pixel) - qGreen(pixel)) < 12 && qAbs(qGreen(pixel) - qBlue(pixel)) < 12 && qRed(pixel) >= 0x38
        && qRed(pixel) <= 0x78;
}

double keyboardShare(const QImage &grab, const QRect &area)
{
    const QRect inside = area.intersected(grab.rect());
    if (inside.isEmpty())
        return 0;
    qint64 grey = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            grey += keyboardGrey(grab.pixel(x, y)) ? 1 : 0;
    }
    return double(grey) / (double(inside.width()) * inside.height());
}

// Keyboard pixels outside area (and the few pixels of its shadow around it).
qint64 keyboardPixelsOutside(const QImage &grab, const QRect &area)
{
    const QRect around = area.adjusted(-12, -12, 12, 12);
    qint64 count = 0;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x)
            count += !around.contains(x, y) && keyboardGrey(grab.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

// The keyboard's first place on a screen of this size: centred, its bottom
// edge 16 above the screen's (both sizes leave it at its full size).
QRect keyboardPlace(const QSize &screen)
{
    return QRect((screen.width() - 1116) / 2, screen.height() - 445 - 16, 1116, 445);
}

// What a grab shows of the password dialog: the bounding box of its light
// face (#f0f0f0), whether its dark border runs along both edges of that box,
// and, from the top of the face down, the bands of rows with text above the
// white field, the field's rows and the plain face rows below it (the
// dialog's margin: a face cut by something on top of it ends without them).
struct DialogView
{
    QRect face;
    bool framed = false;
    int textBands = 0;
    int fieldRows = 0;
    int rowsBelowField = 0;
};

bool light(const QImage &grab, int x, int y)
{
    return near(grab.pixel(x, y), 0xf0, 0xf0, 0xf0, 4);
}

// The dialog's face: the light area that holds the first row with a long
// stretch of light pixels, as one connected piece (the keys' anti-aliased
// labels have light pixels too, but none of them touches the face).
QRect faceOf(const QImage &grab)
{
    QPoint seed(-1, -1);
    for (int y = 0; y < grab.height() && seed.x() < 0; ++y) {
        int run = 0;
        for (int x = 0; x < grab.width(); ++x) {
            run = light(grab, x, y) ? run + 1 : 0;
            if (run >= 200) {
                seed = QPoint(x, y);
                break;
            }
        }
    }
    if (seed.x() < 0)
        return QRect();
    QVector<bool> seen(grab.width() * grab.height());
    QVector<QPoint> open{seed};
    seen[seed.y() * grab.width() + seed.x()] = true;
    QRect face;
    while (!open.isEmpty()) {
        const QPoint point = open.takeLast();
        face |= QRect(point, QSize(1, 1));
        for (const QPoint &step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint next = point + step;
            if (!grab.rect().contains(next) || seen[next.y() * grab.width() + next.x()]
                || !light(grab, next.x(), next.y()))
                continue;
            seen[next.y() * grab.width() + next.x()] = true;
            open.append(next);
        }
    }
    return face;
}

DialogView dialogView(const QImage &grab)
{
    DialogView view;
    view.face = faceOf(grab);
    if (view.face.width() < 100 || view.face.height() < 40)
        return view;
    const auto edge = [&](int from, int step) {
        for (int y = from; qAbs(y - from) <= 3 && y >= 0 && y < grab.height(); y += step) {
            int dark = 0;
            for (int x = view.face.left(); x <= view.face.right(); ++x)
                dark += near(grab.pixel(x, y), 0x40, 0x40, 0x40, 12) ? 1 : 0;
            if (dark >= view.face.width() * 7 / 10)
                return true;
        }
        return false;
    };
    view.framed = edge(view.face.top(), -1) && edge(view.face.bottom(), 1);
    // Inside the rounded corners.
    const QRect inner = view.face.adjusted(12, 8, -12, -8);
    bool inBand = false;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        int dark = 0;
        int white = 0;
        int plain = 0;
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            dark += qRed(pixel) < 100 && qGreen(pixel) < 100 && qBlue(pixel) < 100 ? 1 : 0;
            white += near(pixel, 255, 255, 255, 3) ? 1 : 0;
            plain += near(pixel, 0xf0, 0xf0, 0xf0, 4) ? 1 : 0;
        }
        if (white >= inner.width() * 3 / 5) {
            ++view.fieldRows;
            continue;
        }
        if (view.fieldRows > 0) {
            view.rowsBelowField += plain == inner.width() ? 1 : 0;
            continue;
        }
        const bool text = dark >= 3;
        if (text && !inBand)
            ++view.textBands;
        inBand = text;
    }
    return view;
}

QString describe(const DialogView &view, const QRect &keyboard)
{
    return QStringLiteral("face %1,%2 %3x%4, framed %5, text bands %6, field rows %7, rows below it %8, "
                          "keyboard top %9")
        .arg(view.face.x())
        .arg(view.face.y())
        .arg(view.face.width())
        .arg(view.face.height())
        .arg(view.framed)
        .arg(view.textBands)
        .arg(view.fieldRows)
        .arg(view.rowsBelowField)
        .arg(keyboard.top());
}

} // namespace

// The on-screen keyboard and the password dialog of the real player on
// screens of the usual sizes, checked on the grabbed screen: the keyboard
// opened with the first spot, long before a position reset could place it,
// comes up in its place, and the password dialog, whose field brings the
// keyboard up, stays readable above it.
class TestPlayerKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyboardAndPasswordDialogFitTheScreen_data();
    void keyboardAndPasswordDialogFitTheScreen();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestPlayerKeyboard::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QDir().mkpath(corefixture::mediaDir());
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(pictureColour);
    QVERIFY(picture.save(corefixture::mediaDir() + QStringLiteral("blue.png"), "PNG"));
    // One spot that outlasts the test: the next one would hide the keyboard.
    corefixture::BlockSpec block;
    block.instances.append({1, {corefixture::makeSpot(1, 1, QStringLiteral("blue.png"), 600)}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    // The dark preset's greys stand apart from the dialog's light face. The
    // position reset, which puts the keyboard in place once it stayed hidden
    // long enough, must not come before the keyboard is opened on a slow
    // start.
    PlayerProcess::storeSettings(
        {{QStringLiteral("USE_VIRTUAL_KEYBOARD"), QStringLiteral("true")},
         {QStringLiteral("VIRTUAL_KEYBOARD_FILE"), QStringLiteral("virt_keyboard_dark.xml")},
         {QStringLiteral("VIRTUAL_KEYBOARD_POSITION_RESET_TIMEOUT"), QStringLiteral("3600000")},
         {QStringLiteral("KEYS_ADMIN_PASSWORD"), QStringLiteral("true")}});
}

void TestPlayerKeyboard::keyboardAndPasswordDialogFitTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void TestPlayerKeyboard::keyboardAndPasswordDialogFitTheScreen()
{
    QFETCH(QSize, screen);
    ov::test::XvfbDisplay x({QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    QVERIFY2(x.isRunning(), qPrintable(x.errorString()));
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    const auto xdotool = [&env](const QStringList &arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    const auto grab = [&x] { return Recorder::grabDisplay(x.display(), 0).convertToFormat(QImage::Format_RGB32); };
    const QRect place = keyboardPlace(screen);

    PlayerProcess player({}, env);
    const auto logged = [&player](const char *line) { return player.timesOf(QLatin1String(line)).size(); };
    // F7 once the first spot is the window's content (the change of content
    // hides a keyboard shown before it), in the player's first seconds.
    QTRY_VERIFY_WITH_TIMEOUT(logged("Handing off current player from -1 ") >= 1
                                 && xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Player \\(Screen 1\\)$")}),
                             120000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F7")}));
    QTRY_VERIFY2_WITH_TIMEOUT(logged("Showing virtual keyboard") >= 1, qPrintable(player.output().right(6000)), 60000);
    QImage shown;
    const auto inPlace = [&] {
        shown = grab();
        return keyboardShare(shown, place) >= 0.7 && keyboardPixelsOutside(shown, place) < 200;
    };
    if (!QTest::qWaitFor(inPlace, 60000))
        QFAIL(qPrintable(QStringLiteral("keyboard: %1 of its place grey, %2 grey pixels elsewhere")
                             .arg(keyboardShare(shown, place), 0, 'f', 2)
                             .arg(keyboardPixelsOutside(shown, place))));

    // Hidden again, then the password dialog: its field's focus brings the
    // keyboard back.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F7")}));
    QTRY_VERIFY2_WITH_TIMEOUT(logged("Hiding virtual keyboard") >= 1, qPrintable(player.output().right(6000)), 60000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F11")}));
    QTRY_VERIFY_WITH_TIMEOUT(logged("Showing virtual keyboard") >= 2, 60000);
    DialogView view;
    const auto readable = [&] {
        shown = grab();
        view = dialogView(shown);
        return keyboardShare(shown, place) >= 0.7 && view.framed && view.textBands >= 2 && view.fieldRows >= 10
            && view.rowsBelowField >= 6 && view.face.bottom() + 2 < place.top();
    };
    if (!QTest::qWaitFor(readable, 60000)) {
        shown.save(QDir::temp().filePath(QStringLiteral("tst_playerkeyboard-%1.png").arg(screen.height())));
        QFAIL(qPrintable(describe(view, place)));
    }
    // Within the screen, from its top edge.
    QVERIFY2(view.face.top() > 0, qPrintable(describe(view, place)));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_MAIN(TestPlayerKeyboard)

#include "tst_playerkeyboard.moc"
