#include "testsupport/processtree.h"

#include <QByteArray>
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
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    for (const QByteArray &field : fields) {
        if (!field.isEmpty())
            pids << field.toLongLong();
    }
    return pids;
}

bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace ov::test
