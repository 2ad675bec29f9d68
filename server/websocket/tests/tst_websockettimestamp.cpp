/*
 * Checks the text that websocketTimestamp makes of a time: ISO date and time with milliseconds,
 * then Z for a zero offset from UTC or else a signed offset. The format rows fix both time and
 * zone and compare exact text. The call without an argument depends on the clock, so only its
 * form, ending and nearness to now are checked.
 */
#include "testsupport/testmain.h"
#include "websocket/websockettimestamp.h"

#include <QTimeZone>
#include <QtTest>

class TestWebsocketTimestamp : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void localTime();
};

void TestWebsocketTimestamp::format_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");

    // One date on each side of the clock change: the same zone must give +01:00 in January and
    // +02:00 in July.
    const QDate winter(2024, 1, 15);
    const QDate summer(2024, 7, 15);
    const QTime at(12, 34, 56, 789);
    QTest::newRow("UTC") << QDateTime(winter, at, Qt::UTC) << QStringLiteral("2024-01-15T12:34:56.789Z");
    // Qt's ISO form writes "+00:00" here.
    QTest::newRow("zero offset, not UTC")
        << QDateTime(winter, at, Qt::OffsetFromUTC, 0) << QStringLiteral("2024-01-15T12:34:56.789Z");
    QTest::newRow("Vienna in winter") << QDateTime(winter, at, QTimeZone("Europe/Vienna"))
                                      << QStringLiteral("2024-01-15T12:34:56.789+01:00");
    QTest::newRow("Vienna in summer") << QDateTime(summer, at, QTimeZone("Europe/Vienna"))
                                      << QStringLiteral("2024-07-15T12:34:56.789+02:00");
    // The one-digit parts must be padded, with 4 ms written as .004.
    QTest::newRow("behind UTC, half hours") << QDateTime(winter, QTime(1, 2, 3, 4), QTimeZone("America/St_Johns"))
                                            << QStringLiteral("2024-01-15T01:02:03.004-03:30");
}

void TestWebsocketTimestamp::format()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(websocketTimestamp(time), text);
}

// The default is now in the process's zone (CTest runs with whatever TZ the
// machine has; the rows above fix the zones themselves).
void TestWebsocketTimestamp::localTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = websocketTimestamp();
    const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)"));
    QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(text.endsWith(QLatin1Char('Z')), now.offsetFromUtc() == 0);
    // The clock is read twice, so a gap below five seconds is allowed.
    QVERIFY(qAbs(QDateTime::fromString(text, Qt::ISODateWithMs).msecsTo(now)) < 5000);
}

OV_TEST_MAIN(TestWebsocketTimestamp)
#include "tst_websockettimestamp.moc"
