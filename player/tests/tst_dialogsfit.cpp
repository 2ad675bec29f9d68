// The real player on a landscape and on a portrait screen: every maintenance
// dialog it shows lies inside the screen, centred across it, the picture
// around it untouched, as the screen's grabs show.
#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QImage>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using Recorder = ov::test::ScreenRecorder;

const QColor pictureColour(0, 200, 0);

bool isPicture(QRgb pixel)
{
    return qAbs(qRed(pixel) - pictureColour.red()) < 40 && qAbs(qGreen(pixel) - pictureColour.green()) < 40
        && qAbs(qBlue(pixel) - pictureColour.blue()) < 40;
}

// What covers the picture: the bounding box of every pixel that is not the
// picture's (empty when the picture shows alone).
QRect covered(const QImage &grab)
{
    int left = grab.width();
    int right = -1;
    int top = grab.height();
    int bottom = -1;
    for (int y = 0; y < grab.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(grab.constScanLine(y));
        for (int x = 0; x < grab.width(); ++x) {
            if (isPicture(line[x]))
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

bool control(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                                       QStringLiteral("/"),
                                                       QStringLiteral("com.orvanta.tools.ovPlayer.Control"), method);
    call.setArguments(arguments);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    return answer.type() == QDBusMessage::ReplyMessage && answer.arguments().value(0).toBool();
}

bool pressKey(int key)
{
    return control(QStringLiteral("PressKey"), {key, 0, QString()});
}

} // namespace

class TestDialogsFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyDialogFitsTheScreen_data();
    void everyDialogFitsTheScreen();
    void cleanupTestCase();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestDialogsFit::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // The password field brings the keyboard up, as on a touch screen.
    PlayerProcess::storeSettings({{QStringLiteral("USE_VIRTUAL_KEYBOARD"), QStringLiteral("true")}});
}

void TestDialogsFit::cleanupTestCase()
{
    m_bus.reset();
}

void TestDialogsFit::everyDialogFitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("landscape") << QSize(1920, 1080);
    QTest::newRow("portrait") << QSize(1080, 1920);
    QTest::newRow("small landscape") << QSize(1280, 720);
    QTest::newRow("small portrait") << QSize(720, 1280);
    QTest::newRow("800x480") << QSize(800, 480);
}

void TestDialogsFit::everyDialogFitsTheScreen()
{
    QFETCH(QSize, screen);
    ov::test::XvfbDisplay x(
        {QStringLiteral("-screen"), QStringLiteral("0"),
         QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    QVERIFY2(x.isRunning(), qPrintable(x.errorString()));
    // A picture of the screen's own shape fills it.
    QImage picture(screen / 10, QImage::Format_RGB32);
    picture.fill(pictureColour);
    const QString name = QStringLiteral("picture-%1.png").arg(screen.width());
    QDir().mkpath(corefixture::mediaDir());
    QVERIFY(picture.save(corefixture::mediaDir() + name, "PNG"));
    corefixture::BlockSpec block;
    block.instances.append({1, {corefixture::makeSpot(1, 1, name, 300)}});
    // A playlist made for a screen of that shape: its split is the whole
    // screen.
    const QString playlist = corefixture::playlistXml({corefixture::SplitSpec()}, {{block}})
                                 .replace(QStringLiteral("widthRatio=\"1920\" heightRatio=\"1080\""),
                                          QStringLiteral("widthRatio=\"%1\" heightRatio=\"%2\"")
                                              .arg(screen.width())
                                              .arg(screen.height()));
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)), playlist.toUtf8());

    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    PlayerProcess player({}, env);
    const auto grab = [&x] { return Recorder::grabDisplay(x.display(), 0); };
    QTRY_VERIFY2_WITH_TIMEOUT(covered(grab()).isEmpty(), qPrintable(player.output().right(6000)), 90000);
    QCOMPARE(grab().size(), screen);

    struct Shown
    {
        const char *what;
        QList<int> keys; // pressed one after another, on the screen without a dialog
        bool bringsKeyboard;
    };
    // The keyboard alone comes first: where it showed, it shows again with the
    // dialog whose field brings it, a while after that dialog.
    const QList<Shown> dialogs{
        {"keyboard", {Qt::Key_F7}, false},
        {"password dialog with the keyboard its field brings", {Qt::Key_F10}, true},
        {"information page", {Qt::Key_F8}, false},
        {"download page", {Qt::Key_F8, Qt::Key_F8}, false},
    };
    QRect keyboard;
    for (const Shown &dialog : dialogs) {
        const QString what = QLatin1String(dialog.what);
        for (int key : dialog.keys)
            QVERIFY2(pressKey(key), qPrintable(what));
        // Once what covers the picture no longer changes (the keyboard fades
        // and grows in): the same box in five grabs in a row, and with the
        // keyboard's dialog, that box holds the keyboard's.
        QRect shown;
        int same = 0;
        QDeadlineTimer settling(30000);
        while (same < 5 && !settling.hasExpired()) {
            const QRect box = covered(grab());
            const bool complete = !box.isEmpty() && (!dialog.bringsKeyboard || box.contains(keyboard));
            same = complete && box == shown ? same + 1 : complete ? 1 : 0;
            shown = box;
            QTest::qWait(50);
        }
        QVERIFY2(same >= 5, qPrintable(what + QStringLiteral(" still changes or lacks the keyboard at ")
                                       + describe(keyboard) + QStringLiteral(": ") + describe(shown)));
        if (keyboard.isNull())
            keyboard = shown;
        const QString where = what + QStringLiteral(" covers ") + describe(shown) + QStringLiteral(" of ")
            + QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        // Inside the screen, the picture still at every edge...
        QVERIFY2(shown.left() > 0 && shown.top() > 0 && shown.right() < screen.width() - 1
                     && shown.bottom() < screen.height() - 1,
                 qPrintable(where));
        // ...and centred across it: nothing runs out of a dialog on one
        // side only.
        const int rightMargin = screen.width() - 1 - shown.right();
        QVERIFY2(qAbs(shown.left() - rightMargin) <= 2, qPrintable(where));
        QVERIFY2(pressKey(Qt::Key_Escape), qPrintable(what));
        QTRY_VERIFY2_WITH_TIMEOUT(covered(grab()).isEmpty(), qPrintable(what + QStringLiteral(" stays")), 30000);
    }
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_MAIN(TestDialogsFit)

#include "tst_dialogsfit.moc"
