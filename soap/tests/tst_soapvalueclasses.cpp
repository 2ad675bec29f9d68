// The generated value classes: allocation and sharing of their records, polymorphic lifetime,
// enumerations and the pattern-tested simple types.
#include "testsupport/testmain.h"

#include "headendtypes.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Both are process-wide: while counting is on, an allocation on any thread is added, hence the
// atomics.
std::atomic<int> g_allocations{0};
std::atomic<bool> g_counting{false};
}

// Counts the allocations of the code between start() and stop() on this thread's watch.
void *operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        ++g_allocations;
    // malloc(0) may return null, which would be taken for a failure below, so a request for zero
    // bytes asks for one.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms of delete have to give back with free() what the operator above took from malloc().
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {
// Counts from construction to the end of the scope, and count() can be read in between. Not for
// nesting: an inner counter would reset the total, and its end would stop the outer one.
struct AllocationCounter {
    AllocationCounter() { g_allocations = 0; g_counting = true; }
    ~AllocationCounter() { g_counting = false; }
    int count() const { return g_allocations.load(); }
};
}

class TestSoapValueClasses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultConstructionAllocatesTheWholeTree()
    {
        int made = 0;
        {
            AllocationCounter counter;
            TNS__GetUdcChangedDataResponse response;
            // Read before the scope closes, so that the construction alone is counted and not the
            // work of QCOMPARE.
            made = counter.count();
        }
        // The response's record, that of its UdcChangedData and those of the four lists inside.
        QCOMPARE(made, 6);
    }

    void copyShares_firstSetterDetaches()
    {
        TNS__GetUdcChangedDataResponse original;
        TNS__UdcChangedData data;
        data.setCreateDate(QStringLiteral("2024-01-01"));
        original.setGetUdcChangedDataResult(data);

        int copying = -1, setting = -1, settingAgain = -1;
        {
            AllocationCounter counter;
            // Copying shares the record and allocates nothing. The first setter has to give the
            // copy a record of its own, one allocation; the second call finds that record unshared
            // and reuses it. The data passed in is shared too, or the count would be higher.
            TNS__GetUdcChangedDataResponse copy(original);
            copying = counter.count();
            TNS__UdcChangedData other;  // built outside the count below
            g_allocations = 0;
            copy.setGetUdcChangedDataResult(other);
            setting = counter.count();
            g_allocations = 0;
            copy.setGetUdcChangedDataResult(other);
            settingAgain = counter.count();
            QCOMPARE(copy.getUdcChangedDataResult().createDate(), QString());
        }
        QCOMPARE(copying, 0);
        QCOMPARE(setting, 1);       // the detached copy of the response's own record
        QCOMPARE(settingAgain, 0);  // the record is private now
        QCOMPARE(original.getUdcChangedDataResult().createDate(), QStringLiteral("2024-01-01"));
    }

    void gettersNeverDetach()
    {
        TNS__DownloadItem item;
        item.setURL(QStringLiteral("http://127.0.0.1/a"));
        // The copy shares its record with item, so a getter that detached would show up as an
        // allocation. The comparisons run while counting as well and must not go through operator
        // new themselves.
        const TNS__DownloadItem copy(item);
        AllocationCounter counter;
        QCOMPARE(copy.uRL(), QStringLiteral("http://127.0.0.1/a"));
        QCOMPARE(copy.cRC(), 0u);
        QCOMPARE(copy.fileType().type(), TNS__EFileType::XMLPlaylist);
        QCOMPARE(counter.count(), 0);
    }

    void elementlessClassesHoldNothing()
    {
        AllocationCounter counter;
        TNS__CheckStatus a;
        TNS__CheckStatus b(a);
        a = b;
        TNS__UploadResponse r;
        QCOMPARE(counter.count(), 0);
        // One byte is the size of an empty class: it holds neither a record pointer nor a virtual
        // table pointer.
        QCOMPARE(sizeof(TNS__CheckStatus), std::size_t(1));
    }

    void derivedObjectsLiveAndDieThroughTheirBase()
    {
        // Deleting through the root frees both records (the sanitizer build sees any leak).
        TNS__HeRequestBase *request = new TNS__SendPublicKeyRequest;
        static_cast<TNS__SendPublicKeyRequest *>(request)->setClientPublicKey(QStringLiteral("key"));
        static_cast<TNS__SendPublicKeyRequest *>(request)->setBoxId(QStringLiteral("box"));

        int cloning = -1;
        TNS__HeRequestBase *clone = nullptr;
        {
            AllocationCounter counter;
            clone = request->clone();
            cloning = counter.count();
        }
        QCOMPARE(cloning, 1);  // the object only: its records are shared
        auto *typed = dynamic_cast<TNS__SendPublicKeyRequest *>(clone);
        QVERIFY(typed);
        QCOMPARE(typed->clientPublicKey(), QStringLiteral("key"));
        QCOMPARE(typed->boxId(), QStringLiteral("box"));

        typed->setBoxId(QStringLiteral("other"));
        QCOMPARE(static_cast<TNS__HeRequestWithBoxId *>(request)->boxId(), QStringLiteral("box"));
        // The original goes first and the clone still reads the key: the record they shared lives
        // until its last owner is gone.
        delete request;
        QCOMPARE(typed->clientPublicKey(), QStringLiteral("key"));
        delete clone;
    }

    void pointerHeldResultKeepsTheDerivedClass()
    {
        TNS__ResponseOfBoolean derived;
        derived.setValue(true);
        TNS__SendSpotPlayTimesResponse response;
        QVERIFY(!response.sendSpotPlayTimesResult());
        response.setSendSpotPlayTimesResult(derived);
        // Changed after the call, to show that the response holds an object of its own and no
        // pointer to this one.
        derived.setValue(false);
        // A copy sliced to the declared base would give null here.
        auto *held = dynamic_cast<const TNS__ResponseOfBoolean *>(response.sendSpotPlayTimesResult());
        QVERIFY(held);
        QCOMPARE(held->value(), true);
    }

    void enumerationNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("recognised");
        QTest::newRow("exact") << QStringLiteral("Celsius") << 1 << true;
        QTest::newRow("other-case") << QStringLiteral("celsius") << 2 << false;
        QTest::newRow("leading-blank") << QStringLiteral(" Celsius") << 2 << false;
        QTest::newRow("empty") << QString() << 2 << false;
    }

    void enumerationNames()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(bool, recognised);
        // Starts as Fahrenheit, so the recognised name has to change it to 1, while the rows with
        // an unknown one expect 2. Names match exactly: neither another case nor a leading blank
        // is accepted.
        TNS__TemperatureUnit unit(TNS__TemperatureUnit::Fahrenheit);
        if (!recognised) {
            QTest::ignoreMessage(QtDebugMsg,
                qPrintable(QStringLiteral("Unknown enum value '%1' passed to 'TNS__TemperatureUnit'.").arg(text)));
        }
        unit.deserialize(QVariant(text));
        QCOMPARE(int(unit.type()), expected);
        QCOMPARE(unit.isRecognised(), recognised);
    }

    void enumerationNumbersWithGaps()
    {
        TNS__InitBoxResult result;
        QCOMPARE(result.serialize().toString(), QStringLiteral("Undefined"));
        result.deserialize(QVariant(QStringLiteral("WrongStatusNR")));
        // The numbers are not consecutive: 3 has a name while 2 has none, so the cast of 2 below
        // brings the debug message and an invalid variant.
        QCOMPARE(int(result.type()), 3);
        QCOMPARE(result.serialize().toString(), QStringLiteral("WrongStatusNR"));

        QTest::ignoreMessage(QtDebugMsg, "Unknown enum 2 passed.");
        QVERIFY(!TNS__InitBoxResult(TNS__InitBoxResult::Type(2)).serialize().isValid());
        QTest::ignoreMessage(QtDebugMsg, "Unknown enum 7 passed.");
        QVERIFY(!TNS__Severity(TNS__Severity::Type(7)).serialize().isValid());
        QCOMPARE(TNS__Module(TNS__Module::System).serialize().toString(), QStringLiteral("System"));
    }

    void receivedNamesAreEscapedInTheLog()
    {
        TNS__SpotType type;
        // A line break in a received name is logged as the characters \x0a, which keeps the
        // message on one line. The b after it is the last letter of the name, not a further digit.
        QTest::ignoreMessage(QtDebugMsg, "Unknown enum value 'a\\x0ab' passed to 'TNS__SpotType'.");
        type.deserialize(QVariant(QStringLiteral("a\nb")));
        const QString longName(1000, QLatin1Char('x'));
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(QStringLiteral("Unknown enum value '%1...' passed to 'TNS__SpotType'.").arg(QString(200, QLatin1Char('x')))));
        type.deserialize(QVariant(longName));
        QCOMPARE(int(type.type()), 0);
    }

    void patternTypes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isGuid");
        QTest::addColumn<bool>("valid");
        QTest::newRow("guid-mixed-case") << QStringLiteral("01234567-89ab-CDEF-0123-456789abcdef") << true << true;
        QTest::newRow("guid-braces") << QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}") << true << false;
        // The last group has eleven digits instead of twelve: 8+4+4+4+11 = 31.
        QTest::newRow("guid-31-digits") << QStringLiteral("01234567-89ab-cdef-0123-456789abcde") << true << false;
        QTest::newRow("guid-empty") << QString() << true << false;
        // The pattern looks at the shape alone, so the 30th of February at 25 o'clock passes,
        // while a zone, a fraction or a blank in place of the T does not.
        QTest::newRow("date-unchecked-digits") << QStringLiteral("2024-02-30T25:00:00") << false << true;
        QTest::newRow("date-zone") << QStringLiteral("2024-02-29T23:59:59Z") << false << false;
        QTest::newRow("date-fraction") << QStringLiteral("2024-02-29T23:59:59.5") << false << false;
        QTest::newRow("date-blank") << QStringLiteral("2024-02-29 23:59:59") << false << false;
    }

    void patternTypes()
    {
        QFETCH(QString, text);
        QFETCH(bool, isGuid);
        QFETCH(bool, valid);
        if (!valid) {
            QTest::ignoreMessage(QtDebugMsg, isGuid ? "Invalid range in S1__Guid::setValue()"
                                                    : "Invalid range in S3__OvSimpleDateTime::setValue()");
        }
        // Text that fails the pattern is reported and stored all the same, so value() returns the
        // input in the invalid rows too.
        const QString stored = isGuid ? S1__Guid(text).value() : S3__OvSimpleDateTime(text).value();
        QCOMPARE(stored, text);
    }

    void simpleTypesReadWithoutCheck()
    {
        S1__Guid guid;
        // Reading takes what arrives: a number becomes its text, and a malformed id is kept as it
        // stands.
        guid.deserialize(QVariant(42));
        QCOMPARE(guid.value(), QStringLiteral("42"));
        guid.deserialize(QVariant(QStringLiteral("{not a guid}")));
        QCOMPARE(QString(guid), QStringLiteral("{not a guid}"));
    }
};

OV_TEST_MAIN(TestSoapValueClasses)
#include "tst_soapvalueclasses.moc"
