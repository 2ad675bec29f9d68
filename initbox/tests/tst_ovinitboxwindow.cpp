// The setup wizard as a new box's user meets it: the real ovInitBox on a
// 1280x720 X server (one screen, or two), walked through its pages with the
// keyboard. Each page is grabbed and its pixels checked: every
// control lies inside the fixed window (nothing reaches its bottom or right
// edge), the orientation page shows one group per screen, side by side, and its check box
// is drawn beside its label, not over it. Then set up against the content-server
// stand-in (the demo server of scripts/cms-standin, or one answering as scripted):
// the address and a box id typed, the initialisation started with Return; the
// settings database holds what was typed once the server said Ok, and the
// banner (copied with its own button) says what went wrong otherwise.
#include "initboxtestenv.h"

#include "testsupport/boxroot.h"
#include "testsupport/childlog.h"
#include "testsupport/contentserver.h"
#include "testsupport/demostandin.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/freeport.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include "base/paths.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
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

// A text field's underline or a group's frame: a row run of 200 pixels or
// more that are not white.
bool showsControls(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            run = isWhite(image.pixel(x, y)) ? 0 : run + 1;
            if (run >= 200)
                return true;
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
    void setUpAgainstTheStandin_data();
    void setUpAgainstTheStandin();

private:
    // A new box's wizard on a 1280x720 display of `screens` X screens, its
    // window focused; false when it did not come up. `page` is the grab of
    // its first page (the orientation page).
    bool startWizard(int screens, QProcess &wizard, QImage *page);
    // What the banner shows, copied to the clipboard with the banner's own
    // button; empty while it shows nothing.
    QString bannerText(const QImage &page) const;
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
    FakePrograms m_fakes;
    ov::test::ContentServer m_server;
    QTemporaryDir m_grabs;
};

void TestOvInitBoxWindow::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_overseer = std::make_unique<ov::test::FakeOverseer>(ov::test::FakeOverseer::Answer::True, m_bus->environment());
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
    QVERIFY(m_grabs.isValid());
    // The machine is left alone: the reboot of the finish page is never asked
    // for, and would reach only a stand-in.
    QVERIFY(m_fakes.add(QStringLiteral("systemctl"), QStringLiteral("exit 0")));
    QVERIFY(m_server.start());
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

bool TestOvInitBoxWindow::startWizard(int screens, QProcess &wizard, QImage *page)
{
    // This Qt makes a screen of each X screen (not of each RandR monitor);
    // the window opens on the first.
    QStringList arguments{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")};
    if (screens == 2)
        arguments += {QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("1280x720x24")};
    m_x = std::make_unique<ov::test::XvfbDisplay>(arguments);
    if (!m_x->isRunning()) {
        qWarning().noquote() << m_x->errorString();
        return false;
    }
    // A new box: no box id, neither in the settings nor in their fallback copy
    // that an initialised box leaves; the welcome page (no controls) is left out.
    const QString data = ov::test::boxRoot().dataRoot();
    QFile::remove(data + QStringLiteral("/db/config.db"));
    QFile::remove(QString::fromStdString(paths::getDatabaseDir()) + QStringLiteral("fallback.ini"));
    QDir().mkpath(QString::fromStdString(paths::getCacheDir()));
    QFile flag(QString::fromStdString(paths::getCacheDir()) + QStringLiteral(".ovInitBoxInstalled"));
    if (!flag.open(QIODevice::WriteOnly))
        return false;
    flag.close();

    QProcessEnvironment env = m_bus->environment();
    env.insert(QStringLiteral("DISPLAY"), m_x->display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PATH"), m_fakes.folder() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    wizard.setProcessEnvironment(env);
    wizard.setProcessChannelMode(QProcess::MergedChannels);
    wizard.start(qEnvironmentVariable("OV_INITBOX_PROGRAM"), QStringList());
    if (!wizard.waitForStarted())
        return false;

    // The orientation page, with the keyboard on the window.
    const QImage splash = grab();
    nextPage(splash);
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                  QStringLiteral("^Orvanta InitBox$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")})) {
        qWarning().noquote() << wizard.readAll();
        return false;
    }
    *page = nextPage(QImage());
    return !page->isNull();
}

QString TestOvInitBoxWindow::bannerText(const QImage &page) const
{
    // The copy button sits in the banner's top right corner, 4 pixels in, 32 wide.
    const QRect window = windowOf(page);
    const QPoint copyButton = window.topRight() + QPoint(-20, 20);
    if (!xdotool({QStringLiteral("mousemove"), QString::number(copyButton.x()), QString::number(copyButton.y()),
                  QStringLiteral("click"), QStringLiteral("1")}))
        return QString();
    const ov::test::ProcessResult copied = ov::test::runProgram(
        QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
        m_x->environment(), 20000);
    return copied.finished && copied.exitCode == 0 ? QString::fromUtf8(copied.standardOutput) : QString();
}

