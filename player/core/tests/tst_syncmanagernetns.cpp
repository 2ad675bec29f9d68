// Sync managers of separate boxes: each in a network namespace of its own,
// all joined by one bridge in a further namespace, talking multicast. The
// namespaces are made by the test and removed with it; the machine's own
// network is never touched.
#include "netnsbridge.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QElapsedTimer>
#include <QProcess>

#include <memory>
#include <unistd.h>

namespace {

// From the multicast block set aside for use within a site.
const QString kMulticast = QStringLiteral("239.255.42.7");
const QString kPort = QStringLiteral("56990");
const QString kGroup = QStringLiteral("3");

// One box's sync manager (the sync_peer helper) and the lines it logged,
// with the time each arrived.
class Peer : public QObject
{
public:
    // Starts the helper inside the namespace ns. The clock is kept by reference and shared by the
    // peers, so that their times can be compared; it must be running already and outlive the peer.
    Peer(const QString &ns, int weight, const QString &boxId, const QElapsedTimer &clock) : m_clock(clock)
    {
        // Connected before the start, so that no early line is missed. The time noted is when this
        // process reads the line, which needs a running event loop.
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
            // A line that has arrived only in part stays in the buffer until the rest is there.
            while (m_process.canReadLine())
                m_lines.append({QString::fromUtf8(m_process.readLine()).trimmed(), m_clock.elapsed()});
        });
        // Only standard output is searched for messages; the helper's error output goes through to
        // that of the test.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                               ov::test::helperPath(QStringLiteral("sync_peer")),
                                               QString::number(weight), boxId, kGroup, kMulticast, kPort});
    }
    // The helper must have ended before the members go: m_lines is destroyed before m_process, and
    // output arriving in between would be appended to a list that is gone.
    ~Peer() override { stop(); }

    void stop()
    {
        // Makes a second call harmless, as when the destructor runs after kill().
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The end of its input is the helper's cue to finish; after 5 seconds without effect it is
        // killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    // The box goes away without a word.
    void kill()
    {
        // "ip netns exec" replaces itself with the command it runs, so this hits the helper
        // directly and it gets no chance to say goodbye.
        m_process.kill();
        m_process.waitForFinished();
    }

    // When a line containing text first arrived, or -1.
    qint64 timeOf(const QString &text, qint64 after = 0) const
    {
        for (const auto &line : m_lines) {
            if (line.second >= after && line.first.contains(text))
                return line.second;
        }
        return -1;
    }
    bool logged(const QString &text) const { return timeOf(text) >= 0; }
    // The state last logged, found by searching from the newest line back; empty before the first
    // change.
    QString state() const
    {
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
            const int at = it->first.indexOf(QLatin1String("Current state changed to: "));
            if (at >= 0)
                return it->first.mid(at + 26);
        }
        return QString();
    }

private:
    const QElapsedTimer &m_clock;
    QProcess m_process;
    QList<QPair<QString, qint64>> m_lines;
};

const QString kLeader = QStringLiteral("Current state changed to: Leader");

} // namespace

class TestSyncManagerNetns : public QObject
{
    Q_OBJECT

    std::unique_ptr<NetnsBridge> m_network;
    QElapsedTimer m_clock;

private slots:
    void initTestCase()
    {
        // Skipping here skips all the tests of the class, so the network is known to exist in each
        // of them.
        if (!NetnsBridge::possible())
            QSKIP("network namespaces need root and the ip tool");
        m_network = std::make_unique<NetnsBridge>();
        if (!m_network->create())
            QSKIP("network namespaces cannot be made here");
        // Started once and not reset, so times from different peers and tests lie on one scale.
        m_clock.start();
    }

    // The peers are local to the tests and have ended by now, so no helper is left in a namespace
    // when it is removed.
    void cleanupTestCase() { m_network.reset(); }

    void election_data()
    {
        QTest::addColumn<QList<int>>("weights");
        QTest::addColumn<QStringList>("boxIds");
        // An index into the two lists, counted from 0.
        QTest::addColumn<int>("leader");
        QTest::newRow("heavier weight") << QList<int>{5, 7} << QStringList{QStringLiteral("B1"), QStringLiteral("B2")} << 1;
        QTest::newRow("box id without case") << QList<int>{5, 5} << QStringList{QStringLiteral("B1"), QStringLiteral("a2")}
                                             << 1;
        // Without case the order is a2, B1, c3, so the leader is neither the first nor the last
        // box started.
        QTest::newRow("three boxes") << QList<int>{5, 5, 5}
                                     << QStringList{QStringLiteral("c3"), QStringLiteral("a2"), QStringLiteral("B1")} << 1;
    }

