#pragma once

#include <QByteArray>
#include <QObject>

// AES (128-, 192- and 256-bit keys) in ECB, CBC, CFB and OFB with zero,
// PKCS #7 or ISO/IEC 7816-4 padding.
//
// encode pads and encrypts; decode decrypts and leaves the padding in place
// (removePadding strips it). Failures give an empty array: a chaining mode
// without a 16-byte initialisation vector, an unknown mode, or a key shorter
// than the key length needs. Only the leading key bytes of a longer key count.
//
// An object runs one operation at a time; use one object per thread.
class QAESEncryption : public QObject
{
    Q_OBJECT

public:
    enum Aes { Aes128 = 0, Aes192 = 1, Aes256 = 2 };
    enum Mode { ECB = 0, CBC = 1, CFB = 2, OFB = 3 };
    enum Padding { Zero = 0, Pkcs7 = 1, Iso = 2 };

    QAESEncryption(int keyLength, int mode, int padding = Iso);

    QByteArray encode(const QByteArray &plainText, const QByteArray &key, const QByteArray &iv = QByteArray());
    QByteArray decode(const QByteArray &cipherText, const QByteArray &key, const QByteArray &iv = QByteArray());
    QByteArray removePadding(const QByteArray &bytes) const;
    // The round-key schedule of the key (followed by any key bytes beyond the
    // key length, which take no part in it).
    QByteArray expandKey(const QByteArray &key) const;

    static QByteArray encrypt(int keyLength, int mode, const QByteArray &plainText, const QByteArray &key,
                              const QByteArray &iv = QByteArray(), int padding = Iso);
    static QByteArray decrypt(int keyLength, int mode, const QByteArray &cipherText, const QByteArray &key,
                              const QByteArray &iv = QByteArray(), int padding = Iso);
    static QByteArray expandKeyFor(int keyLength, int mode, const QByteArray &key);
    static QByteArray stripPadding(const QByteArray &bytes, int padding);

private:
    QByteArray pad(const QByteArray &plainText) const;
    bool chainingInputValid(const QByteArray &key, const QByteArray &iv) const;

    int m_keyLength;
    int m_mode;
    int m_padding;
    int m_keyWords;   // Nk
    int m_keyBytes;
    int m_rounds;     // Nr
};
