/*
 * Manages the program's own nftables table by running the nft tool. Rules are identified by their
 * comment: adding first looks for the comment in the chain's listing, and deleting uses that
 * listing to find the rule's handle. The table and chain are created along with a rule when
 * needed, so no setup call has to come first, and resetFirewall can remove everything at any time.
 */
#include "system/firewall.h"

#include "base/version.h"
#include "system/systemspecificlogging.h"

#include <QProcess>
#include <QRegularExpression>

namespace SystemSpecific {

namespace {

const QStringList tableArguments{QStringLiteral("inet"), QStringLiteral("orvanta")};
const QString chain = QStringLiteral("input");

// A name becomes a quoted nft comment: no quote, backslash or line end, and
// within nft's comment length.
bool isSafeRuleName(const QString &name)
{
    static const QRegularExpression unsafe(QStringLiteral("[\"\\\\\\n\\r;]"));
    // The limit counts UTF-8 bytes, not characters: 65 letters of two bytes each make 130 and are
    // refused.
    return !name.isEmpty() && name.toUtf8().size() <= 128 && !unsafe.match(name).hasMatch();
}

// Returns nft's exit code, -1 when it crashed and -2 when it did not start. There is no time
// limit, so the caller blocks until nft ends; its error text goes to this program's own error
// output.
int runNft(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess nft;
    nft.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    nft.start(QStringLiteral("nft"), arguments, QIODevice::ReadOnly);
    if (!nft.waitForStarted(-1))
        return -2;
    nft.waitForFinished(-1);
    if (output)
        *output = nft.readAllStandardOutput();
    return nft.exitStatus() == QProcess::NormalExit ? nft.exitCode() : -1;
}

// One nft call that makes sure the table and chain exist and adds the rule.
void addRule(const QStringList &match, const QString &name)
{
    // No shell is involved, so each semicolon and brace is passed as an argument of its own and
    // reaches nft as part of its syntax. Adding a table or chain that exists is no error for nft,
    // so this can be repeated. The accept policy means the chain by itself blocks nothing.
    QStringList arguments{QStringLiteral("add"), QStringLiteral("table")};
    arguments += tableArguments;
    arguments += {QStringLiteral(";"), QStringLiteral("add"), QStringLiteral("chain")};
    arguments += tableArguments;
    arguments += {chain, QStringLiteral("{"), QStringLiteral("type"), QStringLiteral("filter"), QStringLiteral("hook"),
                  QStringLiteral("input"), QStringLiteral("priority"), QStringLiteral("0"), QStringLiteral(";"),
                  QStringLiteral("policy"), QStringLiteral("accept"), QStringLiteral(";"), QStringLiteral("}"),
                  QStringLiteral(";"), QStringLiteral("add"), QStringLiteral("rule")};
    arguments += tableArguments;
    arguments += chain;
    arguments += match;
    // The quotes belong to the argument: nft needs them around a comment that contains a space.
    arguments += {QStringLiteral("comment"), QLatin1Char('"') + name + QLatin1Char('"')};
    runNft(arguments);
}

// Has to match the way nft prints the comment written by addRule. The closing quote keeps
// OVOpenPort80 from matching a rule named OVOpenPort8080.
QByteArray commentText(const QString &name)
{
    return "comment \"" + name.toUtf8() + "\"";
}

} // namespace

bool firewallRuleExists(const QString &name)
{
    if (!isSafeRuleName(name))
        return false;
    QStringList arguments{QStringLiteral("-a"), QStringLiteral("list"), QStringLiteral("chain")};
    arguments += tableArguments;
    arguments += chain;
    QByteArray listing;
    const int code = runNft(arguments, &listing);
    // nft exits with 1 on errors such as a missing table or chain, which means there is no rule
    // yet. With other failures, for instance when nft cannot be started, the rule counts as
    // present, so that callers do not try to add it.
    if (code == 1)
        return false;
    if (code != 0)
        return true;
    return listing.contains(commentText(name));
}

void allowProgramInFirewall(const QString &program)
{
    const QString name = program + QLatin1Char(' ') + QLatin1String(ov::systemVersion);
    if (!isSafeRuleName(program) || program.contains(QLatin1Char('/'))) {
        qCWarning(lcSystemSpecific, "Refusing firewall rule for program '%s'", qUtf8Printable(program));
        return;
    }
    if (firewallRuleExists(name))
        return;
    qCDebug(lcSystemSpecific,
            "nftables cannot match a program: '%s' is recorded by a marker rule without effect",
            qUtf8Printable(name));
    // A counter has no verdict, so packets simply pass on to the next rule.
    addRule({QStringLiteral("counter")}, name);
}

void openFirewallPort(const QString &port, const QString &protocol)
{
    bool isNumber = false;
    const int number = port.toInt(&isNumber);
    const QString kind = protocol.toLower();
    // Comparing with the number written back refuses forms that toInt accepts, such as 080 or +80,
    // because the text itself goes into the rule and its name.
    if (!isNumber || number < 1 || number > 65535 || port != QString::number(number)
        || (kind != QLatin1String("tcp") && kind != QLatin1String("udp"))) {
        qCWarning(lcSystemSpecific, "Refusing firewall rule for port '%s' protocol '%s'", qUtf8Printable(port),
                  qUtf8Printable(protocol));
        return;
    }
    const QString name = QStringLiteral("OVOpenPort") + port;
    if (firewallRuleExists(name))
        return;
    addRule({kind, QStringLiteral("dport"), port, QStringLiteral("accept")}, name);
}

void deleteFirewallRule(const QString &name)
{
    if (!isSafeRuleName(name))
        return;
    QStringList arguments{QStringLiteral("-a"), QStringLiteral("list"), QStringLiteral("chain")};
    arguments += tableArguments;
    arguments += chain;
    QByteArray listing;
    // Unlike in firewallRuleExists, any failure ends the call, since without a listing there is no
    // handle to delete by.
    if (runNft(arguments, &listing) != 0)
        return;
    // Option -a makes nft end a rule's line with its handle: from "# handle 7" this captures 7.
    static const QRegularExpression handle(QStringLiteral("# handle (\\d+)\\s*$"));
    const QByteArray comment = commentText(name);
    // Goes on after a match, so several rules with the same comment are all removed, each by its
    // own nft call.
    for (const QByteArray &line : listing.split('\n')) {
        if (!line.contains(comment))
            continue;
        const auto match = handle.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        QStringList remove{QStringLiteral("delete"), QStringLiteral("rule")};
        remove += tableArguments;
        remove += {chain, QStringLiteral("handle"), match.captured(1)};
        runNft(remove);
    }
}

// Deleting the table takes its chain and rules with it; other tables are untouched. The next
// addRule creates it again.
void resetFirewall()
{
    QStringList arguments{QStringLiteral("delete"), QStringLiteral("table")};
    arguments += tableArguments;
    runNft(arguments);
}

} // namespace SystemSpecific
