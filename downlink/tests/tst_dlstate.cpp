// The server-communication state on a private bus, read by a second
// connection as another program would: the interface, the connection state
// after the monitor's signals, the age of the last contact from the stamp
// file and the timer.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "downlink/dlstate.h"
#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "netclient/onlinestatemonitor.h"
#include "testsupport/privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include <memory>

namespace {

// The name is claimed on the session bus in initTestCase and addressed by each call(), so both
// ends have to use this one constant.
const QString service = QStringLiteral("com.orvanta.tools.ovDownlink");
const QString interfaceName = QStringLiteral("com.orvanta.tools.ovDownlink.ServerCommunication");

QString stampPath()
{
    return QString::fromStdString(paths::getLastServerConnectionFile());
}

// QVERIFY returns from the function it stands in, so a failed open is recorded as a failure but
// the calling test still runs on.
void writeStamp(const QByteArray &content)
{
    QFile stamp(stampPath());
    QVERIFY(stamp.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stamp.write(content);
}

// A missing file and an empty one both give an empty array.
QByteArray readStamp()
{
    QFile stamp(stampPath());
    return stamp.open(QIODevice::ReadOnly) ? stamp.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the tests share one DLState, one bus
// and one server. ageFromStamp therefore has to stay before connectionTimerFromWorkerThread: once
// the timer has been started there, the stamp file no longer decides the age. Members are
// destroyed in reverse order, so the bus outlives the server and the root object.
class TestDLState : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    QObject m_root;
    DLState *m_state = nullptr;

    // A call from the other program's connection; the event loop runs while
    // it waits, so the adaptor on this thread can answer.
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // "other" is looked up by name; initTestCase must have opened it with connectToBus first.
        QDBusPendingCallWatcher watcher(
                QDBusConnection(QStringLiteral("other")).asyncCall(message));
        // The spy is attached before the check. If the call had already finished, the signal would
        // not come again and the wait would last the full 10 s. After a timeout the reply is an
        // invalid message, which callers notice by its type.
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        if (!watcher.isFinished())
            finished.wait(10000);
        return watcher.reply();
    }

    // Reads the property through the standard Properties interface, which wraps the value in a
    // variant. A failed call gives -1000, which no row of ageFromStamp accepts, so it can't pass
    // for the -1 of a missing stamp.
    qint64 secsOverBus()
    {
        const QDBusMessage reply = call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"),
                                        {interfaceName, QStringLiteral("secsSinceLastConnection")});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return -1000;
        return reply.arguments().value(0).value<QDBusVariant>().variant().toLongLong();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // sessionBus() connects once and keeps that connection, so the private bus must be up
        // before anything first asks for it.
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        // A stamp left by an earlier run would otherwise be there when the state object is
        // created.
        QFile::remove(stampPath());
        m_state = DLState::instance(&m_root);
        QCOMPARE(DLState::instance(&m_root), m_state);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService(service));
        // ExportAdaptors publishes the adaptors attached to m_root, not its own slots or
        // properties, which is why the state is created on m_root first.
        QVERIFY(bus.registerObject(QStringLiteral("/"), &m_root, QDBusConnection::ExportAdaptors));
        QVERIFY(QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("other")).isConnected());
        QVERIFY(m_server.start());
        DownlinkConfig::instance()->setLocalValue(SERVER, m_server.hostAndPort());
    }

    void interfaceOnTheBus()
    {
        const QDBusMessage reply = call(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                        QStringLiteral("Introspect"));
        const QString xml = reply.arguments().value(0).toString();
        QVERIFY2(xml.contains(QStringLiteral("<interface name=\"%1\">").arg(interfaceName)), qPrintable(xml));
        // Cuts off the interfaces listed before this one, so that their members can't satisfy the
        // checks.
        const QString part = xml.mid(xml.indexOf(interfaceName));
        // The fragments include the line breaks and indentation of the introspection XML, so
        // argument order and types are checked along with the names: "b" is a boolean, "s" a
        // string, "x" a signed 64-bit integer.
        for (const char *member : {"<signal name=\"isConnectedChanged\">\n      <arg name=\"isConnected\" type=\"b\" direction=\"out\"/>",
                                   "<signal name=\"secsSinceLastConnectionChanged\">",
                                   "<method name=\"sendMail\">\n      <arg name=\"recipient\" type=\"s\" direction=\"in\"/>\n"
                                   "      <arg name=\"subject\" type=\"s\" direction=\"in\"/>\n"
                                   "      <arg name=\"content\" type=\"s\" direction=\"in\"/>",
                                   "<method name=\"updateConnectionTimer\">",
                                   "<property name=\"isConnected\" type=\"b\" access=\"read\"/>",
                                   "<property name=\"secsSinceLastConnection\" type=\"x\" access=\"read\"/>"})
            QVERIFY2(part.contains(QString::fromLatin1(member)), member);
    }

    void connectionStateFollowsMonitor()
    {
        // The signals true, true, false must give two changes, true then false: the repeated true
        // is not announced again. This counts on the state being disconnected at the start.
        QSignalSpy changed(m_state, &DLState::isConnectedChanged);
        OnlineStateMonitor *monitor = OnlineStateMonitor::instance();
        emit monitor->shouldDownloadChanged(true);
        emit monitor->shouldDownloadChanged(true);
        QTRY_VERIFY(m_state->isConnected());
        emit monitor->shouldDownloadChanged(false);
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(changed.at(1).at(0).toBool(), false);
        QVERIFY(!m_state->isConnected());
    }

    // Before the first check of this run the stamp of an earlier run answers.
    void ageFromStamp_data()
    {
        QTest::addColumn<QByteArray>("stamp"); // empty: no file
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");
        // The stamp holds local time in whole seconds. Dropping the fraction can only make it look
        // older, and the upper bound of 95 leaves about five seconds for a slow run.
        QTest::newRow("90-s-old") << QDateTime::currentDateTime().addSecs(-90).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
                                  << qint64(89) << qint64(95);
        // No file reads as -1, while a file that can't be parsed reads as 0, so the two cases stay
        // distinct.
        QTest::newRow("no-stamp") << QByteArray() << qint64(-1) << qint64(-1);
        QTest::newRow("garbage") << QByteArray("garbage") << qint64(0) << qint64(0);
    }

    void ageFromStamp()
    {
        QFETCH(QByteArray, stamp);
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        QFile::remove(stampPath());
        if (!stamp.isEmpty())
            writeStamp(stamp);
        const qint64 secs = secsOverBus();
        QVERIFY2(secs >= lowest && secs <= highest, qPrintable(QString::number(secs)));
    }

    // From a worker thread: queued to the adaptor's thread, which writes the
    // stamp and counts from then on.
    void connectionTimerFromWorkerThread()
    {
        writeStamp("2001-01-01T00:00:00");
        // The stamp has no milliseconds, hence the second of slack: an update at 12:00:00.700 is
        // written as 12:00:00, which is still later than 11:59:59.700.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        std::unique_ptr<QThread> worker(QThread::create([] { requestConnectionTimerUpdate(); }));
        worker->start();
        // wait() blocks this thread without running its event loop, so the request must return
        // without an answer from here. The queued update is handled only when QTRY_VERIFY below
        // runs the loop.
        QVERIFY(worker->wait(5000));
        QTRY_VERIFY(readStamp() != "2001-01-01T00:00:00");
        const QByteArray stamp = readStamp();
        const QDateTime written = QDateTime::fromString(QString::fromLatin1(stamp), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        QVERIFY2(written.isValid(), stamp.constData());
        QVERIFY(written >= before);
        QVERIFY(written <= QDateTime::currentDateTime());
        QCOMPARE(secsOverBus(), qint64(0));
        // The timer, not the stamp, answers now.
        writeStamp("garbage");
        QVERIFY(secsOverBus() >= 0);
        QVERIFY(secsOverBus() <= 2);
    }

    // A mail asked for over the bus goes to the server's mail service: a
    // prepared item first, then that item with recipient, subject and body.
    // Without a session id nothing is sent.
    void sendMail_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("configured") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::newRow("no-session-id") << QString();
    }

    void sendMail()
    {
        QFETCH(QString, sessionId);
        DownlinkConfig::instance()->setLocalValue(MAIL_SESSION_ID, sessionId);
        // The server keeps its records across rows, so only those after this count belong to the
        // current call.
        const int before = m_server.requestCount();
        const QDBusMessage reply = call(QStringLiteral("/"), interfaceName, QStringLiteral("sendMail"),
                                        {QStringLiteral("ops@example.com"), QStringLiteral("s"), QStringLiteral("c")});
        // The call gets a normal reply in both rows, with or without a session id. The records are
        // read straight afterwards, so both requests have to reach the server before the reply
        // does.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QList<QJsonObject> records = m_server.requestRecords().mid(before);
        if (sessionId.isEmpty()) {
            QCOMPARE(records.size(), 0);
            return;
        }
        QCOMPARE(records.size(), 2);
        for (const QJsonObject &record : records)
            QVERIFY(record.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/MailServices/Common.asmx")));
        // One line for each request. Without trimmed(), a final line break would leave an empty
        // last element and shift the two entries taken from the end.
        const QList<QByteArray> decoded = m_server.decoded().trimmed().split('\n');
        QVERIFY(decoded.size() >= 2);
        const QByteArray prepared = decoded.at(decoded.size() - 2);
        const QByteArray sent = decoded.last();
        QVERIFY2(prepared.startsWith("GetNewMailItem ") && prepared.contains(sessionId.toLatin1()), prepared.constData());
        QVERIFY2(sent.startsWith("SendMail ") && sent.contains(sessionId.toLatin1()), sent.constData());
        // Each fragment ties a key to its value, so swapped arguments would fail. There is no
        // space after the colon, as in compact JSON.
        for (const char *part : {"\"To\":\"ops@example.com\"", "\"Subject\":\"s\"", "\"Body\":\"c\""})
            QVERIFY2(sent.contains(part), sent.constData());
    }
};

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class.
OV_TEST_MAIN(TestDLState)
#include "tst_dlstate.moc"
