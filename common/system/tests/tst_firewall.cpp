/*
 * Checks the firewall functions by the nft command lines they run. init() installs a fake nft for
 * each test; it logs its calls and remembers rules, so a later listing shows what was added
 * before. The last test removes the fake and runs the firewall_probe helper against the real nft
 * inside a network namespace made for it, comparing the lines the helper prints.
 */
#include "system/firewall.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "testsupport/fakeprograms.h"

#include <QFile>
#include <memory>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>



class TestFirewall : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void programRuleIsAddedOnce();
    void portRuleNameIgnoresProtocol();
    void unsafeInputRunsNothing_data();
    void unsafeInputRunsNothing();
    void failureToRunNftCountsAsExisting();
    void deleteAndReset();
    void realNftInANamespace();

private:
    QStringList calls() const;

    std::unique_ptr<FakePrograms> m_fakes;
};

void TestFirewall::init()
{
    // Without the argument used elsewhere in this class; the fake nft is added right after, before
    // any firewall function runs.
    m_fakes = std::make_unique<FakePrograms>();
    QVERIFY(m_fakes->addFakeNft());
}

void TestFirewall::cleanup()
{
    m_fakes.reset();
}

QStringList TestFirewall::calls() const
{
    return m_fakes->nftCalls();
}

void TestFirewall::programRuleIsAddedOnce()
{
    // Listing the chain is how a rule is looked for; -a makes nft print the handles too.
    const QString list = QStringLiteral("-a list chain inet orvanta input");
    SystemSpecific::allowProgramInFirewall(QStringLiteral("ovPlayer"));
    QStringList made = calls();
    QCOMPARE(made.size(), 2);
    QCOMPARE(made.at(0), list);
    // One command line creates table, chain and rule in that order, since a rule needs its chain.
    // nft's add does not fail for a table or chain that already exists, so the same line also
    // works for later rules. The comment is the rule's name, by which it is found again.
    QCOMPARE(made.at(1), QStringLiteral("add table inet orvanta ; add chain inet orvanta input { type filter hook "
                                        "input priority 0 ; policy accept ; } ; add rule inet orvanta input counter "
                                        "comment \"ovPlayer 11.3.2\""));
    QVERIFY(SystemSpecific::firewallRuleExists(QStringLiteral("ovPlayer 11.3.2")));

    SystemSpecific::allowProgramInFirewall(QStringLiteral("ovPlayer"));
    made = calls();
    // The first call listed and added, the check above listed, and the second call listed, found
    // the rule and stopped: 2 + 1 + 1 makes 4.
    QCOMPARE(made.size(), 4);
    QCOMPARE(made.at(3), list);
}

void TestFirewall::portRuleNameIgnoresProtocol()
{
    SystemSpecific::openFirewallPort(QStringLiteral("56987"), QStringLiteral("TCP"));
    SystemSpecific::openFirewallPort(QStringLiteral("56987"), QStringLiteral("UDP"));
    // The log also holds the listings, so only the adds are counted.
    const QStringList adds = calls().filter(QStringLiteral("add rule"));
    // The rule name is built from the port alone, so the UDP request finds the name of the TCP
    // rule and adds nothing.
    QCOMPARE(adds.size(), 1);
    QVERIFY(adds.first().endsWith(QStringLiteral("input tcp dport 56987 accept comment \"OVOpenPort56987\"")));
    // A port whose text is a prefix of another's is a rule of its own.
    QVERIFY(!SystemSpecific::firewallRuleExists(QStringLiteral("OVOpenPort5698")));
}

void TestFirewall::unsafeInputRunsNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("protocol");
    // Rows with an empty program go to openFirewallPort(). In this one the text after the number
    // would be read by nft as a second command.
    QTest::newRow("port-with-command") << QString() << QStringLiteral("80 ; flush ruleset") << QStringLiteral("TCP");
    QTest::newRow("port-zero") << QString() << QStringLiteral("0") << QStringLiteral("TCP");
    // Ports have to lie in 1 to 65535, so this row and the one above stand just and well outside
    // the range.
    QTest::newRow("port-too-large") << QString() << QStringLiteral("70000") << QStringLiteral("UDP");
    QTest::newRow("other-protocol") << QString() << QStringLiteral("80") << QStringLiteral("icmp");
    QTest::newRow("program-with-quote") << QStringLiteral("ov\" ; flush ruleset ; \"") << QString() << QString();
    QTest::newRow("program-path") << QStringLiteral("../ovPlayer") << QString() << QString();
}

