// The agent's utilities: the server's time against the clock (recorded, never
// set), the player details in a real stats.db from the stand-in, the time
// file.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/downlinkutil.h"
#include "headendtypes.h"
#include "localdb/statswriter.h"
#include "settings/settingkeys.h"
#include "netclient/headendclient.h"
#include "testsupport/contentserver.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>

namespace {

// Wraps one player record in the SOAP answer to GetPlayerDetails. The record is spliced in
// unquoted as the inner Value, so the caller must pass a complete JSON object.
QByteArray detailsScenario(const QByteArray &record)
{
    return "{\"mode\":\"soap\",\"results\":{\"GetPlayerDetails\":{\"GetPlayerDetailsResult\":{\"HasError\":false,"
           "\"Value\":{\"BoxValuePairOfPlayerDetails\":[{\"IsValid\":true,\"BoxId\":\"box-1\",\"Value\":"
           + record + "}]}}}}}";
}

// The server's form: seven fraction digits and the offset of the server's zone.
QString serverTimeText(const QDateTime &utc)
{
    // Moving to the offset keeps the instant and shifts only the wall clock: 12:00:00 UTC becomes
    // 14:00:00.1234567+02:00. The 7200 seconds and the literal +02:00 must change together, or the
    // text names another instant.
    return utc.toOffsetFromUtc(7200).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(".1234567+02:00");
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data feeds
// its rows to the test of the same name. The tests share the content server, whose scenario stays
// until the next setScenario, and the process-wide DownlinkConfig, StatsWriter and time file. A
// test that talks to the server therefore sets its own scenario before each call that depends on
// one.
class TestDownlinkUtil : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;

private Q_SLOTS:
    // Runs once before the tests. If the server does not start, Qt Test skips the rest, which need
    // its endpoint.
    void initTestCase() { QVERIFY(m_server.start()); }

    void convertServerTime_data()
    {
        QTest::addColumn<QString>("serverTime");
        QTest::addColumn<QString>("converted");
        QTest::addColumn<qint64>("seconds"); // -1: not a date
        QTest::newRow("offset") << QStringLiteral("2019-05-27T14:03:09.1234567+02:00")
                                << QStringLiteral("2019-05-27T14:03:09+0200") << qint64(1558958589);
        QTest::newRow("short-fraction-is-utc") << QStringLiteral("2019-05-27T14:03:09.12Z")
                                               << QStringLiteral("2019-05-27T14:03:09+0000") << qint64(1558965789);
        // After the dot "1+02:00" has seven characters, as many as a full fraction, yet the offset
        // must still be found behind the single digit.
        QTest::newRow("seven-characters") << QStringLiteral("2019-05-27T14:03:09.1+02:00")
                                          << QStringLiteral("2019-05-27T14:03:09+0200") << qint64(1558958589);
        // A negative offset is added to reach UTC: 14:03:09 at -05:30 is 19:33:09 UTC, 27000
        // seconds after the +02:00 row.
        QTest::newRow("negative-offset") << QStringLiteral("2019-05-27T14:03:09.1234567-05:30")
                                         << QStringLiteral("2019-05-27T14:03:09-0530") << qint64(1558985589);
        // Text that cannot be converted comes back unchanged.
        QTest::newRow("garbage") << QStringLiteral("not a time") << QStringLiteral("not a time") << qint64(-1);
    }

    void convertServerTime()
    {
        QFETCH(QString, serverTime);
        QFETCH(QString, converted);
        QFETCH(qint64, seconds);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it.
        QCOMPARE(::convertServerTime(serverTime), converted);
        const QDateTime parsed = QDateTime::fromString(converted, Qt::ISODate);
        // Checks that Qt's ISO parser reads the converted form, with its offset without a colon,
        // as the right instant. A wrong or lost offset would show here as a shift in the seconds.
        QCOMPARE(parsed.isValid() ? parsed.toSecsSinceEpoch() : qint64(-1), seconds);
    }

    void syncTimeWithServer_data()
    {
        QTest::addColumn<int>("offset"); // server minus local, seconds
        QTest::addColumn<bool>("sets");
        // The clock only moves on while a row runs: ahead of the clock the
        // difference can only shrink, behind it only grow.
        QTest::newRow("300-ahead") << 300 << false;
        // One second past the limit is enough here: if the clock ticks during the row, the gap
        // grows from 301 to 302. In the row above it shrinks from 300 to 299 and stays allowed.
        QTest::newRow("301-behind") << -301 << true;
        QTest::newRow("a-day-ahead") << 86400 << true;
    }

    void syncTimeWithServer()
    {
        QFETCH(int, offset);
        QFETCH(bool, sets);
        // Nothing hands this object to the sync, so it has to exist before the call for the clock
        // request to be recorded in it.
        RecordingMachineControl machine;
        const QDateTime server = QDateTime::currentDateTimeUtc().addSecs(offset);
        // An expected message has to be announced before the call, and the test fails if it never
        // comes. The pattern also pins the limit of 300 seconds in the text.
        if (sets)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                    "^Server time differs from local time by more than allowed offset! .*max=300\\)\\.$")));
        ::syncTimeWithServer(serverTimeText(server));
        // The recorded value is the server's time in whole epoch seconds, not the difference. For
        // a row that sets nothing the list must be empty.
        const QStringList expected =
                sets ? QStringList{QStringLiteral("clock %1").arg(server.toSecsSinceEpoch())} : QStringList();
        QCOMPARE(machine.calls, expected);
    }

    void syncTimeLeavesClockOnBadAnswers()
    {
        // One recorder covers all three inputs: a null string, text with a server-like tail but no
        // date, and an empty string. A clock request from any of them would show in the list.
        RecordingMachineControl machine;
        QTest::ignoreMessage(QtWarningMsg, "Error getting server time. Skipping sync.");
        ::syncTimeWithServer(QString());
        ::syncTimeWithServer(QStringLiteral("garbage.1234567+02:00"));
        ::syncTimeWithServer(QStringLiteral(""));
        QCOMPARE(machine.calls, QStringList());
    }

    // The server's time comes from the status call; a fault leaves the clock.
    void syncTimeFromTheServer()
    {
        // A day ahead is far over the 300 seconds, so the good answer below must lead to a clock
        // request however slowly the test runs.
        const QString ahead = serverTimeText(QDateTime::currentDateTimeUtc().addDays(1));
        DownlinkConfig::instance()->setLocalValue(BOXID, QStringLiteral("box-1"));
        DLNetClient client(m_server.endpoint(), DownlinkConfig::instance());
        RecordingMachineControl machine;
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        // The fault is the call's own line; the sync adds none of its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SendBoxStatus failed: .*boom")));
        ::syncTimeWithServer(&client);
        // Also the baseline for the count below: the single call found there can only come from
        // the second sync.
        QCOMPARE(machine.calls, QStringList());

        m_server.setScenario("{\"mode\":\"soap\",\"results\":{\"SendBoxStatus\":{\"SendBoxStatusResult\":"
                             "{\"HasError\":false,\"Value\":\"" + ahead.toLatin1() + "\"}}}}");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Server time differs")));
        ::syncTimeWithServer(&client);
        // The size is checked first because a failed QCOMPARE leaves the test, so at(0) is never
        // reached on an empty list.
        QCOMPARE(machine.calls.size(), 1);
        QVERIFY2(machine.calls.at(0).startsWith(QStringLiteral("clock ")), qPrintable(machine.calls.at(0)));
    }

    void playerInfoTemperatureUnit_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("celsius") << 1 << QStringLiteral("Celsius");
        QTest::newRow("fahrenheit") << 2 << QStringLiteral("Fahrenheit");
        // Only 1 and 2 name a unit; the values on either side, 0 and 3, both fall back to
        // Undefined.
        QTest::newRow("unset") << 0 << QStringLiteral("Undefined");
        QTest::newRow("unknown") << 3 << QStringLiteral("Undefined");
    }

    void playerInfoTemperatureUnit()
    {
        QFETCH(int, unit);
        QFETCH(QString, text);
        TNS__PlayerDetails details;
        // The cast from int lets the rows pass a number outside the known units.
        details.setTemperatureUnit(TNS__TemperatureUnit(TNS__TemperatureUnit::Type(unit)));
        QCOMPARE(playerInfo(details).value(QStringLiteral("TemperatureUnit")).toString(), text);
    }

    // The record goes whole into both tables; a later property of the same
    // key wins; a fault leaves the tables as they were, an answer without a
    // record gives the default record.
    void storePlayerDetails()
    {
        HeadendClient client(m_server.endpoint(), QStringLiteral("box-1"), QString(), 0, QString(), QString(), false);
        // The store call is not given this writer; the test reads back through the shared instance
        // what the call wrote.
        StatsWriter *stats = StatsWriter::instance();

        // The key floor comes twice, first with 1 and then with 2, so the stored properties hold
        // two entries and floor is 2.
        m_server.setScenario(detailsScenario(
                "{\"BoxType\":\"\",\"Name\":\"Lobby\",\"City\":\"Graz\",\"OfflineAllowed\":true,"
                "\"TemperatureUnit\":\"Fahrenheit\",\"EditionGuid\":\"01234567-89ab-cdef-0123-456789abcdef\","
                "\"AdditionalProperties\":{\"KeyValuePair\":[{\"Key\":\"floor\",\"Value\":\"1\"},"
                "{\"Key\":\"wing\",\"Value\":\"east\"},{\"Key\":\"floor\",\"Value\":\"2\"}]}}"));
        ::storePlayerDetails(&client);
        QVariantMap info = stats->readPlayerInfo();
        QCOMPARE(info.value(QStringLiteral("Name")).toString(), QStringLiteral("Lobby"));
        QCOMPARE(info.value(QStringLiteral("City")).toString(), QStringLiteral("Graz"));
        // Values are compared as text: the boolean reads back as the word true, and the empty
        // BoxType below as 0.
        QCOMPARE(info.value(QStringLiteral("OfflineAllowed")).toString(), QStringLiteral("true"));
        QCOMPARE(info.value(QStringLiteral("TemperatureUnit")).toString(), QStringLiteral("Fahrenheit"));
        QCOMPARE(info.value(QStringLiteral("BoxType")).toString(), QStringLiteral("0"));
        const QVariantMap properties{{QStringLiteral("floor"), QStringLiteral("2")},
                                     {QStringLiteral("wing"), QStringLiteral("east")}};
        QCOMPARE(stats->readPlayerProperties(), properties);

        m_server.setScenario(QByteArrayLiteral("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}"));
        ::storePlayerDetails(&client);
        // Relies on the record stored in the first step; with empty tables this could not tell a
        // kept record from a skipped one.
        QCOMPARE(stats->readPlayerInfo().value(QStringLiteral("Name")).toString(), QStringLiteral("Lobby"));
        QCOMPARE(stats->readPlayerProperties(), properties);

        m_server.setScenario(QByteArrayLiteral("{\"mode\":\"soap\",\"results\":{\"GetPlayerDetails\":"
                                               "{\"GetPlayerDetailsResult\":{\"HasError\":false,\"Value\":{}}}}}"));
        ::storePlayerDetails(&client);
        info = stats->readPlayerInfo();
        // A missing key would give an empty string too, so the next two lines, with their
        // non-empty defaults, show that a record was really written.
        QCOMPARE(info.value(QStringLiteral("Name")).toString(), QString());
        QCOMPARE(info.value(QStringLiteral("OfflineAllowed")).toString(), QStringLiteral("false"));
        QCOMPARE(info.value(QStringLiteral("TemperatureUnit")).toString(), QStringLiteral("Undefined"));
        QVERIFY(stats->readPlayerProperties().isEmpty());
    }

    void writeLocalTimeFile()
    {
        // The clock the file is written from: time() runs up to a tick behind the precise clock
        // that QDateTime reads, so just after a second begins it still tells the one before.
        const qint64 before = std::time(nullptr);
        ::writeLocalTimeFile();
        QFile file(QString::fromStdString(paths::getTimeFile()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The digits are checked before the conversion, since toLongLong turns unreadable text
        // into 0 without a complaint here.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+$")).match(QString::fromLatin1(content)).hasMatch(),
                 content.constData());
        // The written second must lie between two readings of the same clock: with 1000 before and
        // 1001 after, only 1000 or 1001 passes.
        QVERIFY(content.toLongLong() >= before);
        QVERIFY(content.toLongLong() <= qint64(std::time(nullptr)));
    }

    // The data root is the group's: a member's link in the time file's place
    // is replaced, and the file it leads to keeps what it held.
    void timeFileReplacesALinkInItsPlace()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString elsewhere = outside.filePath(QStringLiteral("passwd"));
        {
            // The inner scope closes the file, so its content is on disk before the link is made
            // and the writer runs.
            QFile bait(elsewhere);
            QVERIFY(bait.open(QIODevice::WriteOnly));
            bait.write("root:x:0:0\n");
        }
        const QString path = QString::fromStdString(paths::getTimeFile());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // QFile::link does not overwrite an existing file, and an earlier test may have left one.
        // The result is ignored because there may be nothing to remove.
        QFile::remove(path);
        QVERIFY(QFile::link(elsewhere, path));

        ::writeLocalTimeFile();

        // Asked of the path itself, because opening it below would follow a link without a sign.
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // If the old text were still read here, toLongLong would give 0 for it and the check would
        // fail.
        QVERIFY(file.readAll().toLongLong() > 0);
        QFile bait(elsewhere);
        QVERIFY(bait.open(QIODevice::ReadOnly));
        QCOMPARE(bait.readAll(), QByteArray("root:x:0:0\n"));
        // The listing includes hidden entries, so a stray temporary file left beside the link's
        // target would be noticed as well.
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("passwd")});
    }
};

OV_TEST_MAIN(TestDownlinkUtil)
#include "tst_downlinkutil.moc"
