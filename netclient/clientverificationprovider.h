#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QPair>
#include <QReadWriteLock>
#include <QString>

#include <memory>

class RsaProvider;

Q_DECLARE_LOGGING_CATEGORY(lcClientVerification)

// The box's own RSA key pair, kept in id_rsa.pem in the keys folder and made
// on first use. Its public key is registered with the server once; from then
// on every REST request carries a time stamp and its signature.
//
// Whether the server accepted the key is kept beside it in id_rsa.pem.verified,
// which names the public key's fingerprint: a key whose registration never
// went through (a restart after a refusal, a lost answer) is offered again
// instead of signing requests the server cannot check.
//
// Any thread may call it; readers run together, initialize, setVerified and
// discardKey alone.
class ClientVerificationProvider : public QObject
{
    Q_OBJECT

public:
    // The process-wide provider; null once it has been destroyed at exit.
    static ClientVerificationProvider *instance();

    explicit ClientVerificationProvider(QObject *parent = nullptr);
    ~ClientVerificationProvider() override;

    bool initialize();
    QString publicKeyXml() const;
    // Both empty until the key is verified.
    QString timestamp(const QDateTime &time) const;
    QString signature(const QDateTime &time) const;
    bool isVerified() const;
    // The time stamp and signature of `time` in one read: both filled while
    // the key is verified, both empty otherwise, never one without the other.
    QPair<QString, QString> signedTimestamp(const QDateTime &time) const;
    void setVerified();
    bool discardKey();

    // The time stamp text of `time`: ISO 8601 with milliseconds and its own
    // UTC offset, "+00:00" rather than "Z" at a zero offset.
    static QString formatTimestamp(const QDateTime &time);

signals:
    // The public key in XML form, emitted while the write lock is held.
    void newKeyGenerated(const QString &publicKeyXml);

private:
    bool readKeyFile();
    bool writeKeyFile();
    QString markerPath() const;
    QByteArray fingerprint() const;
    bool markerMatches() const;

    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    std::unique_ptr<RsaProvider> m_key;
    QString m_keyFilePath;
    bool m_verified = false;
};
