/*
 * Checks how sync ids are ranked and how the decisions built on them, election by id and pinning
 * by configuration, settle on a leader. Group connects several decisions in one process, passing
 * each announced id to its members directly, so no sockets take part. The timers are real, though:
 * heartbeats of 200 ms and a time-out of 700 ms set the pace, and the waits and limits in the
 * tests are derived from them.
 */
#include "player/core/syncleaderelectionbyid.h"
#include "player/core/syncleaderpinningbyconf.h"
#include "testsupport/testmain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

SyncId idOf(int weight, const QString &box, int screen = 1, int split = 0)
{
    SyncId id;
    id.weight = weight;
    id.boxId = box;
    id.screenNr = screen;
    id.splitNr = split;
    return id;
}

// The members of one sync group: what one announces, all hear (itself too,
// as its own datagram comes back), standing in for the sync managers'
// heartbeats.
class Group
{
public:
    // Creates a member, wires it up and starts it. The group owns it; the returned pointer is good
    // until remove() or the end of the group. setOwnId() has to come last, since it starts the
    // decision: the timings, the pinning and the connection must be in place by then, and the
    // member must be in the list to hear its own id.
    template <class Decision>
    Decision *add(const SyncId &id, bool pinned = false)
    {
        auto decision = std::make_unique<Decision>(nullptr);
        // Only the pinning decision has setPinned(), so the call must not be compiled for other
        // types. For those the pinned argument has no effect.
        if constexpr (std::is_same_v<Decision, SyncLeaderPinningByConf>)
            decision->setPinned(pinned);
        decision->setHeartbeatInterval(200);
        // 700 ms spans three heartbeats of 200 ms, so a single late one does not make the leader
        // count as lost.
        decision->setHeartbeatTimeout(700);
        Decision *raw = decision.get();
        QObject::connect(raw, &SyncLeaderDecision::sendOwnId, raw, [this](const SyncId &sent) {
            for (const auto &member : m_members) {
                // remove() leaves empty entries behind.
                if (member)
                    member->receivedId(sent);
            }
        });
        m_members.push_back(std::move(decision));
        raw->setOwnId(id);
        return raw;
    }

    // Destroys the member on the spot, so its heartbeats just stop, as with a box that loses
    // power. The entry stays in the list as null, and the caller's pointer is dangling afterwards.
    void remove(SyncLeaderDecision *decision)
    {
        for (auto &member : m_members) {
            if (member.get() == decision)
                member.reset();
        }
    }

    int count(SyncLeaderDecision::LeaderState state) const
    {
        int n = 0;
        // The condition covers the whole && expression, so an emptied entry adds 0.
        for (const auto &member : m_members)
            n += member && member->state() == state ? 1 : 0;
        return n;
    }

private:
    std::vector<std::unique_ptr<SyncLeaderDecision>> m_members;
};

} // namespace

class TestSyncLeaderDecision : public QObject
{
    Q_OBJECT

private slots:
    void ranking_data();
    void ranking();
    void electionOfTwo_data();
    void electionOfTwo();
    void leaderLostAndReplaced();
    void pinnedLeader();
    void nobodyPinned();
    void ownIdStartsOnce();
};

void TestSyncLeaderDecision::ranking_data()
{
    QTest::addColumn<SyncId>("a");
    QTest::addColumn<SyncId>("b");
    // 1 when a ranks ahead of b, -1 when it ranks behind, 0 when neither does.
    QTest::addColumn<int>("rank");

    QTest::newRow("weight-wins-over-box") << idOf(7, QStringLiteral("Z")) << idOf(5, QStringLiteral("A")) << 1;
    // Compared with case, "B1" would come before "a2", as capitals have the lower codes; without
    // case "a2" comes first. The row fails if case starts to count.
    QTest::newRow("box-without-case") << idOf(5, QStringLiteral("a2")) << idOf(5, QStringLiteral("B1")) << 1;
    QTest::newRow("lower-screen") << idOf(5, QStringLiteral("b"), 1) << idOf(5, QStringLiteral("b"), 2) << 1;
    QTest::newRow("lower-split") << idOf(5, QStringLiteral("b"), 1, 2) << idOf(5, QStringLiteral("b"), 1, 0) << -1;
    QTest::newRow("case-only-tie") << idOf(5, QStringLiteral("box")) << idOf(5, QStringLiteral("BOX")) << 0;
}

