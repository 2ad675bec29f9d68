/*
 * Checks the AES class against fixed vectors, against the openssl command and against its own
 * round trips with each padding. Most tests are driven by tables in the manner of Qt Test: a
 * function ending in _data fills the rows, and the function of the same name runs once for each
 * row. One 256-bit key and one vector are shared across the tests, and the comparison with openssl
 * cuts its shorter keys from the front of that key.
 */
#include "crypto/qaesencryption.h"

#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The bytes count up from 00 to 1f, so the first 16 or 24 of them are the keys of the shorter FIPS
// rows as well.
const QByteArray key256 = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray iv = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");

// Runs `openssl enc` as an independent reading of the same modes.
QByteArray opensslEncrypt(const QString &cipher, const QByteArray &key, const QByteArray &plain)
{
    // The file is deleted when this object goes out of scope, so it has to live until the program
    // has run.
    QTemporaryFile input;
    if (!input.open())
        return {};
    input.write(plain);
    // The other program opens the file by name, so bytes still in Qt's buffer would be missing
    // from what it reads.
    input.flush();
    // With -nopad the tool adds no padding of its own, so its output is as long as the input. -K
    // and -iv take hex digits and pass the raw key, so no password derivation takes part.
    const auto result = ov::test::runProgram(
        QStringLiteral("openssl"),
        {QStringLiteral("enc"), QLatin1Char('-') + cipher, QStringLiteral("-nopad"), QStringLiteral("-K"),
         QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()),
         QStringLiteral("-in"), input.fileName()});
    return result.exitCode == 0 ? result.standardOutput : QByteArray();
}

} // namespace

// Qt Test finds the slots by name through the meta-object, so a test and its _data partner have to
// be renamed together, or the test loses its rows.
class TestQAESEncryption : public QObject
{
    Q_OBJECT

private slots:
    void fipsVectors_data();
    void fipsVectors();
    void keySchedule_data();
    void keySchedule();
    void modesAgainstOpenssl_data();
    void modesAgainstOpenssl();
    void paddingRoundTrip_data();
    void paddingRoundTrip();
    void removePadding_data();
    void removePadding();
    void invalidInput();
    void longKeyUsesLeadingBytes();
};

void TestQAESEncryption::fipsVectors_data()
{
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    // The rows share one plain text and differ in the key, so the name of a failing row tells
    // which key length broke.
    QTest::newRow("aes-128") << int(QAESEncryption::Aes128) << hex("000102030405060708090a0b0c0d0e0f")
                             << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("aes-192") << int(QAESEncryption::Aes192)
                             << hex("000102030405060708090a0b0c0d0e0f1011121314151617")
                             << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
    QTest::newRow("aes-256") << int(QAESEncryption::Aes256) << key256 << hex("8ea2b7ca516745bfeafc49904b496089");
}

void TestQAESEncryption::fipsVectors()
{
    QFETCH(int, keyLength);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    // Zero padding keeps the 16 bytes at 16, so the output is the bare cipher block. PKCS #7 or
    // ISO would append a second block and the comparison would fail.
    QAESEncryption aes(keyLength, QAESEncryption::ECB, QAESEncryption::Zero);
    // Comparing hex text makes a failure print readable digits instead of raw bytes.
    QCOMPARE(aes.encode(plain, key).toHex(), cipher.toHex());
    QCOMPARE(aes.decode(cipher, key).toHex(), plain.toHex());
}

void TestQAESEncryption::keySchedule_data()
{
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("lastWord");
    // The sizes are 16 * (rounds + 1): 16 * 11 = 176, 16 * 13 = 208 and 16 * 15 = 240. The last
    // word builds on the words before it, so a slip earlier in the schedule tends to show there.
    QTest::newRow("aes-128") << int(QAESEncryption::Aes128) << hex("2b7e151628aed2a6abf7158809cf4f3c") << 176
                             << hex("b6630ca6");
    QTest::newRow("aes-192") << int(QAESEncryption::Aes192)
                             << hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b") << 208 << hex("01002202");
    QTest::newRow("aes-256") << int(QAESEncryption::Aes256)
                             << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4") << 240
                             << hex("706c631e");
}

