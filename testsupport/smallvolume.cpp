/*
 * Makes writes run out of room, by a small tmpfs or by a file-size limit. The constructor decides
 * which, and m_mounted then steers the other methods: when mounted, limit() does nothing and
 * program() and arguments() return what they were given.
 */
#include "testsupport/smallvolume.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>
#include <unistd.h>

namespace ov::test {

SmallVolume::SmallVolume(const QString &folder, qint64 bytes)
    : m_folder(folder)
    , m_bytes(bytes)
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    // A container may refuse even root: then the limit stands in.
    m_mounted = ::geteuid() == 0
        && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
            == 0;
}

SmallVolume::~SmallVolume()
{
    unlimit();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void SmallVolume::limit()
{
    // A second call would save the small limit as the previous one, and unlimit() could not
    // restore the real one.
    if (m_mounted || m_limited)
        return;
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    // Only the soft limit drops; the hard one stays, so unlimit() may raise it again without
    // privileges.
    const rlimit small{rlim_t(m_bytes), m_previous.rlim_max};
    m_limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

void SmallVolume::unlimit()
{
    if (!m_limited)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    m_limited = false;
}

QString SmallVolume::program(const QString &program) const
{
    // Goes together with arguments(), which supplies the script this shell runs.
    return m_mounted ? program : QStringLiteral("/bin/sh");
}

QStringList SmallVolume::arguments(const QString &program, const QStringList &arguments) const
{
    if (m_mounted)
        return arguments;
    // The shell's ulimit counts 512-byte blocks; an ignored signal stays ignored across exec.
    const QString script = QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(m_bytes / 512);
    // After -c and the script, the shell takes the next word as $0, here the program, and the rest
    // as "$@".
    return QStringList{QStringLiteral("-c"), script, program} + arguments;
}

} // namespace ov::test
