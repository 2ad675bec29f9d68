/*
 * Checks when PlaytimeList wants a screen on and when it reads its file again. Small helpers build
 * the XML around a fixed day, and the moment to judge is passed to shouldBeOn, so the results do
 * not depend on the real clock. In each test refresh loads the file first; the decision or the
 * number of entries is looked at afterwards. The last test sets the file's modification time by
 * hand, because that stamp decides about reading again.
 */
#include "screencontroller/playtimelist.h"
#include "testsupport/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

class TestPlaytimeList : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void unreadableFileKeepsTheScreenOn();
    void changedFileIsReadAgain();

private:
    QString write(const QByteArray &content);

    QTemporaryDir m_dir;
};

namespace {

const QDate today(2026, 12, 26);

// The element name can be changed to build a misspelt entry, and an empty text leaves its
// attribute empty.
QByteArray entry(const QString &date, const QString &from, const QString &to, const char *element = "PlayTime")
{
    return QStringLiteral("<%1 PlayDate=\"%2\" PlayFrom=\"%3\" PlayTo=\"%4\"/>")
        .arg(QLatin1String(element), date, from, to)
        .toUtf8();
}

// Start and end get the same date, so a period from 22:00 to 02:00 ends before it begins.
QByteArray day(const QDate &date, const QString &from, const QString &to)
{
    const QString d = date.toString(QStringLiteral("yyyy-MM-dd"));
    return entry(d + QStringLiteral(" 00:00:00"), d + QLatin1Char(' ') + from, d + QLatin1Char(' ') + to);
}

// ReadWrite keeps the content, which WriteOnly would cut. A failed check leaves only this helper;
// the calling test goes on but is marked as failed.
void setStamp(const QString &path, const QDateTime &stamp)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
}

QByteArray list(const QByteArray &entries)
{
    return "<PlayTimes>" + entries + "</PlayTimes>";
}

} // namespace

// Each call replaces the same file, which changedFileIsReadAgain relies on to change the content
// under one path.
QString TestPlaytimeList::write(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("playtimes.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return QString();
    return path;
}

void TestPlaytimeList::decision_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("alwaysOn");

    // Past days count as no entry at all: the screen stays on and the always-on message is
    // expected.
    const QByteArray pastOnly = list(day(today.addDays(-2), QStringLiteral("08:00:00"), QStringLiteral("20:00:00"))
                                     + day(today.addDays(-1), QStringLiteral("08:00:00"), QStringLiteral("20:00:00")));
    QTest::newRow("only past dates") << pastOnly << QTime(12, 0) << true << true;
    // One future entry is enough to end the always-on case, so today is off from morning to
    // evening.
    const QByteArray tomorrow = list(day(today.addDays(1), QStringLiteral("00:00:00"), QStringLiteral("23:59:00")));
    QTest::newRow("tomorrow only, morning") << tomorrow << QTime(0, 0, 1) << false << false;
    QTest::newRow("tomorrow only, evening") << tomorrow << QTime(23, 59, 30) << false << false;
    // 23:59:30 lies after the written end of 23:59:00 and must still be on.
    const QByteArray lateDay = list(day(today, QStringLiteral("08:00:00"), QStringLiteral("23:59:00")));
    QTest::newRow("until 23:59 means the end of the day") << lateDay << QTime(23, 59, 30) << true << false;
    QTest::newRow("before the period") << lateDay << QTime(7, 59, 59) << false << false;
    // With both times on today's date, 23:00 is past the end and 01:00 is before the start, so the
    // screen is off at both.
    const QByteArray acrossMidnight = list(day(today, QStringLiteral("22:00:00"), QStringLiteral("02:00:00")));
    QTest::newRow("across midnight, late") << acrossMidnight << QTime(23, 0) << false << false;
    QTest::newRow("across midnight, early") << acrossMidnight << QTime(1, 0) << false << false;
    const QString d = today.toString(QStringLiteral("yyyy-MM-dd"));
    // The date and the end use a T, the start a blank. The start of 10:00 is then expected to fall
    // back to midnight, which makes 09:00 on, while the end of 12:00 still holds at 12:30.
    const QByteArray mixed =
        list(entry(d + QStringLiteral("T00:00:00"), d + QStringLiteral(" 10:00:00"), d + QStringLiteral("T12:00:00")));
    QTest::newRow("a T format with a blank start counts from midnight") << mixed << QTime(9, 0) << true << false;
    QTest::newRow("... and still ends") << mixed << QTime(12, 30) << false << false;
    // The first entry lacks its end and the second has a lower-case element name, so none is left
    // and the list counts as empty.
    const QByteArray incomplete =
        list(entry(d + QStringLiteral(" 00:00:00"), d + QStringLiteral(" 08:00:00"), QString())
             + entry(d + QStringLiteral(" 00:00:00"), d + QStringLiteral(" 08:00:00"), d + QStringLiteral(" 09:00:00"),
                     "playtime"));
    QTest::newRow("incomplete and misspelt entries are skipped") << incomplete << QTime(12, 0) << true << true;
    QTest::newRow("empty list") << list(QByteArray()) << QTime(12, 0) << true << true;
    // The period from 08:00 to 10:00 stands before the damaged element and must still decide for
    // 09:00.
    const QByteArray broken = day(today, QStringLiteral("08:00:00"), QStringLiteral("10:00:00")) + "<PlayTime";
    QTest::newRow("entries before an XML error count") << list(broken) << QTime(9, 0) << true << false;
}

