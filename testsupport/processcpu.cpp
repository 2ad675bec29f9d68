#include "testsupport/processcpu.h"

#include <QByteArrayList>
#include <QFile>

#include <unistd.h>

namespace ov::test {

double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and
    // parentheses, so the fields are counted from its last ")"; utime and
    // stime are the 14th and 15th fields of the line.
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QByteArrayList fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    bool userOk = false;
    bool systemOk = false;
    const qulonglong ticks = fields.at(11).toULongLong(&userOk) + fields.at(12).toULongLong(&systemOk);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!userOk || !systemOk || perSecond <= 0)
        return -1;
    return double(ticks) / double(perSecond);
}

} // namespace ov::test