void TestQAESEncryption::keySchedule()
{
    QFETCH(int, keyLength);
    QFETCH(QByteArray, key);
    QFETCH(int, size);
    QFETCH(QByteArray, lastWord);
    const QByteArray schedule = QAESEncryption::expandKeyFor(keyLength, QAESEncryption::ECB, key);
    QCOMPARE(schedule.size(), size);
    // expandKey copies the key in front before it derives any word, so the schedule has to begin
    // with the key itself.
    QCOMPARE(schedule.left(key.size()).toHex(), key.toHex());
    QCOMPARE(schedule.right(4).toHex(), lastWord.toHex());
}

void TestQAESEncryption::modesAgainstOpenssl_data()
{
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<int>("length");
    // The bits go into both the row name and the name of the openssl cipher, so the two members of
    // an entry have to agree.
    const struct { int keyLength; const char *bits; } keys[] = {
        {QAESEncryption::Aes128, "128"}, {QAESEncryption::Aes192, "192"}, {QAESEncryption::Aes256, "256"}};
    // Three key lengths with four modes give twelve rows. The lengths are whole blocks, 48 = 3 *
    // 16 and 32 = 2 * 16, because ECB and CBC without padding cannot take a partial one.
    for (const auto &k : keys) {
        QTest::newRow(qPrintable(QStringLiteral("cbc-%1").arg(QLatin1String(k.bits))))
            << k.keyLength << int(QAESEncryption::CBC) << QStringLiteral("aes-%1-cbc").arg(QLatin1String(k.bits)) << 48;
        QTest::newRow(qPrintable(QStringLiteral("cfb-%1").arg(QLatin1String(k.bits))))
            << k.keyLength << int(QAESEncryption::CFB) << QStringLiteral("aes-%1-cfb").arg(QLatin1String(k.bits)) << 48;
        QTest::newRow(qPrintable(QStringLiteral("ofb-%1").arg(QLatin1String(k.bits))))
            << k.keyLength << int(QAESEncryption::OFB) << QStringLiteral("aes-%1-ofb").arg(QLatin1String(k.bits)) << 48;
        QTest::newRow(qPrintable(QStringLiteral("ecb-%1").arg(QLatin1String(k.bits))))
            << k.keyLength << int(QAESEncryption::ECB) << QStringLiteral("aes-%1-ecb").arg(QLatin1String(k.bits)) << 32;
    }
    // Stream modes decode a partial last block to plain text of the same length.
    QTest::newRow("cfb-partial") << int(QAESEncryption::Aes256) << int(QAESEncryption::CFB)
                                 << QStringLiteral("aes-256-cfb") << 20;
    // 37 bytes leave 5 in the last block, as the 20 bytes of the row above leave 4.
    QTest::newRow("ofb-partial") << int(QAESEncryption::Aes256) << int(QAESEncryption::OFB)
                                 << QStringLiteral("aes-256-ofb") << 37;
}

void TestQAESEncryption::modesAgainstOpenssl()
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("the openssl command is not installed");
    QFETCH(int, keyLength);
    QFETCH(int, mode);
    QFETCH(QString, cipher);
    QFETCH(int, length);
    // Cut to 16, 24 or 32 bytes, so that the class and the tool both get a key of the exact
    // length.
    const QByteArray key = key256.left(keyLength == QAESEncryption::Aes128 ? 16 : keyLength == QAESEncryption::Aes192 ? 24 : 32);
    QByteArray plain;
    // The bytes run 11, 48, 85 and so on. As 37 is odd, no value repeats within 256 bytes, so the
    // blocks all differ and one out of place would show.
    for (int i = 0; i < length; ++i)
        plain += char((i * 37 + 11) & 0xff);

    const QByteArray expected = opensslEncrypt(cipher, key, plain);
    // A failed openssl run gives an empty array and is caught here, since no row has length 0.
    QCOMPARE(expected.size(), length);
    QAESEncryption aes(keyLength, mode, QAESEncryption::Zero);
    // Zero padding leaves aligned input as it is; stream modes are compared on the text's length.
    QCOMPARE(aes.encode(plain, key, iv).left(length).toHex(), expected.toHex());
    // Decodes the tool's output, not the class's own, so that a mistake made alike in both
    // directions cannot cancel itself out.
    QCOMPARE(aes.decode(expected, key, iv).toHex(), plain.toHex());
}

