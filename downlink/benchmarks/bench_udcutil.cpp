// A user-defined-content change set of 1000 elements with 5 values each:
// applied to udc.db in one transaction (the store's part alone), and the
// whole conversation against the content-server stand-in (request, the
// server's SOAP answer decoded, the transaction, the confirmation).
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/udcutil.h"
#include "localdb/udchandler.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "testsupport/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Both benchmarks take their size from these two constants, so the store's part and the whole
// conversation handle the same 1000 * 5 = 5000 values and their times can be compared.
constexpr int s_elements = 1000;
constexpr int s_values = 5;

// The number fills the first group with eight decimal digits, which are valid hex digits too: 42
// becomes "00000042-0000-0000-0000-000000000000". Distinct numbers give distinct elements.
QString guidOf(int i)
{
    return QStringLiteral("%1-0000-0000-0000-000000000000").arg(i, 8, 10, QLatin1Char('0'));
}

// The change set as the decoded SOAP types, for the benchmark that leaves the server out. Names,
// values, dates and the category have to match changeSetScenario, or the two benchmarks would no
// longer store the same data.
QList<TNS__UdcElement> elements()
{
    QList<TNS__UdcElement> result;
    for (int i = 0; i < s_elements; ++i) {
        TNS__UdcElement element;
        element.setGuid(S1__Guid(guidOf(i)));
        element.setExternalId(QStringLiteral("ext-%1").arg(i));
        element.setName(QStringLiteral("Element %1").arg(i));
        element.setLastModified(QStringLiteral("2024-01-01T00:00:00"));
        TNS__ArrayOfInt categories;
        categories.setInt({1});
        element.setCategoryIDs(categories);
        QList<TNS__UdcElementValue> values;
        for (int v = 0; v < s_values; ++v) {
            TNS__UdcElementValue value;
            value.setName(QStringLiteral("field%1").arg(v));
            value.setValue(QStringLiteral("value %1 of %2").arg(v).arg(i));
            values.append(value);
        }
        TNS__ArrayOfUdcElementValue array;
        array.setUdcElementValue(values);
        element.setElementValues(array);
        result.append(element);
    }
    return result;
}

QByteArray changeSetScenario()
{
    QJsonArray list;
    for (int i = 0; i < s_elements; ++i) {
        QJsonArray values;
        for (int v = 0; v < s_values; ++v)
            values.append(QJsonObject{{QStringLiteral("Name"), QStringLiteral("field%1").arg(v)},
                                      {QStringLiteral("Value"), QStringLiteral("value %1 of %2").arg(v).arg(i)}});
        // Lists sit one level deeper than plain values, under the name of their item type
        // ("UdcElementValue", "int"), as the ArrayOf types of the SOAP interface nest them.
        list.append(QJsonObject{{QStringLiteral("Guid"), guidOf(i)},
                                {QStringLiteral("ExternalId"), QStringLiteral("ext-%1").arg(i)},
                                {QStringLiteral("Name"), QStringLiteral("Element %1").arg(i)},
                                {QStringLiteral("LastModified"), QStringLiteral("2024-01-01T00:00:00")},
                                {QStringLiteral("ElementValues"), QJsonObject{{QStringLiteral("UdcElementValue"), values}}},
                                {QStringLiteral("CategoryIDs"), QJsonObject{{QStringLiteral("int"), QJsonArray{1}}}}});
    }
    const QJsonObject data{{QStringLiteral("ChangedElements"), QJsonObject{{QStringLiteral("UdcElement"), list}}},
                           {QStringLiteral("CreateDate"), QStringLiteral("2024-01-02T00:00:00")}};
    const QJsonObject results{
            {QStringLiteral("GetUdcChangedData"), QJsonObject{{QStringLiteral("GetUdcChangedDataResult"), data}}},
            {QStringLiteral("MarkUdcUpdateComplete"), QJsonObject{{QStringLiteral("MarkUdcUpdateCompleteResult"), true}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("mode"), QStringLiteral("soap")}, {QStringLiteral("results"), results}})
            .toJson(QJsonDocument::Compact);
}

// Empties the three tables before each iteration, so that each one stores the elements anew
// instead of meeting the rows of the one before. Both benchmarks call it inside the measured
// block, so its time is part of their results.
void clearStore()
{
    UdcHandler *store = UdcHandler::instance();
    // A table name cannot be bound as an SQL parameter, so it is put into the statement text; the
    // names come from the fixed list above.
    for (const char *table : {"UdcElements", "UdcElementValues", "UdcElementUdcCategory"})
        store->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

} // namespace

// The server is a member so that it outlives the single test functions; Qt Test calls initTestCase
// before the others, and a failure there keeps them from running. They therefore use the store and
// the server without checking again.
class BenchUdcUtil : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;

private slots:
    void initTestCase()
    {
        // Debug and info messages are switched off, because writing them for a thousand elements
        // would be measured along with the work.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
        QVERIFY(UdcHandler::instance());
        QVERIFY(m_server.start());
        m_server.setScenario(changeSetScenario());
    }

    void applyInOneTransaction()
    {
        // Built ahead of the measured block, so that creating the SOAP objects does not count.
        const QList<TNS__UdcElement> changed = elements();
        UdcHandler *store = UdcHandler::instance();
        // One commit covers all the elements. The call to applyElement stands to the left of "&&
        // ok" on purpose: the other way round, a first failure would skip the remaining elements
        // and the iteration would look faster than it is.
        QBENCHMARK {
            clearStore();
            QVERIFY(store->transaction());
            uint valueId = store->getNextEventValueId() + 1;
            bool ok = true;
            for (const TNS__UdcElement &element : changed)
                ok = UDCUtil::applyElement(element, valueId) && ok;
            QVERIFY(ok);
            QVERIFY(store->commit());
        }
    }

    // The box id and the server address are set before the client is made from the same
    // configuration. The client is created once, outside the measured block, so its construction
    // does not count.
    void wholeConversation()
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(BOXID, QStringLiteral("box-1"));
        config->setLocalValue(SERVER, m_server.hostAndPort());
        DLNetClient client(m_server.endpoint(), config);
        QBENCHMARK {
            clearStore();
            QVERIFY(UDCUtil::getChangedData(&client));
        }
    }
};

OV_TEST_MAIN(BenchUdcUtil)
#include "bench_udcutil.moc"