void TestSyncLeaderDecision::ranking()
{
    QFETCH(SyncId, a);
    QFETCH(SyncId, b);
    QFETCH(int, rank);

    QCOMPARE(SyncId::compareRank(a, b), rank);
    // Swapping the two ids must flip the sign, otherwise two boxes could judge the same pair
    // differently.
    QCOMPARE(SyncId::compareRank(b, a), -rank);
    // Holds for the case-only row too: equal rank does not make two ids equal.
    QCOMPARE(a == b, false);
    QCOMPARE(idOf(5, QStringLiteral("B1")).debugText(),
             QStringLiteral("{\"weight\":5,\"boxId\":B1,\"screenNr\":1,\"splitNr\":0}"));
}

void TestSyncLeaderDecision::electionOfTwo_data()
{
    QTest::addColumn<SyncId>("first");
    QTest::addColumn<SyncId>("second");
    QTest::addColumn<bool>("firstLeads");

    QTest::newRow("weights-5-and-7") << idOf(5, QStringLiteral("A")) << idOf(7, QStringLiteral("B")) << false;
    QTest::newRow("boxes-B1-and-a2") << idOf(5, QStringLiteral("B1")) << idOf(5, QStringLiteral("a2")) << false;
    QTest::newRow("screens") << idOf(5, QStringLiteral("X"), 1) << idOf(5, QStringLiteral("X"), 2) << true;
    // Box ids differing only in case rank equal; each takes the other for the
    // smaller, so both lead: the datagram order decides nothing.
}

void TestSyncLeaderDecision::electionOfTwo()
{
    QFETCH(SyncId, first);
    QFETCH(SyncId, second);
    QFETCH(bool, firstLeads);

    Group group;
    SyncLeaderDecision *a = group.add<SyncLeaderElectionById>(first);
    SyncLeaderDecision *b = group.add<SyncLeaderElectionById>(second);
    SyncLeaderDecision *leader = firstLeads ? a : b;
    SyncLeaderDecision *follower = firstLeads ? b : a;
    // Each call swallows one such message and fails the test if it does not come, so both have to
    // be announced before the event loop runs below.
    QTest::ignoreMessage(QtInfoMsg, "Current state changed to: Follower");
    QTest::ignoreMessage(QtInfoMsg, "Current state changed to: Leader");
    QTRY_VERIFY_WITH_TIMEOUT(leader->leading() && follower->state() == SyncLeaderDecision::Follower, 3000);
    QCOMPARE(leader->stateName(), QStringLiteral("Leader"));
    // It stays so while the leader announces itself.
    QSignalSpy leaderChanged(leader, &SyncLeaderDecision::leaderStateChanged);
    QSignalSpy followerChanged(follower, &SyncLeaderDecision::leaderStateChanged);
    // wait() returns false only when the time runs out. 1500 ms is more than twice the time-out,
    // so a follower that no longer heard its leader would have changed state by then.
    QVERIFY(!followerChanged.wait(1500));
    QCOMPARE(leaderChanged.count(), 0);
    QVERIFY(leader->leading());
    QCOMPARE(follower->state(), SyncLeaderDecision::Follower);
}

