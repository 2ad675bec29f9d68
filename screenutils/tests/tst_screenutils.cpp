/*
 * Runs the built utility as a separate process against a private X server and judges it by exit
 * code, output and the file it leaves. One server with its two painted windows serves all tests:
 * initTestCase sets it up, and every run gets the environment that points to it. The windows
 * belong to the painter's connection and vanish when that closes, so it stays open until
 * cleanupTestCase. Each test uses a file name of its own, which keeps the tests independent of
 * each other.
 */
#include "testsupport/otheruser.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <memory>
#include <unistd.h>

namespace {

// Both colours carry the alpha ff, because QImage::pixel returns opaque pixels that way and the
// compare covers all 32 bits.
constexpr QRgb firstColour = 0xff2060a0;
constexpr QRgb secondColour = 0xffc03010;

QString utility()
{
    return QStringLiteral(OV_SCREENUTILS_PATH);
}

} // namespace

// The utility against two displays of 1920x1080 and 1280x1024. Qt makes one
// screen per RandR output, and Xvfb has only one, so the displays are two X
// screens joined by Xinerama without RandR; Xvfb puts both heads at 0,0. A
// window of the second colour covers the smaller head's area, the rest of
// the larger head has the first colour: in the picture the second display
// must start at x 1920, the first show both colours.
class TestScreenUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void picturesAllScreensSideBySide();
    void refusedCommandLines_data();
    void refusedCommandLines();
    void replacesAnExistingFile();
    void failedWriteKeepsTheOldPicture();

private:
    QProcessEnvironment environment() const;
    void paint(const QRect &area, QRgb colour);

    // The painter is a client of this server; cleanupTestCase closes it before the test object's
    // destruction ends the server.
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    Display *m_painter = nullptr;
    QTemporaryDir m_dir;
};

// When a check fails here QtTest skips the tests and goes straight to cleanupTestCase. The tests
// can therefore use the server without asking, while the cleanup has to expect a painter that was
// never opened.
void TestScreenUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_x = std::make_unique<ov::test::XvfbDisplay>(QStringList{
        QStringLiteral("+xinerama"), QStringLiteral("-extension"), QStringLiteral("RANDR"), QStringLiteral("-screen"),
        QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-screen"), QStringLiteral("1"),
        QStringLiteral("1280x1024x24")});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    m_painter = XOpenDisplay(m_x->display().toLatin1().constData());
    QVERIFY(m_painter);
    // The order matters: both windows start at 0,0 and the one mapped later lies on top. The other
    // way round, the larger window would hide the second colour completely.
    paint(QRect(0, 0, 1920, 1080), firstColour);
    paint(QRect(0, 0, 1280, 1024), secondColour);
}

void TestScreenUtils::cleanupTestCase()
{
    if (m_painter)
        XCloseDisplay(m_painter);
}

QProcessEnvironment TestScreenUtils::environment() const
{
    return m_x->environment();
}

// The X server fills a window with its background pixel when it is mapped, so no drawing and no
// event loop are needed. The window is never destroyed here; it lives as long as the connection.
void TestScreenUtils::paint(const QRect &area, QRgb colour)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // The pixel value of a 24-bit screen has no alpha, so it is cut off: 0xff2060a0 becomes
    // 0x2060a0.
    attributes.background_pixel = colour & 0xffffff;
    const Window window = XCreateWindow(m_painter, DefaultRootWindow(m_painter), area.x(), area.y(),
                                        unsigned(area.width()), unsigned(area.height()), 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(m_painter, window);
    // Xlib only queues requests. Waiting for the server here makes sure that the window is up
    // before another process takes its picture.
    XSync(m_painter, False);
}

