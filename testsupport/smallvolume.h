#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <csignal>

#include <sys/resource.h>

namespace ov::test {

// A folder whose files cannot grow past a few bytes, as on a volume about to
// fill: a tmpfs of that size mounted on the folder where this process may
// mount (root), otherwise a limit on the size of every file a process writes
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past it fails with
// EFBIG instead of ending the program), which this process takes between
// limit() and unlimit() and a child started through command() takes for its
// whole life. The destructor unmounts the folder (detached, so that an open
// file does not keep it).
class SmallVolume
{
public:
    SmallVolume(const QString &folder, qint64 bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    bool isMounted() const { return m_mounted; }
    QString folder() const { return m_folder; }

    // The file-size limit for this process; nothing when mounted.
    void limit();
    void unlimit();

    // Program and arguments that start `program` with the limit (unchanged when mounted).
    QString program(const QString &program) const;
    QStringList arguments(const QString &program, const QStringList &arguments) const;

private:
    QString m_folder;
    qint64 m_bytes;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_previous{};
    struct sigaction m_previousAction
    {
    };
};

} // namespace ov::test
