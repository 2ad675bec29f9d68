#include "runtime/jsonnesting.h"
#include "testsupport/testmain.h"

#include <QThread>
#include <QtTest>

#include <memory>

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
    QTest::addColumn<int>("tooDeepAt"); // the bracket past the bound, -1 within it
    const int limit = JsonNesting::maxDepth;
    QTest::newRow("arrays at the bound") << QByteArray(limit, '[') + QByteArray(limit, ']') << -1;
    QTest::newRow("arrays one beyond") << QByteArray(limit + 1, '[') + QByteArray(limit + 1, ']') << limit;
    QTest::newRow("objects and arrays mixed one beyond")
        << QByteArray("{\"a\":").repeated(limit / 2) + QByteArray(limit / 2 + 1, '[') << (limit / 2) * 5 + limit / 2;
    // Siblings do not add up: only what is open at once counts.
    QTest::newRow("many siblings") << "[" + QByteArray("[[]],").repeated(1000) + "[]]" << -1;
    QTest::newRow("brackets inside a string") << "{\"a\":\"" + QByteArray(1000, '[') + "\"}" << -1;
    QTest::newRow("escaped quote keeps the string open") << "[\"\\\"" + QByteArray(1000, '{') + "\"]" << -1;
    QTest::newRow("escaped backslash ends before the quote")
        << "[\"\\\\\"," + QByteArray(limit, '[') + "]" << 5 + limit;
    // Stray closers cannot buy room for more openers.
    QTest::newRow("closers first") << QByteArray(1000, ']') + QByteArray(limit + 1, '[') << 1000 + limit;
    QTest::newRow("unterminated string") << QByteArray("[\"") + QByteArray(1000, '[') << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    // What a hostile peer sends: far deeper than any stack takes, left open.
    QTest::newRow("100000 levels left open") << "{\"screens\":" + QByteArray(100000, '[') << 11 + limit - 1;
}

// The scan, and the parse behind it on a stack as small as the web server's
// workers have: text beyond the bound never reaches Qt's recursive reader,
// text within it does.
void TestJsonNesting::depth()
{
    QFETCH(QByteArray, text);
    QFETCH(int, tooDeepAt);
    QCOMPARE(JsonNesting::isWithinLimit(text), tooDeepAt < 0);

    QJsonParseError error{};
    QJsonDocument document;
    std::unique_ptr<QThread> worker(QThread::create([&] { document = JsonNesting::parse(text, &error); }));
    worker->setStackSize(100 * 1024);
    worker->start();
    QVERIFY(worker->wait(30000));
    if (tooDeepAt >= 0) {
        QCOMPARE(error.error, QJsonParseError::DeepNesting);
        QCOMPARE(error.offset, tooDeepAt);
        QVERIFY(document.isNull());
    } else {
        QJsonParseError direct{};
        const QJsonDocument expected = QJsonDocument::fromJson(text, &direct);
        QCOMPARE(error.error, direct.error);
        QCOMPARE(document, expected);
    }
}

OV_TEST_MAIN(TestJsonNesting)
#include "tst_jsonnesting.moc"
