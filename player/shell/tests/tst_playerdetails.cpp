#include "shell/playerdetails.h"

#include "fakewindowworker.h"
#include "playlist/livetag.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString playerName = QStringLiteral("com.orvanta.tools.ovPlayer");

} // namespace

class TestPlayerDetails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void currentPlaylistErrors_data();
    void currentPlaylistErrors();
    void liveTagsText();
    void secureSpotMode();
    void spotSignalsAreConnectedOnce();

private:
    QDBusMessage call(const QString &method, const QVariantList &arguments);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    QObject m_root;
    PlayerDetails *m_details = nullptr;
    std::unique_ptr<FakeWorker> m_worker;
};

void TestPlayerDetails::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_details = PlayerDetails::instance(&m_root);
    QDBusConnection own = QDBusConnection::sessionBus();
    QVERIFY(own.registerObject(QStringLiteral("/"), &m_root, QDBusConnection::ExportAdaptors));
    QVERIFY(own.registerService(playerName));
    QVERIFY(QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("peer")).isConnected());
}

void TestPlayerDetails::init()
{
    m_worker = std::make_unique<FakeWorker>(2);
    m_details->registerWindowWorker(1, m_worker.get());
    ov::psdata::liveTagValues().clear();
}

// From another connection, as the web server asks, with the event loop running.
QDBusMessage TestPlayerDetails::call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(playerName, QStringLiteral("/"),
                                                          QStringLiteral("com.orvanta.tools.ovPlayer.Details"), method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(QDBusConnection(QStringLiteral("peer")).asyncCall(message, 5000));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished())
        finished.wait(6000);
    return watcher.reply();
}

void TestPlayerDetails::currentPlaylistErrors_data()
{
    QTest::addColumn<int>("screenNr");
    QTest::addColumn<int>("splitNr");
    QTest::addColumn<bool>("spotList");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no worker") << 7 << 1 << false
                               << QByteArray(R"({"ErrorMessage": "No WindowWorker found for screen 7"})");
    QTest::newRow("no split") << 1 << 9 << true << QByteArray(R"({"ErrorMessage": "No Split found for splitNr9"})");
    QTest::newRow("no queue") << 1 << 1 << true
                              << QByteArray(R"({"ErrorMessage": "No spot queue found", "Priority": -1.0})");
}

void TestPlayerDetails::currentPlaylistErrors()
{
    QFETCH(int, screenNr);
    QFETCH(int, splitNr);
    QFETCH(bool, spotList);
    QFETCH(QByteArray, expected);
    const QDBusMessage reply = call(QStringLiteral("GetCurrentPlaylist"), {screenNr, splitNr, spotList});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString answer = reply.arguments().value(0).toString();
    QCOMPARE(answer, QString::fromUtf8(QJsonDocument::fromJson(expected).toJson(QJsonDocument::Indented)));
    QVERIFY(answer.contains(QLatin1String("\n    \"ErrorMessage\"")));
}

void TestPlayerDetails::liveTagsText()
{
    QCOMPARE(call(QStringLiteral("GetLiveTags"), {}).arguments().value(0).toString(), QStringLiteral("[\n]\n"));
    ov::psdata::liveTagValues().insert(QStringLiteral("b"), {QStringLiteral("x")});
    ov::psdata::liveTagValues().insert(QStringLiteral("a"), {QStringLiteral("red")});
    const QString answer = call(QStringLiteral("GetLiveTags"), {}).arguments().value(0).toString();
    const QByteArray expected = R"([{"Name": "a", "Values": [{"Value": "red"}]},
                                    {"Name": "b", "Values": [{"Value": "x"}]}])";
    QCOMPARE(answer, QString::fromUtf8(QJsonDocument::fromJson(expected).toJson(QJsonDocument::Indented)));
}

void TestPlayerDetails::secureSpotMode()
{
    QCOMPARE(call(QStringLiteral("hasSecureSpotModeEnabled"), {}).arguments().value(0), QVariant(false));
    m_worker->m_splits.at(1)->setSecureSpotMode(true, 60);
    QCOMPARE(call(QStringLiteral("hasSecureSpotModeEnabled"), {}).arguments().value(0), QVariant(true));
}

void TestPlayerDetails::spotSignalsAreConnectedOnce()
{
    QSignalSpy starts(m_details, &PlayerDetails::SpotStart);
    QSignalSpy ends(m_details, &PlayerDetails::SpotEnd);
    m_details->playlistApplied(m_worker.get());
    m_details->playlistApplied(m_worker.get());
    AbstractSplit *split = m_worker->m_splits.at(1);
    emit split->spotStart(ov::psdata::SpotInstance());
    emit split->spotEnd(ov::psdata::SpotInstance());
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(starts.at(0).at(1), QVariant(1));
    QCOMPARE(starts.at(0).at(2).toString(), QStringLiteral("{\n}\n"));
}

OV_TEST_MAIN(TestPlayerDetails)
#include "tst_playerdetails.moc"
