// Runs the firewall functions against the nft of the network namespace it is
// started in and prints what exists after each step, one "step name=0|1"
// line each.
#include "system/firewall.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const auto report = [&out](const char *step, const QString &name) {
        out << step << ' ' << name << '=' << int(SystemSpecific::firewallRuleExists(name)) << '\n';
    };
    const QString port = QStringLiteral("OVOpenPort8080");
    const QString program = QStringLiteral("ovPlayer 11.3.2");
    report("before", port);
    SystemSpecific::openFirewallPort(QStringLiteral("8080"), QStringLiteral("TCP"));
    SystemSpecific::allowProgramInFirewall(QStringLiteral("ovPlayer"));
    report("added", port);
    report("added", program);
    report("added", QStringLiteral("OVOpenPort808"));
    SystemSpecific::deleteFirewallRule(port);
    report("deleted", port);
    report("deleted", program);
    SystemSpecific::resetFirewall();
    report("reset", program);
    return 0;
}
