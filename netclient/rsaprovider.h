#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

struct evp_pkey_st;

Q_DECLARE_LOGGING_CATEGORY(lcRsaProvider)

// One RSA key pair over OpenSSL: generation, the private key as PEM text
// (written in the PKCS#1 form, PKCS#1 or PKCS#8 read), the public key's
// numbers and its XML form, and PKCS#1 v1.5 signatures over SHA-512.
// Without a key every operation gives an empty result.
class RsaProvider
{
public:
    RsaProvider() = default;
    ~RsaProvider();
    RsaProvider(const RsaProvider &) = delete;
    RsaProvider &operator=(const RsaProvider &) = delete;

    bool hasKey() const { return m_key != nullptr; }

    // A new key with the public exponent 65537; on failure no key is held.
    bool generate(int bits);
    // Loads an unencrypted private key; a key that asks for a pass phrase fails.
    bool loadPrivateKey(const QString &pem);
    QString privateKeyPem() const;

    // Big-endian unsigned bytes without leading zero bytes.
    QByteArray modulus() const;
    QByteArray exponent() const;
    // "<RSAKeyValue><Modulus>..</Modulus><Exponent>..</Exponent></RSAKeyValue>", Base64 numbers.
    QString publicKeyXml() const;

    QByteArray signSha512(const QByteArray &data) const;

private:
    QByteArray bigNumber(const char *name) const;
    void reset(evp_pkey_st *key);

    evp_pkey_st *m_key = nullptr;
};
