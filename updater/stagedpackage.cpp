/*
 * Stages a package in three steps: secure and check a folder, copy the zip and its signature into
 * it, verify the signature on the open copy. The constructor does this through stage, whose
 * returned text becomes the refusal; an empty text means success. After a success the object owns
 * the copy's descriptor until its destructor runs, after a refusal the descriptor is closed at
 * once.
 */
#include "updater/stagedpackage.h"

#include "base/datafolders.h"
#include "base/paths.h"
#include "platform/folderpermissions.h"
#include "platform/trustedfile.h"
#include "updater/packagesignature.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<void(const QString &)> &stagedHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Copies everything from in to out; false on a read or write error.
bool copyAll(int in, int out)
{
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // write may take fewer bytes than asked: if 4096 of 65536 go out, the next round offers
        // the other 61440 from offset 4096.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, block + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            written += put;
        }
    }
}

// A new file of the caller's alone at to, with the content of from (which
// may be anywhere: it is only read). The new file's descriptor (read and
// write), or -1.
int copyInto(const QString &from, const QString &to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    // O_EXCL makes the open fail when anything, even a link, already bears the name, so the copy
    // cannot land in a file someone else prepared.
    const int out = ::open(QFile::encodeName(to).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool copied = out >= 0 && copyAll(in, out);
    ::close(in);
    if (!copied && out >= 0) {
        ::close(out);
        return -1;
    }
    return out;
}

} // namespace

StagedPackage::StagedPackage(const QString &file)
{
    // stage can fail after it has set m_fd, for instance on a bad signature, so the descriptor is
    // released here for each of its exits.
    m_refusal = stage(file);
    if (!m_refusal.isEmpty() && m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

StagedPackage::~StagedPackage()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StagedPackage::setStagedHookForTesting(std::function<void(const QString &copy)> hook)
{
    stagedHook() = std::move(hook);
}

QString StagedPackage::stage(const QString &file)
{
    // The order matters: the parent folders are secured before the temporary folder is made in
    // them, and that folder's path is checked before a byte is copied.
    const std::string tmp = paths::getTmpDir();
    if (!datafolders::create(tmp) || !SystemSpecific::keepEntriesInPlace(paths::getDataDir())
        || !SystemSpecific::keepEntriesInPlace(tmp))
        return QStringLiteral("its copy's folder cannot be kept from others");
    m_folder = std::make_unique<QTemporaryDir>(QString::fromStdString(tmp) + QStringLiteral("staged-XXXXXX"));
    if (!m_folder->isValid())
        return QStringLiteral("it cannot be copied");
    const std::string problem = trustedfile::problem(QFile::encodeName(m_folder->path()).toStdString());
    if (!problem.empty())
        return QStringLiteral("its copy's folder can be changed by others (%1)").arg(QString::fromStdString(problem));
    m_path = m_folder->filePath(QStringLiteral("package.zip"));
    const QString signature = m_path + QStringLiteral(".sig");
    m_fd = copyInto(file, m_path);
    if (m_fd < 0)
        return QStringLiteral("it cannot be copied");
    // Without a signature of its own the check says it is missing.
    const QString givenSignature = file + QStringLiteral(".sig");
    if (QFile::exists(givenSignature)) {
        const int signatureFd = copyInto(givenSignature, signature);
        if (signatureFd < 0)
            return QStringLiteral("it cannot be copied");
        ::close(signatureFd);
    }
    if (stagedHook())
        stagedHook()(m_path);
    QString why;
    return PackageSignature::verifyOpenFile(m_fd, m_path, signature, &why) ? QString() : why;
}
