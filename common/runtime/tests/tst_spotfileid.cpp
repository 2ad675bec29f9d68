/*
 * Checks by a table which id spotFileIdFromName() reads from a file name, with 0 for names that
 * don't fit and -1 for numbers too large for 32 bits.
 */
#include "runtime/spotfileid.h"
#include "testsupport/testmain.h"

class TestSpotFileId : public QObject
{
    Q_OBJECT

private slots:
    void ids_data();
    void ids();
};

void TestSpotFileId::ids_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");

    QTest::newRow("underscored-with-version") << "_1234_v.5.jpg" << 1234;
    QTest::newRow("digits-and-version") << "777_3.mp4" << 777;
    QTest::newRow("underscored") << "_42_.png" << 42;
    QTest::newRow("no-id") << "abc.jpg" << 0;
    QTest::newRow("id-after-first-character") << "x_12_.jpg" << 0;
    QTest::newRow("digits-without-version") << "777_.mp4" << 0;
    QTest::newRow("unclosed-underscore") << "_42.png" << 0;
    QTest::newRow("empty") << "" << 0;
    // 4294967295 still fits an unsigned 32-bit number and turns into -1 as a signed one, the same
    // result as for the larger numbers below.
    QTest::newRow("largest-unsigned") << "_4294967295_.png" << -1;
    QTest::newRow("beyond-unsigned") << "_4294967296_.png" << -1;
    QTest::newRow("many-digits") << "12345678901234567890_1.mp4" << -1;
    // 3000000000 - 4294967296 = -1294967296.
    QTest::newRow("above-signed-wraps") << "_3000000000_.png" << -1294967296;
    QTest::newRow("leading-zeros") << "_007_.png" << 7;
    // Arabic-Indic digits don't count as digits.
    QTest::newRow("non-ascii-digits") << QString::fromUtf8("_\u0661\u0662_.png") << 0;
}

void TestSpotFileId::ids()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QCOMPARE(spotFileIdFromName(name), id);
}

OV_TEST_MAIN(TestSpotFileId)
#include "tst_spotfileid.moc"
