/*
 * Pads and runs AES over byte arrays one 16-byte block at a time, building the chaining modes by
 * hand on a single-block OpenSSL primitive. The constructor turns the key length into word, byte
 * and round counts, which the input check, the cipher set-up and the key schedule then share.
 * Encoding goes through validation, padding and a loop that carries a chain block; decoding runs a
 * matching loop and leaves the padding for a separate call. No chaining state outlives a call, so
 * each one starts again from the given initialisation vector.
 */
#include "crypto/qaesencryption.h"

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int blockSize = 16;

// The forward S-box of FIPS-197, needed only for the key schedule that
// expandKey reports; the cipher itself runs in OpenSSL.
const unsigned char sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

// Indexed by i / m_keyWords, which starts at 1, so entry 0 is not read. AES-128 goes furthest: its
// last multiple is i = 40, and 40 / 4 = 10 is the last entry.
const unsigned char rcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// One raw AES block operation per call, through OpenSSL's ECB without padding.
class BlockCipher
{
public:
    BlockCipher(int keyLength, const QByteArray &key, bool encrypt)
        : m_ctx(EVP_CIPHER_CTX_new())
    {
        const EVP_CIPHER *cipher = keyLength == QAESEncryption::Aes256   ? EVP_aes_256_ecb()
                                   : keyLength == QAESEncryption::Aes192 ? EVP_aes_192_ecb()
                                                                          : EVP_aes_128_ecb();
        // The chain of conditions stops at a failed allocation, so a null context never reaches
        // the cipher set-up. Padding must be off: with it on, a decrypting context holds back the
        // last full block, and run would see 0 bytes written instead of 16.
        m_ok = m_ctx
               && EVP_CipherInit_ex(m_ctx.get(), cipher, nullptr,
                                    reinterpret_cast<const unsigned char *>(key.constData()), nullptr,
                                    encrypt ? 1 : 0) == 1
               && EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) == 1;
    }

    bool ok() const { return m_ok; }

    // A failure sticks: m_ok turns false and later calls return an empty array, so a caller can
    // loop over its blocks and ask ok() once at the end.
    QByteArray run(const QByteArray &block)
    {
        QByteArray out(blockSize, '\0');
        int written = 0;
        if (!m_ok || block.size() != blockSize
            || EVP_CipherUpdate(m_ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                                reinterpret_cast<const unsigned char *>(block.constData()), blockSize) != 1
            || written != blockSize) {
            m_ok = false;
            return QByteArray();
        }
        return out;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> m_ctx;
    bool m_ok = false;
};

// The result is as long as the shorter input. CFB and OFB decoding rely on this for a short last
// block: 4 bytes of text against 16 bytes of key stream give 4 bytes.
QByteArray xorBytes(const QByteArray &a, const QByteArray &b)
{
    const int n = qMin(a.size(), b.size());
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

} // namespace

QAESEncryption::QAESEncryption(int keyLength, int mode, int padding)
    : m_keyLength(keyLength)
    , m_mode(mode)
    , m_padding(padding)
{
    // The key bytes are four times the key words, and the rounds are the key words plus 6. An
    // unknown key length takes the AES-128 numbers, in step with the cipher that BlockCipher falls
    // back to.
    switch (keyLength) {
    case Aes192: m_keyWords = 6; m_keyBytes = 24; m_rounds = 12; break;
    case Aes256: m_keyWords = 8; m_keyBytes = 32; m_rounds = 14; break;
    default: m_keyWords = 4; m_keyBytes = 16; m_rounds = 10; break;
    }
}

QByteArray QAESEncryption::pad(const QByteArray &plainText) const
{
    // The outer modulo turns 16 into 0 for aligned input: 20 bytes give 16 - 4 = 12, 32 bytes give
    // 0.
    int p = (blockSize - plainText.size() % blockSize) % blockSize;
    // PKCS #7 and ISO/IEC 7816-4 always add padding, a whole block for
    // aligned input; without it removePadding would cut into the data.
    if (p == 0 && (m_padding == Pkcs7 || m_padding == Iso))
        p = blockSize;
    if (p == 0)
        return plainText;
    // Here p lies between 1 and 16, so p - 1 is never negative; with p = 1 the ISO marker stands
    // alone. An unknown padding kind is filled with zeros, like Zero.
    switch (m_padding) {
    case Pkcs7: return plainText + QByteArray(p, char(p));
    case Iso: return plainText + char(0x80) + QByteArray(p - 1, '\0');
    default: return plainText + QByteArray(p, '\0');
    }
}

bool QAESEncryption::chainingInputValid(const QByteArray &key, const QByteArray &iv) const
{
    if (key.size() < m_keyBytes)
        return false;
    // ECB has no chaining, so it accepts a vector of any length and ignores it.
    return m_mode == ECB || (!iv.isNull() && iv.size() == blockSize);
}

QByteArray QAESEncryption::encode(const QByteArray &plainText, const QByteArray &key, const QByteArray &iv)
{
    if (!chainingInputValid(key, iv) || m_mode < ECB || m_mode > OFB)
        return QByteArray();
    // Empty text stays empty with zero padding and ends here, while PKCS #7 and ISO turn it into
    // one full block that is encrypted.
    const QByteArray text = pad(plainText);
    if (text.isEmpty())
        return QByteArray();
    BlockCipher cipher(m_keyLength, key.left(m_keyBytes), true);
    if (!cipher.ok())
        return QByteArray();

    QByteArray out;
    out.reserve(text.size());
    // Holds what the next block is combined with: the previous cipher block in CBC and CFB, the
    // previous key stream block in OFB.
    QByteArray chain = iv;
    for (int offset = 0; offset < text.size(); offset += blockSize) {
        const QByteArray block = text.mid(offset, blockSize);
        switch (m_mode) {
        case ECB: out += cipher.run(block); break;
        case CBC: chain = cipher.run(xorBytes(block, chain)); out += chain; break;
        case CFB: chain = xorBytes(block, cipher.run(chain)); out += chain; break;
        case OFB: chain = cipher.run(chain); out += xorBytes(block, chain); break;
        }
    }
    return cipher.ok() ? out : QByteArray();
}

