// The element query of a view result with 10k elements (two media files
// each): the store's one joined statement against the former form, one
// statement for the elements plus one per element for its media files.
#include "localdb/udchandler.h"

#include "testsupport/testmain.h"

#include <QSqlQuery>

namespace {

// Also the size each benchmark expects back, so a query that loses or repeats rows fails instead
// of just looking faster or slower.
constexpr int s_elements = 10000;

// The former form, kept here as the reference.
QList<UdcElement> elementsOneQueryEach(UdcHandler *store, int viewResultId)
{
    QList<UdcElement> result;
    QSqlQuery query(store->currentConnection());
    // Rows are read once from first to last, so Qt need not cache them for moving back. It has to
    // be set before the query is executed.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "select distinct      UdcElements.Guid, UdcElements.ExternalId, UdcElements.Name, UdcElements.LastModified "
        "from UdcElements      inner join UdcViewResultUdcElement on          UdcViewResultUdcElement.UdcElements_Guid "
        "= UdcElements.Guid      inner join UdcViewResults on          UdcViewResultUdcElement.UdcViewResults_Id = "
        "UdcViewResults.Id  where UdcViewResultUdcElement.UdcViewResults_Id = :id"));
    query.bindValue(QStringLiteral(":id"), viewResultId);
    // If the statement fails, next() returns false at once and the list stays empty, which the
    // caller's size check reports.
    query.exec();
    while (query.next()) {
        UdcElement element;
        element.guid = query.value(0).toString();
        element.externalId = query.value(1).toString();
        element.name = query.value(2).toString();
        element.lastModified = QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs);
        // The cost being measured: one more statement for each row, so 10,000 elements take 10,001
        // statements.
        element.mediaFiles = store->getMediaFilesByElementGUID(element.guid);
        result.append(element);
    }
    return result;
}

} // namespace

// Qt Test calls initTestCase once before the benchmarks, which then only read the store it filled,
// so their order does not matter.
class BenchUdcHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Debug output would otherwise be counted in the measured times.
        QLoggingCategory::setFilterRules(QStringLiteral("udchandler.debug=false\nsqliteDb.debug=false"));
        UdcHandler *store = UdcHandler::instance();
        // One transaction spans all the inserts, so they are not committed one by one.
        store->transaction();
        store->addViewResult(1, QStringLiteral("news"), 7, QStringLiteral("d"), QStringLiteral("{p}"),
                             QStringLiteral("s"), QStringLiteral("2020-01-01T00:00:00"), QStringLiteral("B1"));
        QStringList guids;
        for (int i = 0; i < s_elements; ++i) {
            // Padded to eight digits, so element 42 becomes {00000042} and all guids have the same
            // length.
            const QString guid = QStringLiteral("{%1}").arg(i, 8, 10, QLatin1Char('0'));
            guids.append(guid);
            store->addElement(guid, QStringLiteral("ext-%1").arg(i), QStringLiteral("Element %1").arg(i),
                              QStringLiteral("2020-01-01T00:00:00"));
            // File ids stay unique across elements: element 3 gets 6 and 7, element 4 gets 8 and
            // 9.
            for (int f = 0; f < 2; ++f)
                store->addMediaFile(2 * i + f, QStringLiteral("f%1").arg(f), QStringLiteral(".png"), i, 1000,
                                    QStringLiteral("http://s/x"), QStringLiteral("d\\%1").arg(i % 100),
                                    QStringLiteral("2020-01-01T00:00:00"), guid);
        }
        store->connectElementsWithViewResult(guids, 1);
        store->commit();
    }

    void joined()
    {
        QList<UdcElement> elements;
        // The body may run many times; each run replaces the list, so the check below sees the
        // last result and stays out of the timing.
        QBENCHMARK {
            elements = UdcHandler::instance()->getElementsForViewResult(1, {}, {}, QString(), 0);
        }
        QCOMPARE(elements.size(), s_elements);
    }

    void oneQueryPerElement()
    {
        QList<UdcElement> elements;
        QBENCHMARK {
            elements = elementsOneQueryEach(UdcHandler::instance(), 1);
        }
        QCOMPARE(elements.size(), s_elements);
    }

    // Differs from joined() only in the sort by name, so the gap between the two is the price of
    // ordering. Only the count is checked, not the order.
    void joinedOrderedByName()
    {
        QList<UdcElement> elements;
        QBENCHMARK {
            elements = UdcHandler::instance()->getElementsForViewResult(1, {}, {}, QStringLiteral("Name"), 0);
        }
        QCOMPARE(elements.size(), s_elements);
    }
};

OV_TEST_MAIN(BenchUdcHandler)
#include "bench_udchandler.moc"
