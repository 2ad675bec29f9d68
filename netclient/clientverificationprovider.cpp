/*
 * Loads or generates the box's RSA key, tracks whether it has been accepted, and signs time stamps
 * with it. initialize() comes first; setVerified() then opens the way for signatures and writes a
 * marker file, which lets the next initialize() start out verified. discardKey() takes that state
 * back and moves the key file aside. One recursive read-write lock guards the key, its path and
 * the verified flag; the private helpers take no lock and rely on their caller holding it.
 */
#include "netclient/clientverificationprovider.h"

#include "base/paths.h"
#include "misc/timezones.h"
#include "netclient/rsaprovider.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGlobalStatic>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcClientVerification, "crypto.clientVerification")

namespace {

constexpr int keyBits = 1024;

Q_GLOBAL_STATIC(ClientVerificationProvider, globalProvider)

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // write() may take only part: if 1000 of 1700 bytes went out, the next round sends the
        // remaining 700 from there.
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

ClientVerificationProvider *ClientVerificationProvider::instance()
{
    return globalProvider.isDestroyed() ? nullptr : globalProvider();
}

ClientVerificationProvider::ClientVerificationProvider(QObject *parent) : QObject(parent) {}

ClientVerificationProvider::~ClientVerificationProvider() = default;

QString ClientVerificationProvider::formatTimestamp(const QDateTime &time)
{
    return isoWithOwnUtcOffset(time);
}

bool ClientVerificationProvider::initialize()
{
    // Held to the end. discardKey() may lock again for writing, but a thread holding the write
    // lock cannot take it for reading, so neither this method nor a slot directly connected to
    // newKeyGenerated may call the reading methods.
    QWriteLocker lock(&m_lock);
    m_key.reset();
    m_verified = false;
    m_keyFilePath = QString::fromStdString(paths::getKeyFile("id_rsa.pem"));

    if (QFileInfo::exists(m_keyFilePath)) {
        // An existing file that cannot be read is left in place and no new key is made, so a
        // passing read error does not cost the box its registered key.
        if (!readKeyFile()) {
            qCCritical(lcClientVerification) << "Unable to read private key from file";
            return false;
        }
        // The return value only says that a key is loaded; whether it was accepted is told by
        // isVerified().
        m_verified = markerMatches();
        return true;
    }

    qCInfo(lcClientVerification) << "Generating new private key";
    auto key = std::make_unique<RsaProvider>();
    if (!key->generate(keyBits)) {
        qCWarning(lcClientVerification) << "Unable to generate private key";
        return false;
    }
    m_key = std::move(key);

    // The key is announced only once it is on disk, so a listener never registers one that failed
    // to be saved.
    if (writeKeyFile()) {
        emit newKeyGenerated(m_key->publicKeyXml());
    } else {
        qCWarning(lcClientVerification) << "Unable to write private key file";
        if (!discardKey())
            qCCritical(lcClientVerification) << "Unable to discard private key file";
    }

    // Reading the file back proves that the next start can load it too.
    if (readKeyFile())
        return true;
    qCWarning(lcClientVerification) << "Discarding generated keyfile";
    if (!discardKey())
        qCCritical(lcClientVerification) << "Unable to discard private key file";
    return false;
}

bool ClientVerificationProvider::readKeyFile()
{
    QFile file(m_keyFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Parsed into a separate object first, so m_key changes only when the whole file was valid.
    auto key = std::make_unique<RsaProvider>();
    if (!key->loadPrivateKey(QString::fromUtf8(file.readAll())))
        return false;
    m_key = std::move(key);
    return true;
}

bool ClientVerificationProvider::writeKeyFile()
{
    if (!m_key)
        return false;
    const QString folder = QFileInfo(m_keyFilePath).absolutePath();
    QDir().mkpath(folder);
    // mkstemp creates the file with mode 0600, so no other user can ever read
    // a byte of the key; it replaces the key file only once it is complete.
    QByteArray tmpPath = QFile::encodeName(folder + QStringLiteral("/.id_rsa.pem.XXXXXX"));
    // mkstemp fills in the X's within tmpPath itself. The file lies in the key's own folder
    // because rename() cannot cross file systems.
    const int fd = ::mkstemp(tmpPath.data());
    if (fd < 0) {
        qCWarning(lcClientVerification) << "Unable to open keyfile for writing";
        return false;
    }
    const QByteArray pem = m_key->privateKeyPem().toUtf8();
    // Synced before the rename, so that a power cut does not leave the final name on a file whose
    // content never reached the disk.
    const bool written = !pem.isEmpty() && writeAll(fd, pem) && ::fsync(fd) == 0;
    // Closed even after a failed write, so the descriptor does not leak.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tmpPath.constData(), QFile::encodeName(m_keyFilePath).constData()) != 0) {
        ::unlink(tmpPath.constData());
        qCWarning(lcClientVerification) << "Unable to write keyfile";
        return false;
    }
    return true;
}

QString ClientVerificationProvider::publicKeyXml() const
{
    QReadLocker lock(&m_lock);
    return m_key ? m_key->publicKeyXml() : QString();
}

QString ClientVerificationProvider::timestamp(const QDateTime &time) const
{
    QReadLocker lock(&m_lock);
    return m_verified ? formatTimestamp(time) : QString();
}

QString ClientVerificationProvider::signature(const QDateTime &time) const
{
    QReadLocker lock(&m_lock);
    if (!m_verified || !m_key)
        return QString();
    // The signature covers the UTF-8 bytes of exactly the text that timestamp() returns for the
    // same time.
    return QString::fromLatin1(m_key->signSha512(formatTimestamp(time).toUtf8()).toBase64());
}

QPair<QString, QString> ClientVerificationProvider::signedTimestamp(const QDateTime &time) const
{
    // Keeps setVerified() and discardKey() out between the two calls below, which lock for reading
    // again; this needs the recursive lock.
    QReadLocker lock(&m_lock);
    const QString signed_ = signature(time);
    if (signed_.isEmpty())
        return {};
    return {timestamp(time), signed_};
}

bool ClientVerificationProvider::isVerified() const
{
    QReadLocker lock(&m_lock);
    return m_verified;
}

void ClientVerificationProvider::setVerified()
{
    QWriteLocker lock(&m_lock);
    // Takes effect at once; if the marker cannot be written, only the next start is affected.
    m_verified = true;
    if (!m_key || m_keyFilePath.isEmpty())
        return;
    QSaveFile marker(markerPath());
    if (!marker.open(QIODevice::WriteOnly) || marker.write(fingerprint() + '\n') < 0 || !marker.commit())
        qCWarning(lcClientVerification) << "Unable to record the accepted key; it will be registered again";
}

bool ClientVerificationProvider::discardKey()
{
    QWriteLocker lock(&m_lock);
    m_verified = false;
    qCWarning(lcClientVerification) << "Discarding current key!";
    QFile::remove(markerPath());
    const QString backup = m_keyFilePath + QStringLiteral(".bak");
    // QFile::rename() does not overwrite, so an older backup has to go first. Only one generation
    // is kept.
    if (QFileInfo::exists(backup))
        QFile::remove(backup);
    return QFile::rename(m_keyFilePath, backup);
}

QString ClientVerificationProvider::markerPath() const
{
    return m_keyFilePath + QStringLiteral(".verified");
}

// Needs a loaded key, which both callers check. The result is 64 hex digits.
QByteArray ClientVerificationProvider::fingerprint() const
{
    // Of the public numbers only: it names the key without revealing it.
    return QCryptographicHash::hash(m_key->modulus() + '\0' + m_key->exponent(), QCryptographicHash::Sha256).toHex();
}

bool ClientVerificationProvider::markerMatches() const
{
    QFile marker(markerPath());
    if (!m_key || !marker.open(QIODevice::ReadOnly))
        return false;
    // Compared with the loaded key, so a marker left by another key does not count. trimmed()
    // drops the newline that setVerified() writes.
    return marker.readAll().trimmed() == fingerprint();
}
