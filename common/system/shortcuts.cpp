#include "system/shortcuts.h"

#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>

namespace SystemSpecific {

namespace {

// A desktop-entry string value: no raw line ends, backslash escaped.
QString entryValue(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return text;
}

// One Exec argument, always quoted; inside quotes '"', '`', '$' and '\'
// take a backslash, and '%' is doubled (field codes). entryValue then
// escapes the backslashes once more, as the format wants.
QString execArgument(QString argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

bool createShortcut(const QString &shortcutPath, const QString &commandLine, const QString &description,
                    const QString &iconPath)
{
    // The target runs to the first blank; quoted arguments ("/opt/my tools",
    // the second player's "-n 1") stay whole.
    const QString line = commandLine.trimmed();
    const int blank = line.indexOf(QLatin1Char(' '));
    QStringList parts{blank < 0 ? line : line.left(blank)};
    if (blank >= 0)
        parts += QProcess::splitCommand(line.mid(blank + 1));
    const QString target = parts.value(0);
    if (target.isEmpty())
        return false;
    QStringList exec;
    for (const QString &part : parts)
        exec += execArgument(part);

    QString name = QFileInfo(shortcutPath).fileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(int(sizeof ".desktop") - 1);

    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + entryValue(name) + QLatin1Char('\n');
    if (!description.isEmpty())
        text += QStringLiteral("Comment=") + entryValue(description) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + entryValue(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + entryValue(iconPath.isEmpty() ? target : iconPath) + QLatin1Char('\n');

    QSaveFile file(shortcutPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace SystemSpecific
