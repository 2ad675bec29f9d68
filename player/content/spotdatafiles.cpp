/*
 * Reads and writes small text files under names that web spots choose. read and write both pass
 * the directory through resolveSpotDirectory and the name through isValidFileName before they open
 * anything. They then join the two as plain text, which is why a resolved directory must end in a
 * slash. Callers learn of a failure only as an empty string or false; details go to the debug log.
 */
#include "content/spotdatafiles.h"

#include "base/paths.h"
#include "content/contentlogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Compares with ASCII ranges, so accented letters fail, as do digits, "." and "/". That rules out
// an absolute path: "data" passes, "/data" does not.
bool startsWithAllowedCharacter(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.at(0);
    return (first >= QLatin1Char('A') && first <= QLatin1Char('Z')) ||
           (first >= QLatin1Char('a') && first <= QLatin1Char('z')) || first == QLatin1Char('_');
}

QString appDataDir()
{
    return QString::fromStdString(paths::getAppDataDir());
}

} // namespace

bool SpotDataFiles::resolveSpotDirectory(QString &directory)
{
    const QString root = appDataDir();
    if (!QFileInfo(root).isDir()) {
        qCDebug(lcBrowserChannel).noquote()
            << QLatin1String("ExtInt:DEBUG:ReadFile/WriteFile. Dir does not exist! ...creating a new one... path ") + root;
        if (!QDir().mkpath(root))
            qCDebug(lcBrowserChannel).noquote()
                << QLatin1String("ExtInt:DEBUG:ReadFile/WriteFile. Create dir failed! directory: ") + directory;
        return false;
    }
    if (directory.isEmpty())
        return false;
    // Any ".." is refused, even inside a name such as "a..b". A "/" is let through, for nested
    // directories.
    if (!startsWithAllowedCharacter(directory) || directory.contains(QLatin1String(".."))
        || directory.contains(QLatin1Char('\\'))) {
        qCDebug(lcBrowserChannel).noquote()
            << QLatin1String("ExtInt:DEBUG:ReadFile/WriteFile. Invalid characters in path! directory ") + directory;
        return false;
    }
    QString joined = root;
    // Adds a slash only where one is missing: root "/r" with "a/b" gives "/r/a/b/", and so does
    // "/r/" with "a/b/".
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += directory;
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    // The argument changes only on success; after a failure it still holds the name as requested.
    directory = joined;
    return true;
}

// Subdirectories belong in the directory argument, so here "/" fails too: "a.txt" passes, while
// "a/b.txt", "1.txt" and "a..txt" do not.
bool SpotDataFiles::isValidFileName(const QString &fileName)
{
    return startsWithAllowedCharacter(fileName) && !fileName.contains(QLatin1String(".."))
           && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'));
}

QString SpotDataFiles::read(const QString &directory, const QString &fileName)
{
    QString resolved = directory;
    const bool ok = resolveSpotDirectory(resolved) && isValidFileName(fileName);
    if (!ok)
        return QString();
    const QString path = resolved + fileName;
    // When the directory itself is missing this test is skipped, and the failing open() below ends
    // the read.
    if (QFileInfo(resolved).isDir() && !QFileInfo(path).isFile()) {
        qCDebug(lcBrowserChannel).noquote() << QLatin1String("ExtInt:DEBUG:ReadFile failed! Path is not a file. path ") + path;
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcBrowserChannel).noquote() << QLatin1String("ExtInt:DEBUG:ReadFile failed! ok true, path ") + path;
        return QString();
    }
    QString content = QString::fromUtf8(file.readAll());
    // Line breaks go without a space in their place: "a", CR, LF, "b" is returned as "ab". Text
    // written with line breaks therefore does not read back unchanged.
    content.remove(QLatin1Char('\r'));
    content.remove(QLatin1Char('\n'));
    return content;
}

bool SpotDataFiles::write(const QString &directory, const QString &fileName, const QString &data)
{
    QString resolved = directory;
    if (!resolveSpotDirectory(resolved))
        return false;
    if (!isValidFileName(fileName)) {
        qCDebug(lcBrowserChannel).noquote() << QLatin1String("ExtInt:DEBUG:WriteFile Invalid characters in path! fileName ") + fileName;
        return false;
    }
    if (!QFileInfo(resolved).isDir()) {
        qCDebug(lcBrowserChannel).noquote()
            << QLatin1String("ExtInt:DEBUG:WriteFile Dir does not exist! ...creating a new one... path ") + resolved;
        // mkpath() also creates missing parents, so "a/b" works before "a" exists.
        if (!QDir().mkpath(resolved)) {
            qCDebug(lcBrowserChannel).noquote() << QLatin1String("ExtInt:DEBUG:WriteFile Create dir failed! directory ") + directory;
            return false;
        }
    }
    // A failed write keeps the old content.
    QSaveFile file(resolved + fileName);
    // The data goes to a temporary file, which takes the target's place only in commit().
    if (!file.open(QIODevice::WriteOnly)) {
        qCDebug(lcBrowserChannel).noquote() << QLatin1String("ExtInt:DEBUG:WriteFile failed! path ") + resolved;
        return false;
    }
    // Text is cut at the first NUL: "ab", NUL, "c" is stored as "ab", and a leading NUL stores an
    // empty file.
    const int nul = data.indexOf(QChar(0));
    file.write((nul < 0 ? data : data.left(nul)).toUtf8());
    // QSaveFile remembers a failed write, and commit() then returns false, so this one test covers
    // the write above as well.
    if (!file.commit()) {
        qCDebug(lcBrowserChannel).noquote() << QLatin1String("ExtInt:DEBUG:WriteFile failed! path ") + resolved;
        return false;
    }
    qCDebug(lcBrowserChannel, "ExtInt:NOTICE:WriteFile() written");
    return true;
}