void TestQAESEncryption::paddingRoundTrip_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expectedTail");
    // From 20 bytes to the next block boundary at 32 there are 12: twelve times the count 0x0c for
    // PKCS #7, a marker and eleven zeros for ISO, twelve zeros for Zero.
    QTest::newRow("pkcs7-20") << int(QAESEncryption::Pkcs7) << 20 << QByteArray(12, '\x0c');
    QTest::newRow("iso-20") << int(QAESEncryption::Iso) << 20 << QByteArray(1, '\x80') + QByteArray(11, '\0');
    QTest::newRow("zero-20") << int(QAESEncryption::Zero) << 20 << QByteArray(12, '\0');
    // Aligned input gets a whole padding block, so stripping never cuts data.
    QTest::newRow("pkcs7-32") << int(QAESEncryption::Pkcs7) << 32 << QByteArray(16, '\x10');
    QTest::newRow("iso-32") << int(QAESEncryption::Iso) << 32 << QByteArray(1, '\x80') + QByteArray(15, '\0');
    // Zero adds nothing to aligned text, so the expected tail is empty.
    QTest::newRow("zero-32") << int(QAESEncryption::Zero) << 32 << QByteArray();
}

void TestQAESEncryption::paddingRoundTrip()
{
    QFETCH(int, padding);
    QFETCH(int, length);
    QFETCH(QByteArray, expectedTail);
    // Ends in 0x80 and 0x10 so that a missing padding block would be cut wrongly.
    QByteArray plain(length - 2, 'p');
    // Without a padding block, PKCS #7 stripping would take the final 0x10 as a count and chop 16
    // bytes, and ISO stripping would cut at the 0x80 and lose two.
    plain += '\x80';
    plain += '\x10';
    // The class pads in the stream modes too, so the same expected sizes hold for all four.
    for (int mode : {QAESEncryption::ECB, QAESEncryption::CBC, QAESEncryption::CFB, QAESEncryption::OFB}) {
        QAESEncryption aes(QAESEncryption::Aes256, mode, padding);
        const QByteArray cipher = aes.encode(plain, key256, iv);
        QCOMPARE(cipher.size(), length + expectedTail.size());
        const QByteArray decoded = aes.decode(cipher, key256, iv);
        // decode leaves the padding in place, so whatever follows the first length bytes is the
        // tail that pad appended.
        QCOMPARE(decoded.mid(length).toHex(), expectedTail.toHex());
        if (padding != QAESEncryption::Zero)
            QCOMPARE(aes.removePadding(decoded), plain);
    }
}

void TestQAESEncryption::removePadding_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // The explicit length keeps the zero bytes; without it the array would end at the first zero
    // of the literal.
    QTest::newRow("zero-trailing") << int(QAESEncryption::Zero) << QByteArray("ab\0\0", 4) << QByteArray("ab");
    QTest::newRow("zero-all-zero") << int(QAESEncryption::Zero) << QByteArray(5, '\0') << QByteArray();
    // This row and the next two hold a last byte of 0, of 5 in a 3-byte array, and of 0xff, which
    // reads as -1. None lies between 1 and the size, so the input comes back uncut.
    QTest::newRow("pkcs7-last-zero") << int(QAESEncryption::Pkcs7) << QByteArray("abc\0", 4) << QByteArray("abc\0", 4);
    QTest::newRow("pkcs7-above-length") << int(QAESEncryption::Pkcs7) << QByteArray("ab\x05") << QByteArray("ab\x05");
    QTest::newRow("pkcs7-negative") << int(QAESEncryption::Pkcs7) << QByteArray("ab\xff") << QByteArray("ab\xff");
    QTest::newRow("pkcs7-empty") << int(QAESEncryption::Pkcs7) << QByteArray() << QByteArray();
    QTest::newRow("iso-no-marker") << int(QAESEncryption::Iso) << QByteArray("abc") << QByteArray();
    // The literal is split because b is a hex digit and would be read as part of the escape. The
    // cut falls at index 3, the later marker, and the earlier 0x80 stays as data.
    QTest::newRow("iso-last-marker") << int(QAESEncryption::Iso) << QByteArray("a\x80" "b\x80\0", 5) << QByteArray("a\x80" "b");
    // 7 is outside the enum and takes the default branch, which returns the bytes unchanged.
    QTest::newRow("unknown-kind") << 7 << QByteArray("ab\0", 3) << QByteArray("ab\0", 3);
}