void TestPlaytimeList::decision()
{
    QFETCH(QByteArray, xml);
    QFETCH(QTime, now);
    QFETCH(bool, on);
    QFETCH(bool, alwaysOn);
    const QString path = write(xml);
    QVERIFY(!path.isEmpty());
    if (alwaysOn)
        QTest::ignoreMessage(QtInfoMsg, "No valid playtimes found => always on.");
    // Only the row with the cut-off element ends like this, once list has put its closing tag
    // behind it.
    if (xml.endsWith("<PlayTime</PlayTimes>"))
        QTest::ignoreMessage(
            QtCriticalMsg, qPrintable(QStringLiteral("Error occured while reading the playtimes file '%1'").arg(path)));
    PlaytimeList playTimes;
    playTimes.refresh(path);
    QCOMPARE(playTimes.shouldBeOn(QDateTime(today, now)), on);
}

void TestPlaytimeList::unreadableFileKeepsTheScreenOn()
{
    // A folder in the file's place cannot be read, also as root.
    const QString path = m_dir.filePath(QStringLiteral("folder.xml"));
    QVERIFY(QDir().mkpath(path));
    PlaytimeList playTimes;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Cannot access playtimes file '%1'.").arg(path)));
    playTimes.refresh(path);
    QVERIFY(playTimes.shouldBeOn(QDateTime(today, QTime(12, 0))));
    // Tried again on the next check.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Cannot access playtimes file '%1'.").arg(path)));
    // A registered message covers one occurrence, so this second refresh has to log the warning
    // again or the test fails.
    playTimes.refresh(path);
}

void TestPlaytimeList::changedFileIsReadAgain()
{
    const QByteArray off = list(day(today.addDays(1), QStringLiteral("08:00:00"), QStringLiteral("10:00:00")));
    const QString path = write(off);
    QVERIFY(!path.isEmpty());
    PlaytimeList playTimes;
    playTimes.refresh(path);
    QCOMPARE(playTimes.entries().size(), 1);

    // The same stamp: not read again, even with other content.
    const QDateTime stamp = QFileInfo(path).lastModified();
    // Writing moves the modification time, so the old stamp is put back afterwards; the one old
    // entry must survive although the file now holds none.
    write(list(QByteArray()));
    setStamp(path, stamp);
    playTimes.refresh(path);
    QCOMPARE(playTimes.entries().size(), 1);

    // A new stamp: read again.
    setStamp(path, stamp.addSecs(10));
    // The content is the same as at the previous refresh; only the stamp, moved on by 10 seconds
    // without waiting, makes the difference.
    playTimes.refresh(path);
    QCOMPARE(playTimes.entries().size(), 0);
}

OV_TEST_MAIN(TestPlaytimeList)
#include "tst_playtimelist.moc"
