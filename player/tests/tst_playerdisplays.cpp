#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/testmain.h"
#include "testsupport/xorgdisplay.h"

#include <QImage>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using Recorder = ov::test::ScreenRecorder;

const QSize outputSize(640, 360);

// One split showing one picture, as the playlist of the given screen.
void writePlaylist(int screen, const QString &picture)
{
    corefixture::BlockSpec block;
    block.instances.append({1, {corefixture::makeSpot(1, 1, picture, 8)}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(screen)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
}

} // namespace

// A box with two displays runs one player per display: on an X server whose
// two RandR outputs (Xorg's dummy driver) give Qt two screens side by side,
// ovPlayer shows the first screen's playlist on the left display and
// ovPlayer -n 1 the second screen's on the right one.
class TestPlayerDisplays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachPlayerOnItsOwnDisplay();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XorgDisplay> m_x;
};

void TestPlayerDisplays::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_x = std::make_unique<ov::test::XorgDisplay>(QList<QSize>{outputSize, outputSize});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    corefixture::writePicture(QStringLiteral("red.png"), Qt::red);
    corefixture::writePicture(QStringLiteral("green.png"), Qt::green);
    writePlaylist(1, QStringLiteral("red.png"));
    writePlaylist(2, QStringLiteral("green.png"));
    PlayerProcess::storeSettings();
}

void TestPlayerDisplays::eachPlayerOnItsOwnDisplay()
{
    QProcessEnvironment env = m_x->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    PlayerProcess first(QStringList(), env);
    PlayerProcess second({QStringLiteral("-n"), QStringLiteral("1")}, env);

    // The grab holds both displays, the first one's left of the second's.
    QImage left;
    QImage right;
    const auto shown = [&] {
        const QImage screen = Recorder::grabDisplay(m_x->display());
        left = screen.copy(0, 0, screen.width() / 2, screen.height());
        right = screen.copy(screen.width() / 2, 0, screen.width() - screen.width() / 2, screen.height());
        return Recorder::share(left, Qt::red) > 0.9 && Recorder::share(right, Qt::green) > 0.9;
    };
    const auto report = [&] {
        std::fputs(qPrintable(first.output() + second.output()), stderr);
        return QStringLiteral("left: red %1, green %2; right: red %3, green %4")
            .arg(Recorder::share(left, Qt::red))
            .arg(Recorder::share(left, Qt::green))
            .arg(Recorder::share(right, Qt::red))
            .arg(Recorder::share(right, Qt::green));
    };
    // A loaded machine may take long to start two players.
    QTRY_VERIFY2_WITH_TIMEOUT(shown(), qPrintable(report()), 120000);
    for (PlayerProcess *player : {&first, &second}) {
        player->terminate();
        QCOMPARE(player->waitForExit(), 0);
    }
}

OV_TEST_MAIN(TestPlayerDisplays)

#include "tst_playerdisplays.moc"
