/*
 * Tests the text and number helpers, the command runner and some of the host figures. The helpers
 * are run from tables with one row for each case. macAddressText compares getMacAddress() with an
 * address worked out separately from sysfs, so its result depends on the machine, and
 * commandOutput starts a real process.
 */
#include "misc/commands.h"
#include "misc/hostinfo.h"
#include "misc/textutil.h"

#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

class TestTextUtil : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void sanitizeHostname_data();
    void sanitizeHostname();
    void numbers_data();
    void numbers();
    void digitsOnly_data();
    void digitsOnly();
    void macAddressText();
    void commandOutput();
};

void TestTextUtil::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf8") << QByteArray("Gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("Grüß");
    // The bytes fc and df are not valid UTF-8 here, so each is read as one Latin-1 character and
    // the result equals the row above.
    QTest::newRow("latin1") << QByteArray("Gr\xfc\xdf") << QString::fromUtf8("Grüß");
    QTest::newRow("ascii") << QByteArray("Spot 1") << QStringLiteral("Spot 1");
    // Ends in the first byte of a two-byte character. The text as a whole falls back to Latin-1
    // and no byte is lost.
    QTest::newRow("truncated-utf8") << QByteArray("ab\xc3") << QString::fromLatin1("ab\xc3");
}

void TestTextUtil::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeUtf8OrLatin1(bytes), text);
}

void TestTextUtil::sanitizeHostname_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Capitals become small letters, while the underscore, blank, slash and umlaut are dropped
    // without a replacement.
    QTest::newRow("blank-slash-umlaut") << QString::fromUtf8("Box_ID 12/Ä") << "boxid12";
    QTest::newRow("dash-kept") << "Lobby-Screen-3" << "lobby-screen-3";
    // 130 characters go in and the last three are cut off.
    QTest::newRow("only-127-bytes") << QString(130, QLatin1Char('a')) << QString(127, QLatin1Char('a'));
    QTest::newRow("empty") << "" << "";
}

void TestTextUtil::sanitizeHostname()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(::sanitizeHostname(input), expected);
}

void TestTextUtil::numbers_data()
{
    QTest::addColumn<quint64>("number");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("base64");
    // Zero has no significant bytes, so the result is empty and not a single zero byte.
    QTest::newRow("zero") << quint64(0) << QByteArray() << QByteArray();
    // 256 is the bytes 01 00, highest first: leading zero bytes are left out, but the one at the
    // end stays.
    QTest::newRow("256") << quint64(256) << QByteArray("0100") << QByteArray("AQA=");
    QTest::newRow("max") << quint64(~0ULL) << QByteArray("ffffffffffffffff") << QByteArray("//////////8=");
}

void TestTextUtil::numbers()
{
    QFETCH(quint64, number);
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, base64);
    QCOMPARE(numberToHex(number), hex);
    QCOMPARE(numberToBase64(number), base64);
    // Two hex digits stand for one byte: "0100" for 256 means 2 bytes, the empty text for zero
    // means none.
    QCOMPARE(numberToBytes(number).size(), hex.size() / 2);
}

void TestTextUtil::digitsOnly_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("digits") << QByteArray("0123456789") << true;
    // An empty text passes, so a caller that needs a number has to check for emptiness itself.
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("sign") << QByteArray("-1") << false;
    QTest::newRow("blank") << QByteArray("1 2") << false;
}

void TestTextUtil::digitsOnly()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    QCOMPARE(isDigitsOnly(text.constData()), expected);
}

namespace {

// The address the kernel reports for the first interface (by index) that is
// not a loopback, read from /sys/class/net; the fallback when there is none.
QString firstHardwareAddressFromSysfs()
{
    // Trims the newline that sysfs puts after a value. An unreadable file gives an empty text,
    // which toInt turns into 0.
    const auto readText = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    };
    constexpr int loopbackFlag = 0x8;
    int bestIndex = -1;
    QString best = QStringLiteral("00:00:00:00:00:00");
    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = net.filePath(name) + QLatin1Char('/');
        // The flags are hexadecimal text: "0x9" contains the loopback bit and is skipped, "0x1003"
        // does not and is kept.
        if (readText(folder + QStringLiteral("flags")).toInt(nullptr, 16) & loopbackFlag)
            continue;
        const int index = readText(folder + QStringLiteral("ifindex")).toInt();
        // The folder is listed by name, not by index, so the lowest index has to be searched for:
        // wlan0 with index 2 wins over eth0 with index 3.
        if (bestIndex < 0 || index < bestIndex) {
            bestIndex = index;
            // sysfs writes the address in small letters, while getMacAddress() returns capitals.
            best = readText(folder + QStringLiteral("address")).toUpper();
        }
    }
    return best;
}

} // namespace

void TestTextUtil::macAddressText()
{
    const QString expected = firstHardwareAddressFromSysfs();
    // The fallback passes the comparison too, so the warning tells the reader of the log that no
    // real address was compared.
    if (expected == QLatin1String("00:00:00:00:00:00"))
        qWarning("no interface but loopback: only the fallback address can be checked");
    QCOMPARE(getMacAddress(), expected);
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$")).match(getMacAddress()).hasMatch());
    QVERIFY(isLocalAddress(QStringLiteral("127.0.0.1")));
    // The trailing blank alone makes it fail, since the comparison is by exact text.
    QVERIFY(!isLocalAddress(QStringLiteral("127.0.0.1 ")));
    QVERIFY(getTotalDiskSpaceMB() >= getUsedDiskSpaceMB());
    QVERIFY(getFreeDiskSpaceMB() > 0);
}

// printf repeats its format for each argument, so the bars show where an argument ends: two
// arguments give two bars, while a split at blanks would give more.
void TestTextUtil::commandOutput()
{
    // Quoted arguments stay whole and nothing goes through a shell.
    QCOMPARE(runCommandAndReadOutput("printf \"%s|\" \"a b\" \"c;echo x\""), QStringLiteral("a b|c;echo x|"));
    // A program that cannot be started yields an empty text, the same as one that prints nothing.
    QCOMPARE(runCommandAndReadOutput("/no/such/program"), QString());
}

OV_TEST_MAIN(TestTextUtil)
#include "tst_textutil.moc"
