/*
 * Wraps one OpenSSL key: generates or loads it, writes it as PEM or XML and signs with it. m_key
 * is owned and replaced through reset(), which frees its predecessor; generate() and
 * loadPrivateKey() empty it first, so a failure leaves no key instead of the old one. The methods
 * that read the key return empty results without it. OpenSSL temporaries sit in the unique_ptr
 * aliases, so early returns free them too.
 */
#include "netclient/rsaprovider.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

Q_LOGGING_CATEGORY(lcRsaProvider, "crypto.rsaProvider")

namespace {

struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct BnFree {
    void operator()(BIGNUM *bn) const { BN_free(bn); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Refuses to ask for a pass phrase: the box's key never has one, and an
// encrypted key must fail instead of reading the terminal.
int noPassphrase(char *, int, int, void *)
{
    // A negative length reports failure. With no callback at all, OpenSSL would use its own, which
    // prompts.
    return -1;
}

} // namespace

RsaProvider::~RsaProvider()
{
    reset(nullptr);
}

// Takes over the caller's reference. Freeing null is allowed, so an empty provider needs no test,
// but passing the key already held would keep a freed pointer.
void RsaProvider::reset(evp_pkey_st *key)
{
    EVP_PKEY_free(m_key);
    m_key = key;
}

bool RsaProvider::generate(int bits)
{
    reset(nullptr);
    Bn exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), RSA_F4) != 1) {
        qCCritical(lcRsaProvider) << "Failed to generate rsa key: BN_set_word";
        return false;
    }
    Ctx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY *key = nullptr;
    // The order counts: keygen_init has to precede the parameter calls. set1 copies the exponent,
    // so the Bn still frees its own number.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1
        || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        EVP_PKEY_free(key);
        qCCritical(lcRsaProvider) << "Failed to generate rsa key: RSA_generate_key_ex";
        return false;
    }
    reset(key);
    return true;
}

bool RsaProvider::loadPrivateKey(const QString &pem)
{
    reset(nullptr);
    const QByteArray bytes = pem.toUtf8();
    // The BIO reads the array in place without a copy; bytes is declared first and therefore
    // outlives it.
    Bio bio(BIO_new_mem_buf(bytes.constData(), bytes.size()));
    if (!bio)
        return false;
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr);
    // The PEM reader accepts other key types as well, an EC key for example; such a key is freed
    // and reported as a failed load.
    if (key && !EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    reset(key);
    return key != nullptr;
}

QString RsaProvider::privateKeyPem() const
{
    if (!m_key)
        return QString();
    Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher leaves the PEM text unencrypted, which loadPrivateKey() needs to read it
    // back.
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), m_key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        qCWarning(lcRsaProvider) << "Could not read PEM from key: PEM_write_bio";
        return QString();
    }
    QByteArray text(static_cast<int>(BIO_pending(bio.get())), Qt::Uninitialized);
    if (text.isEmpty() || BIO_read(bio.get(), text.data(), text.size()) != text.size()) {
        qCWarning(lcRsaProvider) << "Could not read PEM from key: BIO_read";
        return QString();
    }
    return QString::fromUtf8(text);
}

QByteArray RsaProvider::bigNumber(const char *name) const
{
    if (!m_key)
        return QByteArray();
    BIGNUM *raw = nullptr;
    // Since raw is null, OpenSSL allocates the number and leaves it to the caller to free, which
    // the Bn does.
    if (EVP_PKEY_get_bn_param(m_key, name, &raw) != 1)
        return QByteArray();
    Bn number(raw);
    // The size is the bit length rounded up to bytes: 65537 has 17 bits and becomes the three
    // bytes 01 00 01, "AQAB" in the XML form.
    QByteArray bytes(BN_num_bytes(number.get()), Qt::Uninitialized);
    BN_bn2bin(number.get(), reinterpret_cast<unsigned char *>(bytes.data()));
    return bytes;
}

QByteArray RsaProvider::modulus() const
{
    return bigNumber(OSSL_PKEY_PARAM_RSA_N);
}

QByteArray RsaProvider::exponent() const
{
    return bigNumber(OSSL_PKEY_PARAM_RSA_E);
}

QString RsaProvider::publicKeyXml() const
{
    if (!m_key)
        return QString();
    const QString values = QStringLiteral("<Modulus>%1</Modulus><Exponent>%2</Exponent>")
                               .arg(QString::fromLatin1(modulus().toBase64()), QString::fromLatin1(exponent().toBase64()));
    return QStringLiteral("<RSAKeyValue>%1</RSAKeyValue>").arg(values);
}

QByteArray RsaProvider::signSha512(const QByteArray &data) const
{
    if (!m_key)
        return QByteArray();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &digestLength, EVP_sha512(), nullptr)
        != 1) {
        qCCritical(lcRsaProvider) << "Digest algorithm failed";
        return QByteArray();
    }
    // Signing the digest with SHA-512 named as its algorithm puts the
    // DigestInfo in front of it: the PKCS#1 v1.5 signature of the data.
    Ctx ctx(EVP_PKEY_CTX_new(m_key, nullptr));
    size_t length = 0;
    // The sign call with a null output only reports the room needed, 256 bytes for a 2048-bit key.
    // The padding and digest must be set before it.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha512()) != 1
        || EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, digestLength) != 1) {
        qCCritical(lcRsaProvider) << "Signing data failed";
        return QByteArray();
    }
    QByteArray signature(static_cast<int>(length), Qt::Uninitialized);
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, digest, digestLength)
        != 1) {
        qCCritical(lcRsaProvider) << "Signing data failed";
        return QByteArray();
    }
    // The second call stored the number of bytes really written in length, which may be below the
    // size first reported.
    signature.resize(static_cast<int>(length));
    return signature;
}
