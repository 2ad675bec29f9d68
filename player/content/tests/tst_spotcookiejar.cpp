/*
 * Checks what the cookie jar returns, which signals it sends and what it holds after an insert, a
 * delete or an update. A data row gives the starting state, the operation and the expected
 * outcome; operations() builds a fresh jar, fills it if the row asks for that, attaches a
 * SignalLog and then makes the one call under test. The held cookie and the operation's cookie
 * differ only in value and expiry, so the value shows which of the two a signal or the jar
 * carries.
 */
#include "content/spotcookiejar.h"
#include "testsupport/testmain.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Name, domain and path are fixed, and these three identify a cookie. cookie("old") and
// cookie("new") are therefore the same cookie to a jar, and the second can replace or delete the
// first.
QNetworkCookie cookie(const QByteArray &value, const QDateTime &expiry = QDateTime())
{
    QNetworkCookie result(QByteArrayLiteral("session"), value);
    result.setDomain(QStringLiteral("spot.example"));
    result.setPath(QStringLiteral("/"));
    // Without a valid expiry the result is a session cookie, which does not expire by date.
    if (expiry.isValid())
        result.setExpirationDate(expiry);
    return result;
}

// The order of the jar's signals, as "added:<value>" and "deleted:<value>".
class SignalLog : public QObject
{
public:
    // Records only what is emitted after construction. The log is the context object of the
    // connections, so they end with it.
    explicit SignalLog(SpotCookieJar *jar)
    {
        connect(jar, &SpotCookieJar::cookieAdded, this,
                [this](const QNetworkCookie &c) { events << QStringLiteral("added:") + QString::fromUtf8(c.value()); });
        connect(jar, &SpotCookieJar::cookieDeleted, this,
                [this](const QNetworkCookie &c) { events << QStringLiteral("deleted:") + QString::fromUtf8(c.value()); });
        // No row expects an "updated:" entry; recording the signal makes an unexpected one fail
        // the comparison.
        connect(jar, &SpotCookieJar::cookieUpdated, this,
                [this](const QNetworkCookie &c) { events << QStringLiteral("updated:") + QString::fromUtf8(c.value()); });
    }
    QStringList events;
};

} // namespace

class tst_SpotCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void operations_data()
    {
        QTest::addColumn<bool>("held");       // the jar holds session=old before the operation
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("expired");    // the operation's cookie has expired
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("heldAfter");

        const QStringList none;
        QTest::newRow("insert-new") << false << QStringLiteral("insert") << false << true << QStringList{QStringLiteral("added:new")} << 1;
        QTest::newRow("insert-replaces-reports-added-only")
            << true << QStringLiteral("insert") << false << true << QStringList{QStringLiteral("added:new")} << 1;
        // An expired cookie counts as a deletion even when nothing was held, and the insert
        // answers false.
        QTest::newRow("insert-expired-not-held") << false << QStringLiteral("insert") << true << false << QStringList{QStringLiteral("deleted:new")} << 0;
        QTest::newRow("insert-expired-held-reports-one-deletion")
            << true << QStringLiteral("insert") << true << false << QStringList{QStringLiteral("deleted:new")} << 0;
        // The signal carries the cookie passed in, hence "new" although the jar held "old".
        QTest::newRow("delete-held") << true << QStringLiteral("delete") << false << true << QStringList{QStringLiteral("deleted:new")} << 0;
        QTest::newRow("delete-not-held") << false << QStringLiteral("delete") << false << false << none << 0;
        // An update shows up as a deletion followed by an addition, both with the new value.
        QTest::newRow("update-held") << true << QStringLiteral("update") << false << true
                                     << QStringList{QStringLiteral("deleted:new"), QStringLiteral("added:new")} << 1;
        QTest::newRow("update-not-held") << false << QStringLiteral("update") << false << false << none << 0;
    }

    void operations()
    {
        QFETCH(bool, held);
        QFETCH(QString, operation);
        QFETCH(bool, expired);
        QFETCH(bool, result);
        QFETCH(QStringList, events);
        QFETCH(int, heldAfter);

        SpotCookieJar jar;
        if (held)
            QVERIFY(jar.insertCookie(cookie("old")));
        // Attached after the jar is filled, otherwise "added:old" would head the list in the rows
        // that start with a held cookie.
        SignalLog log(&jar);
        const QNetworkCookie target =
            cookie("new", expired ? QDateTime::currentDateTimeUtc().addDays(-1) : QDateTime());
        bool answer = false;
        if (operation == QLatin1String("insert"))
            answer = jar.insertCookie(target);
        else if (operation == QLatin1String("delete"))
            answer = jar.deleteCookie(target);
        else
            answer = jar.updateCookie(target);
        QCOMPARE(answer, result);
        QCOMPARE(log.events, events);
        // The host and root path match the cookie's own domain and path, so a held cookie is
        // returned here.
        const QList<QNetworkCookie> stored = jar.cookiesForUrl(QUrl(QStringLiteral("http://spot.example/")));
        QCOMPARE(stored.size(), heldAfter);
        if (heldAfter)
            QCOMPARE(stored.first().value(), QByteArrayLiteral("new"));
    }

    void instanceIsShared()
    {
        QCOMPARE(SpotCookieJar::instance(), SpotCookieJar::instance());
    }
};

OV_TEST_MAIN(tst_SpotCookieJar)
#include "tst_spotcookiejar.moc"
