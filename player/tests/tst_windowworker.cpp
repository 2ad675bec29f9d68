#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

QString defaultPlaylist()
{
    return QString::fromStdString(paths::getDefaultPlaylistFile(1));
}

// A playlist of one image spot whose picture is present, told apart by its
// screen group.
QByteArray playlistOf(const QString &group)
{
    corefixture::BlockSpec block = corefixture::simpleBlock(0, {7});
    return corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}, group).toUtf8();
}

QJsonObject currentPlaylist()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
                                                       QStringLiteral("com.orvanta.tools.ovPlayer.Details"),
                                                       QStringLiteral("GetCurrentPlaylist"));
    call.setArguments({1, 0, true});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object();
}

} // namespace

// The window worker in the running player: which playlists it applies and
// which it refuses.
class TestWindowWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refreshPolicyNoneRefusesNewPlaylists();
    void invalidPlaylistKeepsTheSplits();

private:
    QProcessEnvironment environment() const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
};

void TestWindowWorker::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_x = std::make_unique<ov::test::XvfbDisplay>(
            QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QDir().mkpath(corefixture::mediaDir());
    QVERIFY(picture.save(corefixture::mediaDir() + QStringLiteral("m7.png"), "PNG"));
}

void TestWindowWorker::init()
{
    // Every case starts from the built-in default and the default policy
    // (named: the settings writer keeps what an earlier case stored).
    QFile::remove(defaultPlaylist());
    PlayerProcess::storeSettings({{QStringLiteral("PLAYLIST_REFRESH"), QStringLiteral("ALWAYS")}});
}

QProcessEnvironment TestWindowWorker::environment() const
{
    QProcessEnvironment env = m_x->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    return env;
}

void TestWindowWorker::refreshPolicyNoneRefusesNewPlaylists()
{
    PlayerProcess::storeSettings({{QStringLiteral("PLAYLIST_REFRESH"), QStringLiteral("NONE")}});
    PlayerProcess player({}, environment());
    // The start's read is forced: applied whatever the policy.
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output().right(800)));
    QTRY_VERIFY_WITH_TIMEOUT(currentPlaylist().value(QStringLiteral("ErrorMessage")).isNull(), 10000);
    corefixture::writeFile(defaultPlaylist(), playlistOf(QStringLiteral("second")));
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying of new playlist '%1' has been prohibited.")
                                          .arg(defaultPlaylist())),
             qPrintable(player.output().right(800)));
    QCOMPARE(player.output().count(QStringLiteral("Applying new playlist")), 1);
    // Still the default's spot.
    QCOMPARE(currentPlaylist().value(QStringLiteral("CurrentSpot")).toObject().value(QStringLiteral("SpotName")),
             QJsonValue(QStringLiteral("Default")));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

void TestWindowWorker::invalidPlaylistKeepsTheSplits()
{
    PlayerProcess player({}, environment());
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output().right(800)));
    QTRY_VERIFY_WITH_TIMEOUT(currentPlaylist().value(QStringLiteral("ErrorMessage")).isNull(), 10000);
    corefixture::writeFile(defaultPlaylist(), QByteArrayLiteral("<Playlist><ScreenDefinition>"));
    QVERIFY2(player.waitForOutput(QStringLiteral("Won't load invalid playlist '%1").arg(defaultPlaylist())),
             qPrintable(player.output().right(800)));
    const QJsonObject current = currentPlaylist();
    QVERIFY(current.value(QStringLiteral("ErrorMessage")).isNull());
    QCOMPARE(current.value(QStringLiteral("CurrentSpot")).toObject().value(QStringLiteral("SpotName")),
             QJsonValue(QStringLiteral("Default")));
    // A valid playlist after it is applied as usual.
    corefixture::writeFile(defaultPlaylist(), playlistOf(QStringLiteral("repaired")));
    QTRY_COMPARE_WITH_TIMEOUT(player.output().count(QStringLiteral("Applying new playlist")), 2, 10000);
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_MAIN(TestWindowWorker)
#include "tst_windowworker.moc"
