/*
 * Checks what an ApiStatus reports through its getters, whether its texts come from the built-in
 * tables or from the constructor's caller. texts_data() builds statuses from a code alone and from
 * a code with two or three texts, and texts() runs once per row and compares every getter with
 * that row's columns. No server is involved, so a failing row points at ApiStatus itself.
 */
#include "core/apistatus.h"
#include "testsupport/testmain.h"

#include <QtTest>

class TestApiStatus : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
};

void TestApiStatus::texts_data()
{
    QTest::addColumn<ApiStatus>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("succeeded");

    QTest::newRow("success-from-the-tables") << ApiStatus(200) << 200 << "SUCCESS" << "OK" << "OK" << true;
    // With two texts the second is the message, and the reason phrase still comes from the table
    // for 400; with three, as in the next row, the second is the reason phrase.
    QTest::newRow("own-name-and-message-kept")
        << ApiStatus(400, QStringLiteral("INVALID_SCREENNR"), QStringLiteral("Invalid screenNr")) << 400
        << "INVALID_SCREENNR" << "Bad request" << "Invalid screenNr" << false;
    QTest::newRow("all-three-given")
        << ApiStatus(503, QStringLiteral("IPC_FAIL"), QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                     QStringLiteral("Did not receive a reply"))
        << 503 << "IPC_FAIL" << "org.freedesktop.DBus.Error.NoReply" << "Did not receive a reply" << false;
    QTest::newRow("code-outside-the-tables") << ApiStatus(502) << 502 << "" << "" << "" << false;
    // Code 0 lies below 300 and so counts as succeeded, although its texts say that no reply came.
    QTest::newRow("no-reply") << ApiStatus(0) << 0 << "NO_REPLY" << "No reply" << "No reply received" << true;
    QTest::newRow("lower-case-second-word") << ApiStatus(404) << 404 << "NOT_FOUND" << "Not found"
                                            << "No such file or directory" << false;
    QTest::newRow("policy-not-fulfilled") << ApiStatus(420) << 420 << "MISSING_TYPE" << "Policy Not Fulfilled"
                                          << "Unexpected message format. Type key missing." << false;
    // This row and the next fix the border: 299 still succeeds, 300 already fails.
    QTest::newRow("redirect-fails") << ApiStatus(300) << 300 << "" << "" << "" << false;
    QTest::newRow("last-success-code") << ApiStatus(299) << 299 << "" << "" << "" << true;
}

void TestApiStatus::texts()
{
    QFETCH(ApiStatus, status);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    QFETCH(bool, succeeded);
    QCOMPARE(status.code(), code);
    QCOMPARE(status.name(), name);
    QCOMPARE(status.reasonPhrase(), reason);
    QCOMPARE(status.message(), message);
    QCOMPARE(status.succeeded(), succeeded);
    QCOMPARE(status.failed(), !succeeded);
}

OV_TEST_MAIN(TestApiStatus)
#include "tst_apistatus.moc"
