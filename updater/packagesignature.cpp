/*
 * Decides whether a signing key is in force and checks a package's detached signature against it.
 * keyState() judges the key's folder first and the key file second; verifyOpenFile() goes on only
 * with a usable key, then reads key, signature and package in that order, feeding the package to
 * OpenSSL block by block. verify() opens the file and leaves the work to verifyOpenFile(). Without
 * a key both checks return false, so a caller that accepts unsigned packages has to ask keyState()
 * first.
 */
#include "updater/packagesignature.h"

#include "base/paths.h"
#include "platform/trustedfile.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PackageSignature {

QString keyPath()
{
    return QString::fromStdString(paths::getSecretsDir()) + QStringLiteral("/update-signing.pem");
}

KeyState keyState(QString *why)
{
    struct stat info
    {
    };
    // Whoever can change the key's folder, or one above it, can take the key
    // away: then neither the key nor its absence counts.
    const std::string folder = paths::getSecretsDir();
    std::string folderProblem;
    // Walks up to the nearest folder that exists and tests that one: with /a/b/c as the secrets
    // folder and only /a there, /a is tested, because whoever can write it could create the rest.
    // An empty string stands for the root.
    for (std::string existing = folder; folderProblem.empty(); existing = existing.rfind('/') == std::string::npos
             ? std::string()
             : existing.substr(0, existing.rfind('/'))) {
        if (existing.empty() || ::access(existing.c_str(), F_OK) == 0) {
            folderProblem = trustedfile::problem(existing.empty() ? std::string("/") : existing);
            break;
        }
    }
    // lstat keeps a symbolic link a link, so one at the key's place is refused below as no plain
    // file.
    const bool present = ::lstat(QFile::encodeName(keyPath()).constData(), &info) == 0;
    if (!present && folderProblem.empty())
        return KeyState::None;
    // The folder is named first: when it has a problem the key may be absent, and info then still
    // holds zeros.
    QString reason;
    if (!folderProblem.empty())
        reason = QStringLiteral("its folder can be changed by others (%1)").arg(QString::fromStdString(folderProblem));
    else if (!S_ISREG(info.st_mode))
        reason = QStringLiteral("it is no plain file");
    else if (info.st_uid != 0 && info.st_uid != ::geteuid())
        reason = QStringLiteral("it belongs to another account");
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        reason = QStringLiteral("others may write it");
    if (reason.isEmpty())
        return KeyState::Usable;
    if (why)
        *why = QStringLiteral("The signing key '%1' cannot be trusted: %2").arg(keyPath(), reason);
    return KeyState::Unusable;
}

bool verify(const QString &file, const QString &signatureFile, QString *why)
{
    // A file that cannot be opened fails at its first read, after the key
    // and the signature were looked at.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const bool valid = verifyOpenFile(fd, file, signatureFile, why);
    if (fd >= 0)
        ::close(fd);
    return valid;
}

bool verifyOpenFile(int fd, const QString &file, const QString &signatureFile, QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    QString keyProblem;
    // KeyState::None leaves the text empty, hence the fallback.
    if (keyState(&keyProblem) != KeyState::Usable)
        return fail(keyProblem.isEmpty() ? QStringLiteral("No signing key") : keyProblem);

    std::unique_ptr<std::FILE, int (*)(std::FILE *)> keyFile(std::fopen(QFile::encodeName(keyPath()).constData(), "rb"),
                                                             &std::fclose);
    if (!keyFile)
        return fail(QStringLiteral("Cannot read the signing key"));
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(PEM_read_PUBKEY(keyFile.get(), nullptr, nullptr, nullptr),
                                                        &EVP_PKEY_free);
    if (!key)
        return fail(QStringLiteral("The signing key is no PEM public key"));

    QFile signature(signatureFile);
    if (!signature.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Signature '%1' is missing").arg(signatureFile));
    const QByteArray signatureBytes = signature.read(64 * 1024);

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return fail(QStringLiteral("Cannot start the signature check"));
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (off_t position = 0;;) {
        // pread takes its own position and leaves that of fd alone. An fd of -1 from verify()
        // fails here with "Cannot read".
        const ssize_t count = ::pread(fd, block.data(), size_t(block.size()), position);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(QStringLiteral("Cannot read '%1'").arg(file));
        if (count == 0)
            break;
        position += count;
        if (EVP_DigestVerifyUpdate(context.get(), block.constData(), size_t(count)) != 1)
            return fail(QStringLiteral("Cannot check the signature"));
    }
    // Just 1 means a match; 0 is a mismatch and negative values are errors, so both are refused.
    if (EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char *>(signatureBytes.constData()),
                              size_t(signatureBytes.size()))
        != 1)
        return fail(QStringLiteral("The signature of '%1' does not match").arg(file));
    return true;
}

} // namespace PackageSignature