void TestFirewall::unsafeInputRunsNothing()
{
    QFETCH(QString, program);
    QFETCH(QString, port);
    QFETCH(QString, protocol);
    // Fails the row if no such warning is given, so a refusal cannot be silent.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing firewall rule")));
    if (!program.isEmpty())
        SystemSpecific::allowProgramInFirewall(program);
    else
        SystemSpecific::openFirewallPort(port, protocol);
    // Not even a listing was run: the input is checked before the rule is looked up.
    QVERIFY(calls().isEmpty());
}

void TestFirewall::failureToRunNftCountsAsExisting()
{
    // No program is added, so nft cannot be started while this object lives. The rule was never
    // made, yet the answer is true: a failed lookup does not count as a missing rule.
    FakePrograms empty(true);
    QVERIFY(SystemSpecific::firewallRuleExists(QStringLiteral("OVOpenPort8080")));
}

void TestFirewall::deleteAndReset()
{
    SystemSpecific::openFirewallPort(QStringLiteral("8080"), QStringLiteral("TCP"));
    SystemSpecific::openFirewallPort(QStringLiteral("9090"), QStringLiteral("TCP"));
    SystemSpecific::deleteFirewallRule(QStringLiteral("OVOpenPort8080"));
    // nft deletes rules by handle, not by comment, so the name is first looked up in the listing.
    // The rule for 8080 was added first and has handle 1.
    QCOMPARE(calls().last(), QStringLiteral("delete rule inet orvanta input handle 1"));
    QVERIFY(!SystemSpecific::firewallRuleExists(QStringLiteral("OVOpenPort8080")));
    QVERIFY(SystemSpecific::firewallRuleExists(QStringLiteral("OVOpenPort9090")));

    SystemSpecific::resetFirewall();
    // Deletes the one table that holds these rules instead of flushing the whole ruleset.
    QCOMPARE(calls().last(), QStringLiteral("delete table inet orvanta"));
    QVERIFY(!SystemSpecific::firewallRuleExists(QStringLiteral("OVOpenPort9090")));
}

void TestFirewall::realNftInANamespace()
{
    // The fake has to go first, or findExecutable() would find it in place of the real nft.
    m_fakes.reset();
    const QString nft = QStandardPaths::findExecutable(QStringLiteral("nft"));
    // The process id keeps test runs at the same time from using one namespace name.
    const QString space = QStringLiteral("ovfw-%1").arg(::getpid());
    // The namespace is only tried for when both tools are found, and a failure to make it skips
    // the test too.
    if (nft.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()
        || QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), space}) != 0)
        QSKIP("needs nft on PATH, the ip tool and the right to make network namespaces");
    // The rules go to the namespace's own ruleset, never the machine's.
    const auto result = ov::test::runProgram(
        QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), space,
                               ov::test::helperPath(QStringLiteral("firewall_probe"))});
    // Deleted before the checks, because a failing check returns at once and would leave the
    // namespace behind.
    QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), space});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // Deleting the port rule leaves the program rule in place, and only the reset removes it. The
    // line for OVOpenPort808 shows that a prefix of a rule's name is not taken for the rule.
    QCOMPARE(QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("before OVOpenPort8080=0"), QStringLiteral("added OVOpenPort8080=1"),
                          QStringLiteral("added ovPlayer 11.3.2=1"), QStringLiteral("added OVOpenPort808=0"),
                          QStringLiteral("deleted OVOpenPort8080=0"), QStringLiteral("deleted ovPlayer 11.3.2=1"),
                          QStringLiteral("reset ovPlayer 11.3.2=0")}));
}

OV_TEST_MAIN(TestFirewall)
#include "tst_firewall.moc"
