#include "vigil/baseresourcestat.h"

#include "testsupport/testmain.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A series whose chart width the test sets.
class Series : public BaseResourceStat
{
public:
    explicit Series(int quantity)
        : m_quantity(quantity)
    {
    }
    int chartValueQuantity() const override { return m_quantity; }

private:
    int m_quantity;
};

} // namespace

// Where the chart's maximum lies as values come and go, and the bound on the
// kept values.
class TestBaseResourceStat : public QObject
{
    Q_OBJECT

private slots:
    void maximumFollowsValues_data();
    void maximumFollowsValues();
    void maximumLeavesTheShownWindow();
    void boundedSeriesKeepsTheNewest_data();
    void boundedSeriesKeepsTheNewest();
    void addsToAKeptPosition();
};

void TestBaseResourceStat::maximumFollowsValues_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("index");
    QTest::newRow("first") << QList<int>{5} << 0;
    QTest::newRow("larger moves") << QList<int>{5, 3, 9} << 2;
    QTest::newRow("equal keeps the older") << QList<int>{5, 9, 9, 2} << 1;
    QTest::newRow("smaller keeps") << QList<int>{9, 1, 1} << 0;
}

void TestBaseResourceStat::maximumFollowsValues()
{
    QFETCH(QList<int>, values);
    QFETCH(int, index);
    Series series(300);
    for (int value : values)
        series.appendValue(value);
    QCOMPARE(series.chartMaximumIndex(), index);
    QCOMPARE(series.storedValues(), values);
}

// With 300 values shown, a maximum 301 values old is replaced by the largest
// of the newest 300, the oldest of equal ones.
void TestBaseResourceStat::maximumLeavesTheShownWindow()
{
    Series series(300);
    series.appendValue(1000);
    for (int i = 0; i < 299; ++i)
        series.appendValue(i == 40 || i == 200 ? 700 : i % 50);
    QCOMPARE(series.chartMaximumIndex(), 0);
    QSignalSpy moved(&series, &BaseResourceStat::chartMaximumIndexChanged);
    series.appendValue(3);
    QCOMPARE(series.chartMaximumIndex(), 41);
    QCOMPARE(series.storedValues().at(41), 700);
    QCOMPARE(moved.count(), 1);
}

void TestBaseResourceStat::boundedSeriesKeepsTheNewest_data()
{
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("shownMaximum");
    // The peak of 5000 is kept but shown only by the wide chart.
    QTest::newRow("narrow chart") << 600 << int(BaseResourceStat::retainedMinimum) << 96;
    QTest::newRow("chart wider than the minimum") << 5000 << 5000 << 5000;
}

void TestBaseResourceStat::boundedSeriesKeepsTheNewest()
{
    QFETCH(int, quantity);
    QFETCH(int, capacity);
    QFETCH(int, shownMaximum);
    Series series(quantity);
    const int total = capacity + 250;
    // The largest value sits just inside the kept values at the end.
    const int peakAt = 260;
    for (int i = 0; i < total; ++i)
        series.appendValue(i == 0 ? 100000 : (i == peakAt ? 5000 : i % 97));
    QCOMPARE(series.storedCount(), capacity);
    QCOMPARE(series.droppedCount(), qint64(250));
    QCOMPARE(series.storedValues().first(), 250 % 97);
    QCOMPARE(series.storedValues().last(), (total - 1) % 97);
    const int index = series.chartMaximumIndex();
    QVERIFY(index >= capacity - quantity);
    QCOMPARE(series.storedValues().at(index), shownMaximum);
}

void TestBaseResourceStat::addsToAKeptPosition()
{
    Series series(10);
    series.appendValue(4);
    series.appendValue(6);
    series.addToPosition(1, 5);
    series.addToPosition(2, 1);
    series.addToPosition(-1, 50);
    QCOMPARE(series.storedValues(), (QList<int>{4, 11, 1}));
    QCOMPARE(series.chartMaximumIndex(), 1);
    series.clearValues();
    QCOMPARE(series.chartMaximumIndex(), -1);
    QCOMPARE(series.nextPosition(), qint64(0));
}

OV_TEST_MAIN(TestBaseResourceStat)
#include "tst_baseresourcestat.moc"
