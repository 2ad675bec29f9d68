/*
 * Checks the daily access code against a second implementation in Python, and checks the key file
 * and the comparison that go with it. Before each test init() writes a valid key to the real key
 * file path, so tests may overwrite or delete that file freely. The code functions are then called
 * with the key read from the file or with a key given directly, and both ways have to agree.
 * Invalid keys have to end in an empty code, and an empty code must match no input.
 */
#include "runtime/dailyaccesscode.h"

#include "platform/toolsaccount.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Every printable kind: blank, quotes, backslash, percent.
const QByteArray testKey = "The quick brown fox \"jumps\" over 13 lazy dogs; 100% \\ sure! ~{[<>]}#=?&";

// The alphabet as a second reading: codes computed elsewhere must keep
// matching the box's.
const char alphabet[] = "HLb2BhTrZfaKpMYgUVdXCFq54WAkmc3GPjSN9JRQ7ne8E6D";

// The algorithm once more, in Python: key bytes, then the date text; sums of
// four digest bytes modulo 47 pick the characters.
const char pythonCodes[] = R"(import hashlib, sys
key = open(sys.argv[1], 'rb').read()
alphabet = sys.argv[2]
for arg in sys.argv[3:]:
    text = '' if arg == 'invalid' else '%04d-%02d-%02d' % tuple(int(p) for p in arg.split('-'))
    digest = hashlib.sha256(key + text.encode()).digest()
    print(''.join(alphabet[sum(digest[4 * i:4 * i + 4]) % 47] for i in range(8)))
)";

// Month and day go out without leading zeros, because the script splits the text and pads the
// numbers itself: 2000-1-1 is hashed as 2000-01-01. For the word "invalid" the script hashes the
// key with no date text after it.
QString dateArgument(const QDate &date)
{
    return date.isValid() ? QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day())
                          : QStringLiteral("invalid");
}

// Goes around writeAccessKey(), which refuses invalid keys, so that such content can reach the
// file at all. A failing check here returns from this helper but not from the calling test. The
// content is flushed when the QFile goes out of scope, before the caller reads it.
void writeRaw(const QByteArray &content)
{
    QFile file(accessKeyFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestDailyAccessCode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void matchesIndependentImplementation();
    void codeShape();
    void keyFileForms_data();
    void keyFileForms();
    void missingKeyGivesNoCode();
    void givenKeyMustBeValid_data();
    void givenKeyMustBeValid();
    void keyFileModeAndGroup();
    void refusesInvalidKey();
    void comparison_data();
    void comparison();

};

void TestDailyAccessCode::initTestCase()
{
    // The rows that cut the key with left(70) are one character short only as long as this length
    // is 71.
    QCOMPARE(testKey.size(), accessKeyLength);
    // sizeof also counts the closing zero byte, hence the minus one. The script takes its sums
    // modulo 47, so a shorter alphabet would be indexed past its end and a longer one never fully
    // used.
    QCOMPARE(int(sizeof(alphabet) - 1), 47);
}

// QtTest calls this before each test function and again before each data row, so a file damaged or
// removed by one row does not affect the next.
void TestDailyAccessCode::init()
{
    QVERIFY(writeAccessKey(testKey));
}

void TestDailyAccessCode::matchesIndependentImplementation()
{
    // Covers a leap day, both sides of a year's end and two neighbouring days. The last entry is
    // an invalid date, for which the box's code must still equal the hash of the key alone.
    const QList<QDate> dates{QDate(2026, 12, 20), QDate(2026, 12, 21), QDate(2024, 2, 29),
                             QDate(2000, 1, 1),   QDate(1999, 12, 31), QDate(2099, 12, 31), QDate()};
    // With -c Python sets sys.argv[0] to "-c", so the key path is argv[1], the alphabet argv[2]
    // and the dates start at argv[3]. The order here has to follow the script.
    QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(pythonCodes), accessKeyFilePath(),
                          QString::fromLatin1(alphabet)};
    for (const QDate &date : dates)
        arguments << dateArgument(date);
    const ov::test::ProcessResult python = ov::test::runProgram(QStringLiteral("python3"), arguments);
    QCOMPARE(python.exitCode, 0);
    // Without trimmed() the newline after the last code would give one more, empty entry and the
    // sizes would differ.
    const QList<QByteArray> expected = python.standardOutput.trimmed().split('\n');
    QCOMPARE(expected.size(), dates.size());

    for (int i = 0; i < dates.size(); ++i) {
        // First with the key read from the file, then with the same key passed in: the two
        // overloads must not drift apart.
        QCOMPARE(dailyAccessCode(dates.at(i)), QString::fromLatin1(expected.at(i)));
        QCOMPARE(dailyAccessCode(dates.at(i), testKey), QString::fromLatin1(expected.at(i)));
    }
}

void TestDailyAccessCode::codeShape()
{
    const QString alphabetText = QString::fromLatin1(alphabet);
    QString previous;
    // Walks through the 365 days of 2026 and stops when the date reaches 2027.
    for (QDate date(2026, 1, 1); date.year() == 2026; date = date.addDays(1)) {
        const QString code = dailyAccessCode(date);
        QCOMPARE(code.size(), 8);
        for (const QChar c : code)
            QVERIFY2(alphabetText.contains(c), qPrintable(code));
        QCOMPARE(dailyAccessCode(date), code);
        // Only neighbouring days are compared; the same code may return later in the year. On the
        // first day previous is still empty and differs from any code of eight characters.
        QVERIFY2(code != previous, qPrintable(date.toString()));
        previous = code;
    }
}

