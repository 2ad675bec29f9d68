/*
 * Puts copies of one fake program in place of two real tools and reads back which of them were
 * started. install() names the log file in an environment variable that child processes inherit,
 * and starts() parses that log. killAll() finds its processes through the same log, so it must run
 * before clearLog().
 */
#include "displaytools.h"

#include "base/paths.h"
#include "testsupport/subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>

namespace displaytools {

namespace {

QString logPath()
{
    return QString::fromStdString(paths::getTmpDir()) + QStringLiteral("/displaytools.log");
}

bool copyTo(const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() does not overwrite, so a copy left by an earlier run would make it fail.
    QFile::remove(target);
    return QFile::copy(ov::test::helperPath(QStringLiteral("fake_displaytool")), target)
        && QFile::setPermissions(target,
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

} // namespace

bool install()
{
    QDir().mkpath(QFileInfo(logPath()).absolutePath());
    qputenv("FAKE_DISPLAYTOOL_LOG", QFile::encodeName(logPath()));
    return copyTo(QString::fromStdString(paths::getToolExecutable("ovWeb", "current")))
        && copyTo(QString::fromStdString(paths::getToolExecutable("ovScreenUtils", "current")));
}

QList<Start> starts()
{
    QList<Start> result;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Skips the empty piece after the last line break.
        if (parts.size() < 2)
            continue;
        Start start;
        start.tool = QString::fromUtf8(parts.at(0));
        start.pid = parts.at(1).toLongLong();
        // Cut from the whole line so that blanks inside arguments survive. For "ovScreenUtils 4711
        // -f|a b" it starts at 13 + 4 + 2 = 19 and yields "-f" and "a b".
        const QByteArray arguments = line.mid(parts.at(0).size() + parts.at(1).size() + 2);
        start.arguments = QString::fromUtf8(arguments).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        result.append(start);
    }
    return result;
}

void clearLog()
{
    QFile::remove(logPath());
}

void killAll()
{
    // isRunning() rejects a pid of 0 or below, which kill() would take as a whole group of
    // processes.
    for (const Start &start : starts())
        if (isRunning(start.pid))
            ::kill(pid_t(start.pid), SIGKILL);
}

bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    // "<pid> (<name>) <state> ...": Z is a zombie.
    const QByteArray text = stat.readAll();
    // The name may itself contain brackets, so the last one is sought; the state letter stands two
    // characters after it.
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

} // namespace displaytools
