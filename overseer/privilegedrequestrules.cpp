/*
 * Answers yes or no to privileged requests and carries nothing out itself. An execute request must
 * match one rule of a process-wide list by caller, program and every argument, and a launcher
 * request must then also keep its tool folders inside the install root's tools. A udev text is cut
 * into lines and each rule into key, operator and value, where one piece outside the fixed sets
 * refuses the whole text.
 */
#include "overseer/privilegedrequestrules.h"

#include "base/paths.h"
#include "platform/toolsaccount.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <grp.h>

namespace {

QVector<PrivilegedRequestRules::ExecuteRule> &executeRules()
{
    static QVector<PrivilegedRequestRules::ExecuteRule> rules;
    return rules;
}

bool fullMatch(const QString &pattern, const QString &text)
{
    // anchoredPattern groups the pattern before anchoring it, so either side of a|b must match the
    // whole text. A pattern that does not compile matches nothing, which refuses the request.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.isValid() && expression.match(text).hasMatch();
}

QString toolsGroupName()
{
    // The name is copied at once because a later lookup may overwrite getgrgid's storage. Without
    // a group entry it is empty, and no GROUP assignment passes.
    const struct group *entry = ::getgrgid(toolsaccount::groupId());
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

// One rule: comma-separated keys, matches first, then assignments.
bool isDeviceAccessRule(const QString &line, const QString &group)
{
    // The line is split at commas before this runs, so a quoted value with a comma in it falls
    // apart and fails, as does a trailing comma. Other operators, such as := and -=, do not match
    // either.
    static const QRegularExpression pair(
        QStringLiteral(R"re(^\s*([A-Z]+(?:\{[A-Za-z]+\})?)\s*(==|!=|\+=|=)\s*"([^"]*)"\s*$)re"));
    static const QRegularExpression matchValue(QStringLiteral(R"(^[A-Za-z0-9_*?.:\[\]-]+$)"));
    static const QRegularExpression linkName(QStringLiteral(R"(^[A-Za-z0-9_-]+$)"));
    static const QStringList matchKeys{QStringLiteral("ACTION"), QStringLiteral("KERNEL"),
                                       QStringLiteral("ATTRS{idVendor}"), QStringLiteral("ATTRS{idProduct}"),
                                       QStringLiteral("ATTRS{serial}")};
    static const QStringList modes{QStringLiteral("0600"), QStringLiteral("0640"), QStringLiteral("0660")};
    bool deviceSubsystem = false;
    bool assigned = false;
    for (const QString &part : line.split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = pair.match(part);
        if (!match.hasMatch())
            return false;
        const QString key = match.captured(1);
        const QString op = match.captured(2);
        const QString value = match.captured(3);
        const bool isMatch = op == QLatin1String("==") || op == QLatin1String("!=");
        if (isMatch) {
            if (assigned || !matchValue.match(value).hasMatch())
                return false;
            if (key == QLatin1String("SUBSYSTEM")) {
                // With != the rule would apply to the devices of every other subsystem, so
                // SUBSYSTEM takes only ==, while the other match keys may use both.
                if (op != QLatin1String("==") || (value != QLatin1String("tty") && value != QLatin1String("i2c-dev")))
                    return false;
                deviceSubsystem = true;
            } else if (!matchKeys.contains(key)) {
                return false;
            }
            continue;
        }
        assigned = true;
        if (key == QLatin1String("GROUP") && op == QLatin1String("=") && !group.isEmpty() && value == group)
            continue;
        if (key == QLatin1String("MODE") && op == QLatin1String("=") && modes.contains(value))
            continue;
        if (key == QLatin1String("SYMLINK") && op == QLatin1String("+=") && linkName.match(value).hasMatch())
            continue;
        return false;
    }
    // With a group named tools, SUBSYSTEM=="tty", KERNEL=="ttyUSB*", GROUP="tools", MODE="0660"
    // passes: the first part sets deviceSubsystem, the third sets assigned.
    return deviceSubsystem && assigned;
}

// The launcher runs <folder>/<tool> for -b <folder> and a shell for -s: with
// the watchdog's rights it may run only what lies in the install root's
// tools. Values of its options are skipped; a bundle of short switches,
// which could hide either, is refused.
bool launcherStaysInTools(const QStringList &arguments)
{
    static const QStringList valueOptions{
        QStringLiteral("-l"), QStringLiteral("--list"),           QStringLiteral("-t"), QStringLiteral("--tool"),
        QStringLiteral("-p"), QStringLiteral("--packageVersion"), QStringLiteral("-f"), QStringLiteral("--framework"),
        QStringLiteral("-u"), QStringLiteral("--user"),           QStringLiteral("-a"), QStringLiteral("--args")};
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // tools folder refuses every -b.
    const QString tools = QFileInfo(QString::fromStdString(paths::getToolsDir())).canonicalFilePath();
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString folder;
        if (argument == QLatin1String("-b") || argument == QLatin1String("--toolpath")) {
            if (i + 1 >= arguments.size())
                return false;
            folder = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--toolpath="))) {
            folder = argument.mid(11);
        } else if (valueOptions.contains(argument)) {
            ++i;
            continue;
        } else if (argument == QLatin1String("-s") || argument == QLatin1String("--shell")
                   || argument == QLatin1String("--")
                   || (argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1String("--"))
                       && argument.size() > 2)) {
            return false;
        } else {
            continue;
        }
        const QString real = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps out a sibling such as tools-old, and it also refuses the tools
        // folder itself.
        if (tools.isEmpty() || real.isEmpty() || !real.startsWith(tools + QLatin1Char('/')))
            return false;
    }
    return true;
}

} // namespace

// The caller is compared by file name alone, the program by its full path. The first rule whose
// arguments all match decides: if the launcher check then refuses, later rules are not tried.
bool PrivilegedRequestRules::allowsExecute(const QString &callerProgram, const QString &program,
                                           const QStringList &arguments)
{
    const QString caller = QFileInfo(callerProgram).fileName();
    for (const ExecuteRule &rule : qAsConst(executeRules())) {
        if (rule.caller != caller || rule.program != program || rule.argumentForms.size() != arguments.size())
            continue;
        bool matches = true;
        for (int i = 0; i < arguments.size() && matches; ++i)
            matches = fullMatch(rule.argumentForms.at(i), arguments.at(i));
        if (matches)
            return QFileInfo(program).fileName() != QLatin1String("ovLauncher") || launcherStaysInTools(arguments);
    }
    return false;
}

bool PrivilegedRequestRules::allowsUdevRules(const QString &rules)
{
    if (rules.size() > 64 * 1024)
        return false;
    const QString group = toolsGroupName();
    bool anyRule = false;
    for (const QString &line : rules.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) {
            // A comment that ends in a backslash would continue into the
            // next line.
            if (text.endsWith(QLatin1Char('\\')))
                return false;
            continue;
        }
        // A rule line that ends in a backslash fails here, because its last part must end with the
        // closing quote.
        if (!isDeviceAccessRule(text, group))
            return false;
        anyRule = true;
    }
    // Empty text or comments alone are refused.
    return anyRule;
}

void PrivilegedRequestRules::setExecuteRulesForTesting(const QVector<ExecuteRule> &rules)
{
    executeRules() = rules;
}