void TestOvInitBoxWindow::pagesFitTheWindow()
{
    QFETCH(int, screens);
    QProcess wizard;
    QImage page;
    QVERIFY(startWizard(screens, wizard, &page));
    const auto said = [&] { return QString::fromUtf8(wizard.readAll()); };
    checkPage(page, "orientation page");
    const QRect pageArea = pageAreaOf(windowOf(page));
    // One row of rotate buttons: the groups of both screens side by side. The
    // buttons and the check box can come some frames after the rest of the
    // page (seen with a fresh cache folder and under load); the page is judged
    // once all of it is drawn, or when it never is.
    (void)QTest::qWaitFor(
        [&] {
            if (bands(page, pageArea, isAccent) == 1 && groupsShown(page, pageArea) == screens
                && hasEmptyCheckBox(page, pageArea))
                return true;
            page = grab();
            return false;
        },
        20000);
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
    QVERIFY2(wizard.waitForFinished(20000), qPrintable(said()));
    m_x.reset();
}

void TestOvInitBoxWindow::setUpAgainstTheStandin_data()
{
    // An empty scenario: the demo server a new user runs; "none": a port nobody listens on.
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("banner");
    const QString check = QStringLiteral("<br>Please check connection and server address.");
    QTest::newRow("the demo stand-in initialises the box") << QByteArray() << QString();
    QTest::newRow("the server's own Undefined")
        << QByteArray("{\"mode\":\"soap\",\"results\":{\"InitBoxWithResult\":{\"InitBoxWithResultResult\":"
                      "{\"Result\":\"Undefined\"}}}}")
        << QStringLiteral("Undefined error");
    QTest::newRow("an empty answer") << QByteArray("{\"mode\":\"soap\"}")
                                     << QStringLiteral("Server answer without initialization result") + check;
    QTest::newRow("nobody listens") << QByteArray("none")
                                    << QStringLiteral("Server not reachable: Connection refused") + check;
}

void TestOvInitBoxWindow::setUpAgainstTheStandin()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QString, banner);
    ov::test::DemoStandin demo;
    QString server;
    if (scenario.isEmpty()) {
        QVERIFY2(demo.start(), qPrintable(demo.errorString()));
        server = demo.server();
    } else if (scenario == "none") {
        server = QStringLiteral("127.0.0.1:%1").arg(ov::test::freeTcpPort());
    } else {
        m_server.setScenario(scenario);
        server = m_server.hostAndPort();
    }
    const QString boxId = QStringLiteral("Lobby 7");
    QProcess wizard;
    QImage page;
    QVERIFY(startWizard(1, wizard, &page));
    const auto said = [&] { return QString::fromUtf8(wizard.readAll()); };
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    page = nextPage(page);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    page = nextPage(page);
    QVERIFY2(!page.isNull(), qPrintable(said()));

    // As a user types: the server address has the keyboard, Tab goes on to the box id.
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), server}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), boxId}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    if (banner.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(InitBoxTestEnv::settingRow(QStringLiteral("common"), QStringLiteral("BOXID")),
                                  boxId + QLatin1String("|0"), 60000);
        // The finish page: its lines of text (faded in), no field left.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         page = nextPage(page);
                         const QRect area = pageAreaOf(windowOf(page));
                         return !page.isNull() && !showsControls(page, area) && bands(page, area, isDark) >= 2;
                     },
                     60000),
                 qPrintable(said()));
        checkPage(page, "finish page");
        const QString log = QString::fromUtf8(
            ov::test::logFolderText(ov::test::boxRoot().dataRoot() + QStringLiteral("/logs/ovInitBox")));
        QVERIFY2(log.contains(QLatin1String("Init result: 1")), qPrintable(log));
        QCOMPARE(InitBoxTestEnv::settingRow(QStringLiteral("common"), QStringLiteral("SERVER")),
                 server + QLatin1String("|0"));
        QCOMPARE(InitBoxTestEnv::settingRow(QStringLiteral("common"), QStringLiteral("BOXID")),
                 boxId + QLatin1String("|0"));
        QCOMPARE(InitBoxTestEnv::settingRow(QStringLiteral("common"), QStringLiteral("HTTPS")),
                 QStringLiteral("false|0"));
        const QList<QJsonObject> calls = demo.decodedCalls(QStringLiteral("InitBoxWithResult"));
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.last().value(QStringLiteral("boxId")).toString(), boxId);
    } else {
        // One look per try: the button copies what the banner shows and dismisses it.
        QString shown;
        QVERIFY2(QTest::qWaitFor([&] { return !(shown = bannerText(page)).isEmpty(); }, 60000), qPrintable(said()));
        QCOMPARE(shown, banner);
        QVERIFY(InitBoxTestEnv::settingRow(QStringLiteral("common"), QStringLiteral("BOXID"))
                != boxId + QLatin1String("|0"));
    }

    wizard.terminate();
    QVERIFY2(wizard.waitForFinished(20000), qPrintable(said()));
    m_x.reset();
}

OV_TEST_MAIN(TestOvInitBoxWindow)
#include "tst_ovinitboxwindow.moc"