QByteArray QAESEncryption::decode(const QByteArray &cipherText, const QByteArray &key, const QByteArray &iv)
{
    if (!chainingInputValid(key, iv) || m_mode < ECB || m_mode > OFB || cipherText.isEmpty())
        return QByteArray();
    // ECB and CBC work on whole blocks only; a partial tail is not decoded.
    const bool wholeBlocks = m_mode == ECB || m_mode == CBC;
    const int length = wholeBlocks ? cipherText.size() - cipherText.size() % blockSize : cipherText.size();
    // CFB and OFB only XOR the text with a key stream, so they decode with the forward cipher.
    // Both directions are set up whatever the mode, and a failure of either ends the call.
    BlockCipher decrypter(m_keyLength, key.left(m_keyBytes), false);
    BlockCipher encrypter(m_keyLength, key.left(m_keyBytes), true);
    if (!decrypter.ok() || !encrypter.ok())
        return QByteArray();

    QByteArray out;
    out.reserve(length);
    QByteArray chain = iv;
    for (int offset = 0; offset < length; offset += blockSize) {
        // In the stream modes the last block may be short: 37 bytes are taken as 16, 16 and 5.
        const QByteArray block = cipherText.mid(offset, qMin(blockSize, length - offset));
        switch (m_mode) {
        case ECB: out += decrypter.run(block); break;
        // The old chain value must be used before the cipher block replaces it, as the next block
        // is XORed with this block's cipher text.
        case CBC: out += xorBytes(decrypter.run(block), chain); chain = block; break;
        case CFB: out += xorBytes(block, encrypter.run(chain)); chain = block; break;
        case OFB: chain = encrypter.run(chain); out += xorBytes(block, chain); break;
        }
    }
    return decrypter.ok() && encrypter.ok() ? out : QByteArray();
}

QByteArray QAESEncryption::removePadding(const QByteArray &bytes) const
{
    QByteArray out = bytes;
    switch (m_padding) {
    case Zero:
        // Zero padding records no length, so zero bytes at the end of the data itself are removed
        // too.
        while (!out.isEmpty() && out.back() == '\0')
            out.chop(1);
        return out;
    case Pkcs7: {
        if (out.isEmpty())
            return out;
        // Read as signed, bytes from 0x80 up become negative. They leave the array uncut, as do 0
        // and a count above the size.
        const int n = static_cast<signed char>(out.back());
        if (n >= 1 && n <= out.size())
            out.chop(n);
        return out;
    }
    case Iso: {
        // The data may hold 0x80 bytes of its own, so the last one counts as the marker; in padded
        // text only zeros follow it.
        const int marker = out.lastIndexOf(char(0x80));
        return marker < 0 ? QByteArray() : out.left(marker);
    }
    default:
        return out;
    }
}

QByteArray QAESEncryption::expandKey(const QByteArray &key) const
{
    if (key.size() < m_keyBytes)
        return QByteArray();
    // One 16-byte round key for each round and one for the start, counted in 4-byte words: AES-256
    // needs 4 * 15 = 60 words, or 240 bytes.
    const int words = 4 * (m_rounds + 1);
    QByteArray schedule = key.left(m_keyBytes);
    schedule.resize(words * 4);
    // Taken after the resize, which may move the buffer. The added bytes have no defined value
    // until the loop fills them, in rising order because each word is built from earlier ones.
    auto *w = reinterpret_cast<unsigned char *>(schedule.data());
    for (int i = m_keyWords; i < words; ++i) {
        unsigned char temp[4] = {w[4 * (i - 1)], w[4 * (i - 1) + 1], w[4 * (i - 1) + 2], w[4 * (i - 1) + 3]};
        if (i % m_keyWords == 0) {
            // Saved because temp[0] is overwritten before temp[3] needs it in the one-byte
            // rotation.
            const unsigned char first = temp[0];
            temp[0] = sbox[temp[1]] ^ rcon[i / m_keyWords];
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[first];
        } else if (m_keyWords == 8 && i % m_keyWords == 4) {
            // Only 256-bit keys have this extra substitution, halfway through each group of eight
            // words: at i = 12, 20, 28 and so on.
            for (unsigned char &b : temp)
                b = sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = w[4 * (i - m_keyWords) + j] ^ temp[j];
    }
    return schedule + key.mid(m_keyBytes);
}

QByteArray QAESEncryption::encrypt(int keyLength, int mode, const QByteArray &plainText, const QByteArray &key,
                                   const QByteArray &iv, int padding)
{
    return QAESEncryption(keyLength, mode, padding).encode(plainText, key, iv);
}

QByteArray QAESEncryption::decrypt(int keyLength, int mode, const QByteArray &cipherText, const QByteArray &key,
                                   const QByteArray &iv, int padding)
{
    return QAESEncryption(keyLength, mode, padding).decode(cipherText, key, iv);
}

QByteArray QAESEncryption::expandKeyFor(int keyLength, int mode, const QByteArray &key)
{
    // Neither the mode nor the padding enters the schedule, so the values passed for them do not
    // change the result.
    return QAESEncryption(keyLength, mode, Iso).expandKey(key);
}

QByteArray QAESEncryption::stripPadding(const QByteArray &bytes, int padding)
{
    // Stripping reads only the padding kind; the key length and mode merely satisfy the
    // constructor.
    return QAESEncryption(Aes128, ECB, padding).removePadding(bytes);
}