void TestSyncLeaderDecision::leaderLostAndReplaced()
{
    Group group;
    // Weight and box are the same for the three, so the screen alone decides: 1 before 2 before 3.
    SyncLeaderDecision *low = group.add<SyncLeaderElectionById>(idOf(5, QStringLiteral("box"), 3));
    SyncLeaderDecision *mid = group.add<SyncLeaderElectionById>(idOf(5, QStringLiteral("box"), 2));
    SyncLeaderDecision *top = group.add<SyncLeaderElectionById>(idOf(5, QStringLiteral("box"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(top->leading() && group.count(SyncLeaderDecision::Follower) == 2, 3000);

    QElapsedTimer clock;
    clock.start();
    group.remove(top);
    QTRY_VERIFY_WITH_TIMEOUT(low->state() == SyncLeaderDecision::Candidate
                                 || mid->state() == SyncLeaderDecision::Candidate,
                             3000);
    const qint64 lost = clock.elapsed();
    // The last heartbeat may have been up to 200 ms old when the leader was removed, so of the 700
    // ms time-out at least 500 ms are left. An earlier candidate would have given up on a living
    // leader.
    QVERIFY2(lost >= 500 && lost < 1500, qPrintable(QString::number(lost)));
    QTRY_VERIFY_WITH_TIMEOUT(mid->leading() && low->state() == SyncLeaderDecision::Follower, 3000);
    const qint64 elected = clock.elapsed();
    // A candidate does not lead at once; it has to stand for a while first, here at least 500 ms.
    QVERIFY2(elected - lost >= 500, qPrintable(QStringLiteral("%1 %2").arg(lost).arg(elected)));
}

void TestSyncLeaderDecision::pinnedLeader()
{
    Group group;
    auto *pinned = group.add<SyncLeaderPinningByConf>(idOf(5, QStringLiteral("p")), true);
    auto *other = group.add<SyncLeaderPinningByConf>(idOf(5, QStringLiteral("q")));
    QTRY_VERIFY(pinned->leading());
    // Pinning replaces the configured weight, here 5, with 99.
    QCOMPARE(pinned->ownId().weight, 99);
    QTRY_COMPARE(other->state(), SyncLeaderDecision::Follower);

    // Paused and resumed, the pinned split leads again at once.
    pinned->setPaused(true);
    // Checked without waiting: setPaused() must have changed the state by the time it returns, and
    // the same goes for resuming.
    QCOMPARE(pinned->state(), SyncLeaderDecision::Paused);
    pinned->setPaused(false);
    QCOMPARE(pinned->state(), SyncLeaderDecision::Leader);
    // Without its heartbeats the other split waits again.
    group.remove(pinned);
    // An unpinned split does not stand as a candidate itself when the leader is lost.
    QTRY_COMPARE_WITH_TIMEOUT(other->stateName(), QStringLiteral("NoLeaderFound"), 3000);
}

void TestSyncLeaderDecision::nobodyPinned()
{
    Group group;
    auto *a = group.add<SyncLeaderPinningByConf>(idOf(5, QStringLiteral("a")));
    auto *b = group.add<SyncLeaderPinningByConf>(idOf(7, QStringLiteral("b")));
    QSignalSpy announced(a, &SyncLeaderDecision::sendOwnId);
    // Six heartbeat intervals pass without an announcement. The different weights, 5 and 7, do not
    // matter, since pinning holds no election.
    QVERIFY(!announced.wait(1200));
    QCOMPARE(a->stateName(), QStringLiteral("NoLeaderFound"));
    QCOMPARE(b->stateName(), QStringLiteral("NoLeaderFound"));
}

void TestSyncLeaderDecision::ownIdStartsOnce()
{
    SyncLeaderElectionById decision(nullptr);
    decision.setHeartbeatInterval(200);
    decision.setHeartbeatTimeout(700);
    QSignalSpy announced(&decision, &SyncLeaderDecision::sendOwnId);
    decision.setOwnId(idOf(5, QStringLiteral("one")));
    // The same id again must not start the decision a second time, which would show as a second
    // announcement.
    decision.setOwnId(idOf(5, QStringLiteral("one")));
    QTRY_COMPARE(announced.count(), 1);
    // 300 ms is longer than a heartbeat interval, so this also shows that the id is not repeated
    // at that pace while no leader is settled. This wait and the last one together stay below the
    // 700 ms time-out.
    QVERIFY(!announced.wait(300));
    // A changed id is only stored.
    decision.setOwnId(idOf(6, QStringLiteral("one")));
    QCOMPARE(decision.ownId().weight, 6);
    QVERIFY(!announced.wait(200));
}

OV_TEST_MAIN(TestSyncLeaderDecision)
#include "tst_syncleaderdecision.moc"
