/*
 * Turns one command-line text into an argument list, program first.
 */
#include "services/servicecommandline.h"

#include <QProcess>

QStringList splitServiceCommandLine(const QString &commandLine)
{
    const QString text = commandLine.trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1Char('"')))
        return QProcess::splitCommand(text);
    const int options = text.indexOf(QLatin1String(" -"));
    if (options < 0)
        return {text};
    QStringList arguments{text.left(options).trimmed()};
    // Only the blank is skipped: "/opt/a b -x 1" gives "/opt/a b", "-x", "1".
    arguments += QProcess::splitCommand(text.mid(options + 1));
    return arguments;
}
