/*
 * Judges an archive's entry list by its text alone, without touching the disk. Each name is
 * reduced to one canonical path or refused with a reason; those paths are then compared with each
 * other for clashes and for entries beneath symbolic links. The first problem found ends the
 * check.
 */
#include "archive/zipentrynames.h"

#include "base/fileutil.h"

#include <QHash>
#include <QStringList>

#include <quazip/quazipfileinfo.h>

namespace zipentrynames {

QString normalized(const QString &name, QString *reason)
{
    const auto refuse = [reason](const char *why) {
        *reason = QString::fromLatin1(why);
        return QString();
    };
    // Cleared first, since an empty result is ambiguous: the caller tells a refusal from the
    // folder itself by the reason alone.
    reason->clear();
    if (name.contains(QLatin1Char('\\')))
        return refuse("it holds a backslash");
    if (name.contains(QChar(0)))
        return refuse("it holds a NUL character");
    if (name.startsWith(QLatin1Char('/')))
        return refuse("it is an absolute path");
    const auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (name.size() >= 2 && isAsciiLetter(name.at(0)) && name.at(1) == QLatin1Char(':'))
        return refuse("it starts with a drive letter");

    QString path = name;
    while (path.startsWith(QLatin1String("./")))
        path.remove(0, 2);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return name.isEmpty() ? refuse("it is empty") : QString();

    // The bound is inclusive so that an empty last component is still seen: "a//" has become "a/"
    // here, and the pass at start 2, equal to the size, refuses it.
    for (int start = 0; start <= path.size();) {
        const int slash = path.indexOf(QLatin1Char('/'), start);
        const int end = slash < 0 ? path.size() : slash;
        const QStringRef component = path.midRef(start, end - start);
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return refuse("it holds an empty, \".\" or \"..\" component");
        start = end + 1;
    }
    return path;
}

QString firstProblem(const QList<QuaZipFileInfo64> &entries)
{
    // Path to whether every entry of that path is a folder entry.
    QHash<QString, bool> seen;
    QStringList links;
    QStringList paths;
    for (const QuaZipFileInfo64 &entry : entries) {
        QString reason;
        const QString path = normalized(entry.name, &reason);
        if (!reason.isEmpty())
            return QStringLiteral("entry '%1' is refused: %2").arg(entry.name, reason);
        if (path.isEmpty())
            continue;
        const bool folder = entry.name.endsWith(QLatin1Char('/'));
        const auto earlier = seen.constFind(path);
        // Only a folder may repeat a folder: "a/" twice passes, "a" and "a/" in either order do
        // not.
        if (earlier != seen.cend() && !(folder && earlier.value()))
            return QStringLiteral("entry '%1' appears twice").arg(path);
        seen.insert(path, folder && (earlier == seen.cend() || earlier.value()));
        // The upper 16 bits hold the Unix mode: 0xA1ED0000 gives octal 120755, a link.
        if (fileutil::isSymlinkMode(entry.externalAttr >> 16))
            links << path;
        paths << path;
    }
    // Runs after the whole list is read, because a link may come later than the entries below it.
    // The added "/" keeps link "lib" from matching "library/x".
    for (const QString &link : qAsConst(links)) {
        const QString below = link + QLatin1Char('/');
        for (const QString &path : qAsConst(paths)) {
            if (path.startsWith(below))
                return QStringLiteral("entry '%1' lies below the symbolic link '%2'").arg(path, link);
        }
    }
    return QString();
}

} // namespace zipentrynames