void TestDailyAccessCode::keyFileForms_data()
{
    // One line end after the key is tolerated, as an editor may add it: 72 bytes with a line feed
    // pass, while 72 bytes ending in "x" do not. So the length of the file alone does not decide.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << testKey << true;
    QTest::newRow("line-feed") << testKey + "\n" << true;
    QTest::newRow("cr-lf") << testKey + "\r\n" << true;
    QTest::newRow("one-short") << testKey.left(70) << false;
    QTest::newRow("one-long") << testKey + "x" << false;
    QTest::newRow("second-line") << testKey + "\nxy" << false;
    // replace() changes its object, so it works on a copy of the key. One byte is exchanged for
    // one byte: the length stays 71 and it is the character that gets the key refused.
    QTest::newRow("control-character") << QByteArray(testKey).replace(5, 1, "\t") << false;
    QTest::newRow("non-ascii") << QByteArray(testKey).replace(5, 1, "\xe9") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDailyAccessCode::keyFileForms()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);

    // Shows that the key was readable before the content is replaced, so an empty result below
    // comes from the row's content.
    QCOMPARE(readAccessKey(), testKey);
    writeRaw(content);
    // The expected warning has to be announced before the call that causes it. QtTest fails the
    // test if it does not arrive.
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("The access key file ") + accessKeyFilePath()
                                        + QStringLiteral(" does not hold a valid key")));
    QCOMPARE(readAccessKey(), accepted ? testKey : QByteArray());
    QCOMPARE(dailyAccessCode(QDate(2026, 12, 20)).isEmpty(), !accepted);
    if (accepted)
        QCOMPARE(dailyAccessCode(QDate(2026, 12, 20)), dailyAccessCode(QDate(2026, 12, 20), testKey));
}

void TestDailyAccessCode::givenKeyMustBeValid_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("givesCode");

    QTest::newRow("valid") << testKey << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one-short") << testKey.left(70) << false;
    QTest::newRow("control-character") << QByteArray(testKey).replace(5, 1, "\t") << false;
}

void TestDailyAccessCode::givenKeyMustBeValid()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, givesCode);
    // init() has left a valid key file in place, so an empty result also shows that a bad given
    // key does not fall back to the file.
    QCOMPARE(dailyAccessCode(QDate(2026, 12, 20), key).isEmpty(), !givesCode);
}

void TestDailyAccessCode::missingKeyGivesNoCode()
{
    QCOMPARE(readAccessKey(), testKey);
    QVERIFY(QFile::remove(accessKeyFilePath()));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Could not read the access key file ") + accessKeyFilePath()));
    QCOMPARE(dailyAccessCode(QDate(2026, 12, 20)), QString());
    // Said once, not on every call.
    QCOMPARE(dailyAccessCode(QDate(2026, 12, 20)), QString());
    // Without a key the expected code is empty, and so is a blank input. If the two matched, a box
    // without a key would accept an empty entry.
    QVERIFY(!accessCodeMatches(QString(), dailyAccessCode(QDate(2026, 12, 20))));
}

void TestDailyAccessCode::keyFileModeAndGroup()
{
    // Differs from the key that init() wrote ("t" for "T"), so the read at the end proves that
    // this call replaced the content.
    QVERIFY(writeAccessKey(QByteArray(testKey).replace(0, 1, "t")));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(accessKeyFilePath()).constData(), &st), 0);
    // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the
    // file type. The owner may read and write, the group may read, others get nothing.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(st.st_gid, toolsaccount::groupId());
    QCOMPARE(readAccessKey(), QByteArray(testKey).replace(0, 1, "t"));
}

void TestDailyAccessCode::refusesInvalidKey()
{
    QTest::ignoreMessage(QtWarningMsg, "Refusing an access key that is not 71 printable characters");
    QVERIFY(!writeAccessKey(testKey.left(70)));
    // A refused key must leave the old one in the file, not an empty or half-written file.
    QCOMPARE(readAccessKey(), testKey);
}

void TestDailyAccessCode::comparison_data()
{
    // Near misses at either end, in case and in length. The last row is the odd one: two equal
    // strings that still must not match, because an empty expected code stands for no code at all.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("matches");

    QTest::newRow("equal") << "HLb2BhTr" << "HLb2BhTr" << true;
    QTest::newRow("last-differs") << "HLb2BhTZ" << "HLb2BhTr" << false;
    QTest::newRow("first-differs") << "LLb2BhTr" << "HLb2BhTr" << false;
    QTest::newRow("case-differs") << "hLb2BhTr" << "HLb2BhTr" << false;
    QTest::newRow("prefix") << "HLb2" << "HLb2BhTr" << false;
    QTest::newRow("longer") << "HLb2BhTrX" << "HLb2BhTr" << false;
    QTest::newRow("empty-typed") << "" << "HLb2BhTr" << false;
    QTest::newRow("no-code") << "" << "" << false;
}

void TestDailyAccessCode::comparison()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, matches);
    QCOMPARE(accessCodeMatches(typed, expected), matches);
}

OV_TEST_MAIN(TestDailyAccessCode)
#include "tst_dailyaccesscode.moc"