    void election()
    {
        QFETCH(QList<int>, weights);
        QFETCH(QStringList, boxIds);
        QFETCH(int, leader);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < weights.size(); ++i) {
            // Boxes are numbered from 1, the lists from 0.
            const QString ns = m_network->box(i + 1);
            QVERIFY(!ns.isEmpty());
            peers.push_back(std::make_unique<Peer>(ns, weights.at(i), boxIds.at(i), m_clock));
        }
        // Starting a helper takes time, so the election is judged only once each peer has reported
        // its socket bound.
        for (const auto &peer : peers)
            QTRY_VERIFY(peer->logged(QStringLiteral("ready bound")));
        QTRY_VERIFY_WITH_TIMEOUT(peers.at(size_t(leader))->state() == QLatin1String("Leader"), 10000);
        for (int i = 0; i < int(peers.size()); ++i) {
            if (i != leader)
                QTRY_COMPARE_WITH_TIMEOUT(peers.at(size_t(i))->state(), QStringLiteral("Follower"), 10000);
        }
        // Settled: the followers heard the leader over the bridge, and stay.
        const qint64 settled = m_clock.elapsed();
        // Waits while the event loop goes on collecting lines. 1500 ms is more than twice the 700
        // ms time-out, so a follower that missed its leader would have shown it by then.
        QTRY_VERIFY(m_clock.elapsed() > settled + 1500);
        for (int i = 0; i < int(peers.size()); ++i)
            QCOMPARE(peers.at(size_t(i))->state(), i == leader ? QStringLiteral("Leader") : QStringLiteral("Follower"));
    }

    void leaderGoesAndANewOneIsElected()
    {
        std::vector<std::unique_ptr<Peer>> peers;
        const QStringList ids{QStringLiteral("c3"), QStringLiteral("a2"), QStringLiteral("B1")};
        for (int i = 0; i < 3; ++i) {
            const QString ns = m_network->box(i + 1);
            QVERIFY(!ns.isEmpty());
            // Equal weights leave the decision to the box ids: "a2" leads, then comes "B1", then
            // "c3".
            peers.push_back(std::make_unique<Peer>(ns, 5, ids.at(i), m_clock));
        }
        QTRY_VERIFY_WITH_TIMEOUT(peers.at(1)->state() == QLatin1String("Leader"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(peers.at(0)->state(), QStringLiteral("Follower"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(peers.at(2)->state(), QStringLiteral("Follower"), 10000);

        // Taken before the kill, so that the searches below find only lines logged from here on
        // and not those of the first election.
        const qint64 gone = m_clock.elapsed();
        peers.at(1)->kill();
        // Both notice after the heartbeat time-out (700 ms); "B1" ranks next.
        QTRY_VERIFY_WITH_TIMEOUT(peers.at(2)->timeOf(kLeader, gone) >= 0, 10000);
        // Polled, because "c3" may still be a candidate when "B1" already leads.
        QTRY_VERIFY(peers.at(0)->state() == QLatin1String("Follower"));
        // "c3" may hear "B1" stand before its own time-out runs out, and then
        // follows at once without standing itself; if it stands, not early.
        for (int i : {0, 2}) {
            const qint64 at = peers.at(size_t(i))->timeOf(QStringLiteral("Current state changed to: Candidate"), gone);
            if (i == 0 && at < 0)
                continue;
            const qint64 candidate = at - gone;
            QVERIFY2(at >= 0 && candidate >= 600 && candidate < 2500, qPrintable(QString::number(candidate)));
        }
        // The loop above has made sure that this line exists for "B1", so the time is not -1.
        const qint64 candidate = peers.at(2)->timeOf(QStringLiteral("Current state changed to: Candidate"), gone);
        const qint64 elected = peers.at(2)->timeOf(kLeader, gone) - candidate;
        // The new leader must have stood as a candidate for a while too, and not have taken over
        // the moment it noticed the loss.
        QVERIFY2(elected >= 600 && elected < 2500, qPrintable(QString::number(elected)));
    }
};

OV_TEST_MAIN(TestSyncManagerNetns)

#include "tst_syncmanagernetns.moc"
