#pragma once

#include <QString>

// The box's inbound firewall rules. They live in an nftables table of their
// own ("inet orvanta", chain "input"), one rule per name, the name kept as
// the rule's comment; nft is run with an argument list, never through a
// shell. Names, ports and protocols that could change what the nft command
// means are refused with a warning.
//
// nftables cannot match the program that owns a socket, so a program rule is
// a marker rule (a counter, no verdict) that only records that the program
// was allowed; callers expect success, and the debug log says so.
//
// Each function runs nft and waits for it; any thread.
namespace SystemSpecific {

// Rule "<program> 11.3.2", added unless it exists.
void allowProgramInFirewall(const QString &program);
// Rule "OVOpenPort<port>" accepting the local port for "TCP" or "UDP",
// added unless a rule of that name exists (whatever its protocol).
void openFirewallPort(const QString &port, const QString &protocol);
// Whether a rule of that name exists. A failure to run nft counts as
// existing (so nothing is added blindly); a missing table does not.
bool firewallRuleExists(const QString &name);
// Deletes every rule of that name.
void deleteFirewallRule(const QString &name);
// Removes the box's table and with it all of its rules; other tables of the
// machine are left alone.
void resetFirewall();

} // namespace SystemSpecific
