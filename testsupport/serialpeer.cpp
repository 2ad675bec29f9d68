/*
 * Gives the fake peer's pseudo-terminal a port name of its own and clears away the lock made for
 * that name. The constructor waits for the helper to report its terminal and links to it;
 * lockFile() derives the lock's path from the link, and the destructor removes that file.
 */
#include "testsupport/serialpeer.h"

#include <QFile>
#include <QFileInfo>

namespace ov::test {

SerialPeer::SerialPeer(const QStringList &steps)
    : FakePeer(QStringLiteral("fake_serialpeer"), steps)
{
    if (!isRunning())
        return;
    // Cuts off "port ", so "port /dev/pts/7" leaves "/dev/pts/7". Without a terminal m_port stays
    // empty, and lockFile() then returns an empty string.
    const QString terminal = waitForCall(QStringLiteral("port ")).mid(5);
    const QString link = m_links.filePath(QStringLiteral("serial"));
    if (!terminal.isEmpty() && m_links.isValid() && QFile::link(terminal, link))
        m_port = link;
}

SerialPeer::~SerialPeer()
{
    const QString lock = lockFile();
    if (!lock.isEmpty())
        QFile::remove(lock);
}

QString SerialPeer::lockFile() const
{
    if (m_port.isEmpty())
        return QString();
    // The serial port layer's own choice: its folders in its order, the
    // first readable one that holds the file or may take it.
    QString name = m_port.startsWith(QLatin1String("/dev/")) ? m_port.mid(5) : m_port;
    // "/tmp/ab/serial" gives the lock name "LCK.._tmp_ab_serial".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder :
         {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QLatin1String(folder) + QStringLiteral("/LCK..") + name;
        const QFileInfo info{QLatin1String(folder)};
        if (info.isReadable() && (QFile::exists(path) || info.isWritable()))
            return path;
    }
    return QString();
}

} // namespace ov::test
