/*
 * Checks which texts JsonNesting::isWithinLimit() accepts, judged by how many brackets are open at
 * once. The rows of depth_data() are built from JsonNesting::maxDepth where the border matters, so
 * they follow the limit when it changes. The texts need not be valid JSON: some leave brackets or
 * strings open, and depth() compares nothing but the verdict.
 */
#include "core/jsonnesting.h"
#include "testsupport/testmain.h"

#include <QtTest>

class TestJsonNesting : public QObject
{
    Q_OBJECT

private slots:
    void depth_data();
    void depth();
};

void TestJsonNesting::depth_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("within");
    const int limit = JsonNesting::maxDepth;
    QTest::newRow("arrays at the bound") << QByteArray(limit, '[') + QByteArray(limit, ']') << true;
    QTest::newRow("arrays one beyond") << QByteArray(limit + 1, '[') + QByteArray(limit + 1, ']') << false;
    // For an even limit, limit / 2 objects and limit / 2 + 1 arrays make limit + 1 open at once,
    // so both kinds must share one count.
    QTest::newRow("objects and arrays mixed one beyond")
        << QByteArray("{\"a\":").repeated(limit / 2) + QByteArray(limit / 2 + 1, '[') << false;
    // Siblings do not add up: only what is open at once counts.
    QTest::newRow("many siblings") << "[" + QByteArray("[[]],").repeated(1000) + "[]]" << true;
    QTest::newRow("brackets inside a string") << "{\"a\":\"" + QByteArray(1000, '[') + "\"}" << true;
    QTest::newRow("escaped quote keeps the string open") << "[\"\\\"" + QByteArray(1000, '{') + "\"]" << true;
    // The string holds one escaped backslash and ends at the next quote, so the brackets behind it
    // count: the first one and limit more are one too many.
    QTest::newRow("escaped backslash ends before the quote") << "[\"\\\\\"," + QByteArray(limit, '[') + "]" << false;
    // Stray closers cannot buy room for more openers.
    QTest::newRow("closers first") << QByteArray(1000, ']') + QByteArray(limit + 1, '[') << false;
    // The string never ends, so its 1000 brackets are text and only the first one counts.
    QTest::newRow("unterminated string") << QByteArray("[\"") + QByteArray(1000, '[') << true;
    QTest::newRow("empty") << QByteArray() << true;
}

void TestJsonNesting::depth()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, within);
    QCOMPARE(JsonNesting::isWithinLimit(text), within);
}

OV_TEST_MAIN(TestJsonNesting)
#include "tst_jsonnesting.moc"