void TestScreenUtils::picturesAllScreensSideBySide()
{
    const QString target = m_dir.filePath(QStringLiteral("out.png"));
    const ov::test::ProcessResult run =
        ov::test::runProgram(utility(), {QStringLiteral("-f"), target}, environment());
    QVERIFY2(run.finished, run.standardError.constData());
    QCOMPARE(run.exitCode, 0);
    QImage picture;
    QVERIFY(picture.load(target, "PNG"));
    // The widths add up, 1920 + 1280 = 3200, and the taller display sets the height.
    QCOMPARE(picture.size(), QSize(3200, 1080));
    QCOMPARE(picture.pixel(10, 10), secondColour);
    // x 1500 lies right of the covering window, which ends at 1280, so the first colour shows
    // here.
    QCOMPARE(picture.pixel(1500, 10), firstColour);
    QCOMPARE(picture.pixel(1500, 1070), firstColour);
    // x 1930 is column 10 of the second display and x 3190 its column 1270; row 1000 is still
    // within its 1024 rows.
    QCOMPARE(picture.pixel(1930, 10), secondColour);
    QCOMPARE(picture.pixel(3190, 1000), secondColour);
    // Below the shorter second display the picture stays black.
    QCOMPARE(picture.pixel(1930, 1050), qRgb(0, 0, 0));
}

// "silent" marks the calls that must end without a word on either output; for the others only the
// exit code and the missing file are checked.
void TestScreenUtils::refusedCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("silent");
    const QString target = m_dir.filePath(QStringLiteral("refused.png"));
    QTest::newRow("no file name") << QStringList() << true;
    QTest::newRow("empty file name") << QStringList{QStringLiteral("-f"), QString()} << true;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("-f"), target} << false;
    QTest::newRow("file name missing its value") << QStringList{QStringLiteral("-f")} << false;
    QTest::newRow("quit is not a switch here") << QStringList{QStringLiteral("-q"), QStringLiteral("-f"), target}
                                               << false;
}

void TestScreenUtils::refusedCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, silent);
    const ov::test::ProcessResult run = ov::test::runProgram(utility(), arguments, environment(), 20000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // Several rows name this file along with a bad option, so its absence shows that the refusal
    // came before any writing.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("refused.png"))));
    if (silent) {
        QCOMPARE(run.standardOutput, QByteArray());
        QCOMPARE(run.standardError, QByteArray());
    }
}

void TestScreenUtils::replacesAnExistingFile()
{
    const QString target = m_dir.filePath(QStringLiteral("old.png"));
    {
        // The inner block closes the file, so its bytes are on disk before the utility starts.
        // They are no PNG picture, and loading one afterwards proves that the content was
        // replaced.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    const ov::test::ProcessResult run =
        ov::test::runProgram(utility(), {QStringLiteral("-f"), target}, environment());
    QCOMPARE(run.exitCode, 0);
    QImage picture;
    QVERIFY(picture.load(target, "PNG"));
    QCOMPARE(picture.size(), QSize(3200, 1080));
}

void TestScreenUtils::failedWriteKeepsTheOldPicture()
{
    // A folder of root's that the utility, run as someone else, may not
    // write into.
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/ovscreenutils-XXXXXX"));
    QVERIFY(shared.isValid());
    const QString target = shared.filePath(QStringLiteral("old.png"));
    const QByteArray oldContent("an older picture");
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldContent);
    }
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup));
    // Reading and entering stay allowed for everyone, so the utility can find the old file; only
    // creating and renaming entries is refused.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                     | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const QStringList arguments{QStringLiteral("-f"), target};
    // Permission bits do not hold root back. When the test runs as root, the utility is therefore
    // started as another user; otherwise the missing write permission is enough.
    const ov::test::ProcessResult run = geteuid() == 0
            ? ov::test::runHelperAsNobody(QStringLiteral("screenutils_helper"), arguments, environment())
            : ov::test::runProgram(utility(), arguments, environment());
    // The owner needs write permission again for QTemporaryDir to delete the folder. This comes
    // before the checks, because a failed check leaves the function at once.
    QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(run.finished, run.standardError.constData());
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.standardError.contains("Failed to remove existing file"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), oldContent);
}

OV_TEST_MAIN(TestScreenUtils)
#include "tst_screenutils.moc"