void TestQAESEncryption::removePadding()
{
    QFETCH(int, padding);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(QAESEncryption::stripPadding(input, padding).toHex(), expected.toHex());
}

void TestQAESEncryption::invalidInput()
{
    const QByteArray plain(16, 'x');
    const QByteArray shortIv(15, 'i');
    QVERIFY(QAESEncryption::encrypt(QAESEncryption::Aes256, QAESEncryption::CBC, plain, key256, shortIv).isEmpty());
    QVERIFY(QAESEncryption::decrypt(QAESEncryption::Aes256, QAESEncryption::OFB, plain, key256, QByteArray()).isEmpty());
    // The same 15-byte vector that CBC refuses is ignored by ECB, and zero padding keeps the
    // result at one block.
    QCOMPARE(QAESEncryption::encrypt(QAESEncryption::Aes256, QAESEncryption::ECB, plain, key256, shortIv,
                                     QAESEncryption::Zero).size(), 16);
    // 4 is the first value past OFB, so this tests the edge of the mode range.
    QVERIFY(QAESEncryption::encrypt(QAESEncryption::Aes256, 4, plain, key256, iv).isEmpty());
    // 31 bytes are one short of an AES-256 key.
    QVERIFY(QAESEncryption::encrypt(QAESEncryption::Aes256, QAESEncryption::ECB, plain, key256.left(31)).isEmpty());
    // Zero padding has to be named here: with the default ISO padding, empty text would become a
    // full block and give 16 bytes.
    QVERIFY(QAESEncryption::encrypt(QAESEncryption::Aes256, QAESEncryption::CBC, QByteArray(), key256, iv,
                                    QAESEncryption::Zero).isEmpty());
    QVERIFY(QAESEncryption::decrypt(QAESEncryption::Aes256, QAESEncryption::CBC, QByteArray(), key256, iv).isEmpty());
    // A partial tail of block-mode cipher text is not decoded, and nothing is read past it.
    QCOMPARE(QAESEncryption::decrypt(QAESEncryption::Aes256, QAESEncryption::CBC, QByteArray(20, 'c'), key256, iv).size(), 16);
}

void TestQAESEncryption::longKeyUsesLeadingBytes()
{
    // 32 + 8 = 40 bytes, of which AES-256 uses the first 32.
    const QByteArray longKey = key256 + QByteArray(8, 'z');
    const QByteArray plain("forty-byte keys count only their first 32");
    QCOMPARE(QAESEncryption::encrypt(QAESEncryption::Aes256, QAESEncryption::CBC, plain, longKey, iv),
             QAESEncryption::encrypt(QAESEncryption::Aes256, QAESEncryption::CBC, plain, key256, iv));
    const QByteArray schedule = QAESEncryption::expandKeyFor(QAESEncryption::Aes256, QAESEncryption::CBC, longKey);
    // The schedule proper takes 240 bytes, and the 8 unused key bytes follow it unchanged.
    QCOMPARE(schedule.size(), 240 + 8);
    QCOMPARE(schedule.right(8), QByteArray(8, 'z'));
}

OV_TEST_MAIN(TestQAESEncryption)
#include "tst_qaesencryption.moc"
