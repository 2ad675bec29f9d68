/*
 * Looks up one line of /proc/meminfo by its key and returns the number in it, or 0 when the file
 * cannot be opened.
 */
#include "testsupport/meminfo.h"

#include <QFile>

namespace ov::test {

quint64 meminfoKiB(const QByteArray &key)
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The colon makes the key match whole: "Active" does not find "Active(anon):".
    const QByteArray prefix = key + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        // "MemTotal:   2048 kB" leaves "2048 kB" once trimmed, of which the first word becomes
        // 2048.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).simplified().split(' ').value(0).toULongLong();
    }
    return 0;
}

} // namespace ov::test
