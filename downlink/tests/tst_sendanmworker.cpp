// The notification sender on settings from fallback.ini, against the
// content-server stand-in and a real anm.db: the broken-configuration warning
// alone on the first run (and again after a failure), then the stored
// notifications in batches of 100 a (scaled) second apart, and the accepted
// rows cleaned up.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "downlink/sendanmworker.h"
#include "settings/settingkeys.h"
#include "standincalls.h"
#include "stores/anmmessage.h"
#include "stores/anmwriter.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <memory>

namespace {

const QByteArray accepted = results("\"SendAnmMessages\":{\"SendAnmMessagesResult\":true}");

// A failed query gives -1, so it cannot be taken for an emptied table.
int rows()
{
    QSqlQuery query(AnmWriter::instance()->database());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM notification")) && query.next() ? query.value(0).toInt() : -1;
}

QList<QJsonObject> batches(const ov::test::ContentServer &server, int from)
{
    QList<QJsonObject> out;
    const QList<QJsonValue> calls = decodedCalls(server, QStringLiteral("SendAnmMessages"));
    for (int i = from; i < calls.size(); ++i)
        out << calls.at(i).toObject();
    return out;
}

// A batch of one message comes out as an array of one, so callers can count and index without a
// special case.
QJsonArray messagesOf(const QJsonObject &call)
{
    return asArray(call.value(QStringLiteral("messages")).toObject().value(QStringLiteral("AnmMessage")));
}

} // namespace

class TestSendAnmWorker : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    // Lent to the workers as a plain pointer, so it has to outlive them; the tests hold their
    // workers as locals.
    std::unique_ptr<DLNetClient> m_client;

    // Whether the warning has gone out is remembered per worker, so each test takes a new one to
    // begin with a first run again.
    std::unique_ptr<SendAnmWorker> newWorker()
    {
        auto worker = std::make_unique<SendAnmWorker>(nullptr, 900);
        worker->setClient(m_client.get());
        return worker;
    }

    // The size is tested first: it makes at(0) valid and also demands that the warning travels
    // without stored notifications. The tests' own notifications carry Module 2 and so cannot be
    // mistaken for it.
    bool isBrokenConfigWarning(const QJsonObject &call) const
    {
        const QJsonArray messages = messagesOf(call);
        return messages.size() == 1 && messages.at(0).toObject().value(QStringLiteral("Module")).toInt() == 6
               && messages.at(0).toObject().value(QStringLiteral("EventCode")).toInt() == 8;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // config.db cannot be opened (a folder holds its place): the settings come from fallback.ini.
        const QString db = QString::fromStdString(paths::getDatabaseDir());
        QVERIFY(QDir().mkpath(db + QStringLiteral("config.db")));
        QFile ini(db + QStringLiteral("fallback.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The server's address is known only after start(), so the file cannot be written earlier.
        ini.write("[common]\nBOXID=box-1\nSERVER=" + m_server.hostAndPort().toLatin1() + "\n");
        // Closing writes the buffered text out; the configuration created next would otherwise
        // find an empty file.
        ini.close();
        DownlinkConfig *config = DownlinkConfig::instance();
        QVERIFY(config->isUsingFallback());
        QCOMPARE(config->getBoxId(), QStringLiteral("box-1"));
        m_client = std::make_unique<DLNetClient>(m_server.endpoint(), config);
        // A pause of one second becomes 100 ms.
        FixedIntervals::setScaleForTesting(0.1);
    }

    void warningFirstThenBatches()
    {
        AnmWriter *store = AnmWriter::instance();
        store->clearAll();
        // 250 rows make two full batches and a rest: 100, 100 and 50.
        for (int i = 0; i < 250; ++i) {
            AnmMessage message(2, 3, 10);
            message.setEventParameter(QStringLiteral("row-%1").arg(i));
            store->writeMessage(message);
        }
        // Written long enough ago that the clean-up takes them once accepted.
        QSqlQuery(store->database())
                .exec(QStringLiteral("UPDATE notification SET modifiedDateUtc = '%1'")
                              .arg(QDateTime::currentDateTimeUtc().addDays(-8).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))));
        m_server.setScenario(accepted);
        auto worker = newWorker();
        const int before = decodedCalls(m_server, QStringLiteral("SendAnmMessages")).size();

        QTest::ignoreMessage(QtWarningMsg, "Sent broken config warning to server");
        worker->run();
        QList<QJsonObject> calls = batches(m_server, before);
        // Compared without waiting, since the warning has been sent by the time run() returns. The
        // 250 rows still there show that it took nothing from the table.
        QCOMPARE(calls.size(), 1);
        QVERIFY(isBrokenConfigWarning(calls.at(0)));
        QCOMPARE(rows(), 250);

        // Counted after the warning, so its arrival is not among the times compared below and
        // exactly three remain.
        const int timesBefore = arrivalTimes(m_server, QStringLiteral("SendAnmMessages")).size();
        worker->run();
        // Four calls are the warning and three batches; before + 1 then skips the warning. A
        // single run() brings all three batches, the later ones from the event loop that this wait
        // keeps going.
        QTRY_COMPARE_WITH_TIMEOUT(batches(m_server, before).size(), 4, 10000);
        calls = batches(m_server, before + 1);
        QList<int> sizes;
        for (const QJsonObject &call : calls)
            sizes << messagesOf(call).size();
        QCOMPARE(sizes, (QList<int>{100, 100, 50}));
        const QList<qint64> times = arrivalTimes(m_server, QStringLiteral("SendAnmMessages")).mid(timesBefore);
        QCOMPARE(times.size(), 3);
        // One batch per (scaled) second: 1000 ms x 0.1.
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i) - times.at(i - 1) >= 80, qPrintable(QString::number(times.at(i) - times.at(i - 1))));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 0, 10000);
    }

    // A warning that did not go out is the next run's only message.
    void failedWarningTriedAgain()
    {
        AnmWriter::instance()->clearAll();
        AnmMessage message(2, 3, 10);
        AnmWriter::instance()->writeMessage(message);
        auto worker = newWorker();
        const int before = decodedCalls(m_server, QStringLiteral("SendAnmMessages")).size();
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"busy\"]}");
        QTest::ignoreMessage(QtCriticalMsg, "Could not send broken config warning to server");
        worker->run();
        m_server.setScenario(accepted);
        QTest::ignoreMessage(QtWarningMsg, "Sent broken config warning to server");
        // This run repeats the warning, and only the one after it sends the stored notification.
        worker->run();
        worker->run();
        const QList<QJsonObject> calls = batches(m_server, before);
        // The order matters: failed warning, repeated warning, then the notification, known by its
        // Module 2.
        QCOMPARE(calls.size(), 3);
        QVERIFY(isBrokenConfigWarning(calls.at(0)));
        QVERIFY(isBrokenConfigWarning(calls.at(1)));
        QCOMPARE(messagesOf(calls.at(2)).size(), 1);
        QCOMPARE(messagesOf(calls.at(2)).at(0).toObject().value(QStringLiteral("Module")).toInt(), 2);
    }
};

OV_TEST_MAIN(TestSendAnmWorker)
#include "tst_sendanmworker.moc"
