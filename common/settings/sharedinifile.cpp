#include "settings/sharedinifile.h"

#include "settings/toolsgroupmode.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcSharedIni, "config.ini")

// flock() on an open lock file: released by the kernel when the holder ends,
// however it ends.
class WriterLock
{
public:
    explicit WriterLock(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        // Read-only is enough for flock(), and works on a lock file made by
        // another user of the group without write permission.
        m_fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0660);
        if (m_fd < 0)
            return;
        (void)setToolsGroupMode(path, 0660);
        int result;
        do {
            result = ::flock(m_fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~WriterLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Only called with the lock held: no living writer has a copy open then.
void removeLeftovers(const QString &path)
{
    const QFileInfo file(path);
    const QString prefix = file.fileName() + QLatin1Char('.');
    QDir folder = file.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (name.startsWith(prefix) && folder.remove(name))
            qCDebug(lcSharedIni, "Removed the leftover '%s'", qUtf8Printable(folder.filePath(name)));
    }
}

// Opens path for writing with the given extra open() flags (0660 for a new
// file) as out.
bool openForWriting(QFile *out, const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | flags, 0660);
    if (fd < 0)
        return false;
    if (!out->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The copy starts as the current file, so that the other programs' sections
// stay, and is made with the final mode before anything is in it.
bool makeCopy(const QString &path, const QString &copy)
{
    QFile out;
    if (!openForWriting(&out, copy, O_CREAT | O_EXCL))
        return false;
    (void)setToolsGroupMode(copy, 0660);
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray content = in.readAll();
        if (out.write(content) != content.size())
            return false;
    }
    return out.flush();
}

// Writes the content of from into the file at to, which stays the same
// file (its owner and mode stay).
bool overwrite(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = in.readAll();
    QFile out;
    return openForWriting(&out, to, O_NOFOLLOW) && out.write(content) == content.size() && out.flush() && out.resize(content.size());
}

} // namespace

bool SharedIniFile::write(const QString &path, const QMap<QString, QVariant> &values)
{
    const QFileInfo file(path);
    WriterLock lock(file.absoluteDir().filePath(QLatin1Char('.') + file.fileName() + QLatin1String(".lock")));
    if (!lock.isLocked()) {
        qCWarning(lcSharedIni, "Could not lock '%s' for writing", qUtf8Printable(path));
        return false;
    }
    removeLeftovers(path);

    // A name never used before: QSettings caches what it parsed per path.
    static QAtomicInteger<quint64> writes;
    const QString copy = path + QLatin1String(".new-") + QString::number(QCoreApplication::applicationPid())
            + QLatin1Char('-') + QString::number(++writes);
    if (!makeCopy(path, copy)) {
        qCWarning(lcSharedIni, "Could not write '%s'", qUtf8Printable(copy));
        QFile::remove(copy);
        return false;
    }
    bool ok;
    {
        // Its own lock file names the copy, which only this writer uses.
        QSettings ini(copy, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
        ok = ini.status() == QSettings::NoError;
    }
    if (ok) {
        ok = std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0;
        // In a sticky folder (the database folder of a box) only the file's
        // owner may replace it: the desktop user's programs write the file
        // that root's made into it instead, which readers may see half
        // written for the moment of the write.
        if (!ok && errno == EPERM) {
            ok = overwrite(copy, path);
            QFile::remove(copy);
        }
    }
    if (!ok) {
        qCWarning(lcSharedIni, "Could not write '%s'", qUtf8Printable(path));
        QFile::remove(copy);
    }
    return ok;
}
