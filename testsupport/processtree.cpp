/*
 * Finds processes through /proc, by parent or by an environment entry, and tests whether a pid
 * exists.
 */
#include "testsupport/processtree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/types.h>

namespace ov::test {

QList<qint64> childProcesses(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    // simplified() drops the trailing blank; a process without children still gives one empty
    // field, skipped below.
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    for (const QByteArray &field : fields) {
        if (!field.isEmpty())
            pids << field.toLongLong();
    }
    return pids;
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only makes the kernel's checks; a zombie still counts as
    // existing.
    return ::kill(pid_t(pid), 0) == 0;
}

QList<qint64> processesWithEnvironment(const QByteArray &assignment)
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A zombie's environment reads empty.
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // Entries are compared whole, so "A=/tmp/x" does not match a process that has "A=/tmp/xy".
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(assignment))
            pids << pid;
    }
    return pids;
}

} // namespace ov::test
