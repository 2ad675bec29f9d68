// The setup wizard as a new box's user meets it: the real ovInitBox on a
// 1280x720 X server (one screen, or two), walked through its pages with the
// keyboard. Each page is grabbed and its pixels checked: every
// control lies inside the fixed window (nothing reaches its bottom or right
// edge), the orientation page shows one group per screen, side by side, and its check box
// is drawn beside its label, not over it.
#include "testsupport/boxroot.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include "base/paths.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

bool isWhite(QRgb pixel)
{
    return qRed(pixel) >= 245 && qGreen(pixel) >= 245 && qBlue(pixel) >= 245;
}

bool isDark(QRgb pixel)
{
    return qRed(pixel) < 170 && qGreen(pixel) < 170 && qBlue(pixel) < 170;
}

// The wizard's accent colour (#e84944), in which the rotate buttons'
// descriptions are written; the coloured fringes of black text drawn with
// sub-pixel smoothing lie farther off.
bool isAccent(QRgb pixel)
{
    return qAbs(qRed(pixel) - 0xe8) <= 25 && qAbs(qGreen(pixel) - 0x49) <= 30 && qAbs(qBlue(pixel) - 0x44) <= 30;
}

// The window: everything the X server's black root does not show.
QRect windowOf(const QImage &grab)
{
    QRect found;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            if (qRed(pixel) > 24 || qGreen(pixel) > 24 || qBlue(pixel) > 24)
                found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

// The window's part below its banner, where the pages show.
QRect pageAreaOf(const QRect &window)
{
    return window.adjusted(0, 100, 0, 0);
}

// How many bands of rows, from top to bottom, hold text in the colour test
// matches: at least 5 such pixels a row, a band ending after 6 rows without.
int bands(const QImage &image, const QRect &area, bool (*test)(QRgb))
{
    int count = 0;
    int sinceHit = 6;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int hits = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            hits += test(image.pixel(x, y)) ? 1 : 0;
        if (hits >= 5) {
            if (sinceHit >= 6)
                ++count;
            sinceHit = 0;
        } else {
            ++sinceHit;
        }
    }
    return count;
}

// The orientation groups shown: two rotate buttons each, whose descriptions
// in the accent colour stand apart from left to right (more than 15 columns
// between two buttons, less between two words).
int groupsShown(const QImage &image, const QRect &area)
{
    int clusters = 0;
    int sinceHit = 16;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool hit = false;
        for (int y = area.top(); y <= area.bottom() && !hit; ++y)
            hit = isAccent(image.pixel(x, y));
        if (hit) {
            if (sinceHit >= 16)
                ++clusters;
            sinceHit = 0;
        } else {
            ++sinceHit;
        }
    }
    return clusters / 2;
}

// An unchecked check box's square (a dark outline 14 to 22 pixels wide and
// high) whose inside is empty: nothing, its label least of all, is drawn
// over it. False when the page shows no such square.
bool hasEmptyCheckBox(const QImage &image, const QRect &area)
{
    const auto darkRun = [&](int x, int y, int dx, int dy, int length) {
        for (int i = 0; i < length; ++i) {
            if (!isDark(image.pixel(x + i * dx, y + i * dy)))
                return false;
        }
        return true;
    };
    for (int y = area.top(); y < area.bottom() - 22; ++y) {
        for (int x = area.left(); x < area.right() - 22; ++x) {
            if (!darkRun(x, y, 1, 0, 14) || !darkRun(x, y, 0, 1, 14))
                continue;
            for (int size = 14; size <= 22; ++size) {
                if (!darkRun(x + size - 1, y, 0, 1, size) || !darkRun(x, y + size - 1, 1, 0, size))
                    continue;
                bool empty = true;
                for (int iy = y + 3; iy < y + size - 3 && empty; ++iy) {
                    for (int ix = x + 3; ix < x + size - 3 && empty; ++ix)
                        empty = isWhite(image.pixel(ix, iy));
                }
                if (empty)
                    return true;
            }
        }
    }
    return false;
}

} // namespace

class TestOvInitBoxWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagesFitTheWindow_data();
    void pagesFitTheWindow();

private:
    // The whole display, full size; null when it could not be grabbed.
    QImage grab() const;
    // Waits until the window shows a page other than before and holds
    // still (its slide-in done); that page's grab.
    QImage nextPage(const QImage &before);
    bool xdotool(const QStringList &arguments) const;
    void checkPage(const QImage &page, const char *name) const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    QTemporaryDir m_grabs;
};

void TestOvInitBoxWindow::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_overseer = std::make_unique<ov::test::FakeOverseer>(ov::test::FakeOverseer::Answer::True, m_bus->environment());
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
    QVERIFY(m_grabs.isValid());
}

void TestOvInitBoxWindow::cleanupTestCase()
{
    m_overseer.reset();
}

