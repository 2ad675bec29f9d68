// The agent ovDownlink, the program a box runs, on a private bus against the
// demo server scripts/cms-standin, as a new user runs the two: the heartbeat
// intervals and spot play times in the statistics store reach the server on
// every interval, their rows are confirmed as sent, and the agent logs no
// error for them.
#include "testsupport/testmain.h"

#include "downlink/downlinkconfig.h"
#include "localdb/statswriter.h"
#include "settings/settingkeys.h"
#include "testsupport/childlog.h"
#include "testsupport/contentserver.h"
#include "testsupport/demostandin.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/privatebus.h"

#include <QDateTime>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>

#include <memory>

#include <signal.h>

namespace {

const QString boxId = QStringLiteral("demo-box-1");

// "<sent state>" of each row of the table, in row order.
QString sentStates(const QString &table)
{
    QSqlQuery rows = StatsWriter::instance()->run(QStringLiteral("read"),
                                                  QStringLiteral("SELECT sent FROM %1 ORDER BY rowid").arg(table));
    QStringList states;
    while (rows.next())
        states << rows.value(0).toString();
    return states.join(QLatin1Char(' '));
}

// The items of one list of every request of operation that came from this
// box, oldest first ("PlayerHeartbeats" holds "PlayerHeartbeat" items).
QList<QJsonArray> reported(const ov::test::DemoStandin &standin, const QString &operation, const QString &list,
                           const QString &item)
{
    QList<QJsonArray> reports;
    for (const QJsonObject &call : standin.decodedCalls(operation)) {
        const QJsonObject request = call.value(QStringLiteral("request")).toObject();
        if (request.value(QStringLiteral("BoxId")).toString() == boxId)
            reports << ov::test::ContentServer::asList(request.value(list).toObject().value(item));
    }
    return reports;
}

} // namespace

class TestDemoReports : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakePlayer> m_player;
    // The box's requests to change the machine (network time) reach stand-ins.
    FakePrograms m_machine;
    ov::test::DemoStandin m_standin;
    QProcess m_agent;

    void set(const QString &key, const QString &value)
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setValue(QStringLiteral("Downlink"), key, value);
        QVERIFY(config->writeToDatabase());
    }

    QString log() const { return QString::fromUtf8(ov::test::childLog(QStringLiteral("ovDownlink"))); }

    // Whether the heartbeat and the play-time rows come to these sent states in time.
    static bool confirmed(const QString &states, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                return sentStates(QStringLiteral("heartbeat")) == states
                    && sentStates(QStringLiteral("playtime")) == states;
            },
            timeoutMs);
    }

    QString rowsAndLog() const
    {
        return QStringLiteral("heartbeat rows: %1, play-time rows: %2\n%3")
            .arg(sentStates(QStringLiteral("heartbeat")), sentStates(QStringLiteral("playtime")), log().right(3000));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reportsAreTakenOnEveryInterval();
};

void TestDemoReports::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    // The agent counts the player's screens before it reports their heartbeats.
    m_player = std::make_unique<ov::test::FakePlayer>(
        QStringLiteral("com.orvanta.tools.ovPlayer"),
        QMap<QString, QString>{{QStringLiteral("Get:Resolutions"), QStringLiteral("list:1920x1080")}});
    QVERIFY2(m_player->isRunning(), qPrintable(m_player->errorString()));
    for (const char *program : {"timedatectl", "systemctl", "loginctl", "nmcli"})
        QVERIFY(m_machine.add(QLatin1String(program), QStringLiteral("exit 0")));
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestDemoReports::cleanupTestCase()
{
    if (m_agent.state() != QProcess::NotRunning) {
        m_agent.kill();
        m_agent.waitForFinished(10000);
    }
    QVERIFY(m_standin.stop());
}

void TestDemoReports::reportsAreTakenOnEveryInterval()
{
    set(BOXID, boxId);
    set(SERVER, m_standin.server());
    set(SPOT_PLAYTIMES, QStringLiteral("true"));
    set(I_SEND_PLAYER_HEARTBEAT, QStringLiteral("2"));
    set(I_SPOT_PLAYTIMES, QStringLiteral("2"));
    // What the player wrote while the agent was down.
    StatsWriter *stats = StatsWriter::instance();
    stats->writeHeartbeat(1);
    const QDateTime played = QDateTime::currentDateTime();
    stats->writeSpotPlaytime(1, 3, played, QStringLiteral("demo-1.png"), true);

    m_agent.setProcessChannelMode(QProcess::ForwardedChannels);
    m_agent.setProcessEnvironment(ov::test::environmentAsStarter());
    m_agent.start(QStringLiteral(OV_DOWNLINK_PROGRAM), QStringList());
    QVERIFY(m_agent.waitForStarted());

    const auto heartbeats = [&] {
        return reported(m_standin, QStringLiteral("SendPlayerHeartbeats"), QStringLiteral("PlayerHeartbeats"),
                        QStringLiteral("PlayerHeartbeat"));
    };
    const auto playTimes = [&] {
        return reported(m_standin, QStringLiteral("SendSpotPlayTimes"), QStringLiteral("SpotPlayTimes"),
                        QStringLiteral("SpotPlayTime"));
    };
    // Confirmed as the server took them.
    QVERIFY2(confirmed(QStringLiteral("2"), 90000), qPrintable(rowsAndLog()));
    QCOMPARE(heartbeats().size(), 1);
    const QJsonObject interval = heartbeats().first().first().toObject();
    QCOMPARE(interval.value(QStringLiteral("ScreenNr")).toInt(), 1);
    QVERIFY2(!interval.value(QStringLiteral("From")).toString().isEmpty(), qPrintable(log().right(3000)));
    QCOMPARE(playTimes().size(), 1);
    const QJsonObject playTime = playTimes().first().first().toObject();
    QCOMPARE(playTime.value(QStringLiteral("SpotId")).toInt(), 3);
    QCOMPARE(playTime.value(QStringLiteral("Parameter")).toString(), QStringLiteral("demo-1.png"));
    QCOMPARE(playTime.value(QStringLiteral("PlayTime")).toString(),
             played.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));

    // The next interval takes what the player wrote since.
    stats->writeHeartbeat(1);
    stats->writeSpotPlaytime(1, 4, QDateTime::currentDateTime(), QStringLiteral("demo-2.png"), true);
    QVERIFY2(confirmed(QStringLiteral("2 2"), 60000), qPrintable(rowsAndLog()));
    QCOMPARE(heartbeats().size(), 2);
    QCOMPARE(playTimes().size(), 2);
    QCOMPARE(playTimes().last().first().toObject().value(QStringLiteral("SpotId")).toInt(), 4);

    ::kill(pid_t(m_agent.processId()), SIGTERM);
    QVERIFY(m_agent.waitForFinished(30000));
    QCOMPARE(m_agent.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_agent.exitCode(), 0);
    const QStringList errors = log().split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral(" - ERROR: ")));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

OV_TEST_MAIN(TestDemoReports)
#include "tst_demoreports.moc"