QImage TestOvInitBoxWindow::grab() const
{
    const QString file = m_grabs.filePath(QStringLiteral("grab.png"));
    QFile::remove(file);
    const ov::test::ProcessResult result = ov::test::runProgram(
        qEnvironmentVariable("OV_SCREENUTILS"), {QStringLiteral("-f"), file}, m_x->environment(), 20000);
    return result.finished ? QImage(file).convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage TestOvInitBoxWindow::nextPage(const QImage &before)
{
    const QImage beforeArea = before.isNull() ? QImage() : before.copy(pageAreaOf(windowOf(before)));
    QImage lastArea;
    QImage page;
    // One look per try: a page whose area below the banner (the banner's
    // waves never hold still) differs from the page before and equals the
    // grab of the try before.
    const bool found = QTest::qWaitFor(
        [&] {
            const QImage now = grab();
            // A page, not the splash: the window's lower part is white.
            const QRect window = windowOf(now);
            const bool shown = window.width() == 500 && window.height() == 612
                && isWhite(now.pixel(window.left() + 3, window.bottom() - 3));
            const QImage area = shown ? now.copy(pageAreaOf(window)) : QImage();
            const bool still = shown && area == lastArea && area != beforeArea;
            lastArea = area;
            if (still)
                page = now;
            return still;
        },
        60000);
    return found ? page : QImage();
}

bool TestOvInitBoxWindow::xdotool(const QStringList &arguments) const
{
    const ov::test::ProcessResult result =
        ov::test::runProgram(QStringLiteral("xdotool"), arguments, m_x->environment(), 20000);
    return result.finished && result.exitCode == 0;
}

void TestOvInitBoxWindow::checkPage(const QImage &page, const char *name) const
{
    QVERIFY2(!page.isNull(), name);
    const QRect window = windowOf(page);
    QVERIFY2(window.width() == 500 && window.height() == 612,
             qPrintable(
                 QStringLiteral("%1: window %2x%3").arg(QLatin1String(name)).arg(window.width()).arg(window.height())));
    // Nothing reaches the window's bottom or right edge: no control is cut off.
    for (int y = window.bottom() - 5; y <= window.bottom(); ++y) {
        for (int x = window.left(); x <= window.right(); ++x)
            QVERIFY2(isWhite(page.pixel(x, y)),
                     qPrintable(QStringLiteral("%1: cut off at the bottom, %2,%3")
                                    .arg(QLatin1String(name))
                                    .arg(x - window.left())
                                    .arg(y - window.top())));
    }
    for (int y = window.top() + 100; y <= window.bottom(); ++y) {
        for (int x = window.right() - 5; x <= window.right(); ++x)
            QVERIFY2(isWhite(page.pixel(x, y)),
                     qPrintable(QStringLiteral("%1: cut off at the right, %2,%3")
                                    .arg(QLatin1String(name))
                                    .arg(x - window.left())
                                    .arg(y - window.top())));
    }
}

void TestOvInitBoxWindow::pagesFitTheWindow_data()
{
    QTest::addColumn<int>("screens");
    QTest::newRow("one screen") << 1;
    QTest::newRow("two screens") << 2;
}

void TestOvInitBoxWindow::pagesFitTheWindow()
{
    QFETCH(int, screens);
    // This Qt makes a screen of each X screen (not of each RandR monitor);
    // the window opens on the first.
    QStringList arguments{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")};
    if (screens == 2)
        arguments += {QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("1280x720x24")};
    m_x = std::make_unique<ov::test::XvfbDisplay>(arguments);
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    // A new box: no box id; the welcome page (no controls) is left out.
    const QString data = ov::test::boxRoot().dataRoot();
    QFile::remove(data + QStringLiteral("/db/config.db"));
    QVERIFY(QDir().mkpath(QString::fromStdString(paths::getCacheDir())));
    QFile flag(QString::fromStdString(paths::getCacheDir()) + QStringLiteral(".ovInitBoxInstalled"));
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    // The machine is left alone: the reboot of the finish page is never asked
    // for, and would reach only a stand-in.
    FakePrograms fakes;
    QVERIFY(fakes.add(QStringLiteral("systemctl"), QStringLiteral("exit 0")));

    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("DISPLAY"), m_x->display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PATH"), fakes.folder() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QProcess wizard;
    wizard.setProcessEnvironment(env);
    wizard.setProcessChannelMode(QProcess::MergedChannels);
    wizard.start(qEnvironmentVariable("OV_INITBOX_PROGRAM"), QStringList());
    QVERIFY(wizard.waitForStarted());
    const auto said = [&] { return QString::fromUtf8(wizard.readAll()); };

    // The orientation page, with the keyboard on the window.
    const QImage splash = grab();
    QImage page = nextPage(splash);
    QVERIFY2(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                      QStringLiteral("^Orvanta InitBox$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")}),
             qPrintable(said()));
    page = nextPage(QImage());
    checkPage(page, "orientation page");
    const QRect pageArea = pageAreaOf(windowOf(page));
    // One row of rotate buttons: the groups of both screens side by side.
    QCOMPARE(bands(page, pageArea, isAccent), 1);
    QCOMPARE(groupsShown(page, pageArea), screens);
    QVERIFY2(hasEmptyCheckBox(page, pageArea), "the check box is drawn over its label");

    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    page = nextPage(page);
    checkPage(page, "system settings page");

    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    page = nextPage(page);
    checkPage(page, "initialisation page");

    wizard.terminate();
    QVERIFY(wizard.waitForFinished(20000));
    m_x.reset();
}

OV_TEST_MAIN(TestOvInitBoxWindow)
#include "tst_ovinitboxwindow.moc"
