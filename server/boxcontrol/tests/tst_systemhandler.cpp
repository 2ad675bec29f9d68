/*
 * Sends requests to the reboot route over a real HTTP connection and checks status, reason, cache
 * header and error page, then checks that an accepted reboot is answered first and carried out
 * later. initTestCase() puts the fake program in place, its calls land in calls.log, and reboots()
 * reads that log back. The cases share one listener, the process environment, the settings and the
 * limiter, so init() puts the limiter, OV_NO_REBOOT and the log back to a known state before each
 * case and each data row.
 */
#include "boxcontrol/systemhandler.h"
#include "core/accesscodelimiter.h"
#include "core/serverconfig.h"
#include "runtime/dailyaccesscode.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <memory>

using ov::test::LoopbackListener;
using ov::test::RawHttpAnswer;

// "/REST/system" behind a real dispatcher on loopback; the reboot is
// recorded by a systemctl first on PATH.
class TestSystemHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void routes_data();
    void routes();
    void rebootFollowsTheAnswer();

private:
    QStringList reboots() const;

    std::unique_ptr<FakePrograms> m_programs;
    std::unique_ptr<LoopbackListener> m_listener;
};

void TestSystemHandler::initTestCase()
{
    QVERIFY(writeAccessKey(QByteArray(71, 'k')));
    m_programs = std::make_unique<FakePrograms>();
    // "$*" joins the arguments with spaces and ">>" appends, so each call adds one line:
    // "systemctl reboot" leaves "reboot" in the log.
    QVERIFY(m_programs->add(QStringLiteral("systemctl"),
                            QStringLiteral("echo \"$*\" >> \"%1\"").arg(m_programs->path(QStringLiteral("calls.log")))));
    m_listener = std::make_unique<ov::test::LoopbackListener>(new SystemHandler);
    QVERIFY(m_listener->isListening());
}

void TestSystemHandler::cleanupTestCase()
{
    // m_programs stays until the test object is destroyed, so the fake systemctl outlives the
    // listener.
    m_listener.reset();
}

void TestSystemHandler::init()
{
    // All rows come from one address, so failed checks would add up from row to row; at 20 within
    // a minute even today's code is refused.
    AccessCodeLimiter::instance().reset();
    // Set again for each case, because rebootFollowsTheAnswer() removes it; the order of the cases
    // then does not matter.
    qputenv("OV_NO_REBOOT", "1");
    QFile::remove(m_programs->path(QStringLiteral("calls.log")));
}

QStringList TestSystemHandler::reboots() const
{
    QFile file(m_programs->path(QStringLiteral("calls.log")));
    // No log file means that systemctl has not been called since init(), which is an ordinary
    // result here and not an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "reboot\n" becomes a list with one entry; if empty parts were kept, the final newline would
    // add a second, empty one and the comparison with the expected list would fail.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestSystemHandler::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("box"); // as LoopbackListener::setBox
    QTest::addColumn<QString>("token"); // "today", "yesterday" or none
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("nothing after") << QByteArray("/REST/system") << "password" << "today" << 400 << QByteArray("Bad request");
    QTest::newRow("only a slash") << QByteArray("/REST/system/") << "password" << "today" << 400 << QByteArray("Bad request");
    QTest::newRow("Reboot in capitals") << QByteArray("/REST/system/Reboot") << "password" << "today" << 501
                                        << QByteArray("Not implemented");
    QTest::newRow("other word") << QByteArray("/REST/system/halt") << "password" << "today" << 501
                                << QByteArray("Not implemented");
    QTest::newRow("no token") << QByteArray("/REST/system/reboot") << "password" << "" << 401 << QByteArray("Access denied");
    QTest::newRow("yesterday's code") << QByteArray("/REST/system/reboot") << "password" << "yesterday" << 401
                                      << QByteArray("Access denied");
    // The 500 proves that the code was accepted: the request got past the 401 and was stopped only
    // by OV_NO_REBOOT.
    QTest::newRow("today's code, no reboot set") << QByteArray("/REST/system/reboot") << "password" << "today" << 500
                                                 << QByteArray("Failed to reboot");
    QTest::newRow("password off, no token") << QByteArray("/REST/system/reboot") << "open" << "" << 500
                                            << QByteArray("Failed to reboot");
    // The extra piece "x" changes nothing: the route still counts as reboot and gives 500, not
    // 501.
    QTest::newRow("uninitialised, no token") << QByteArray("/REST/system/reboot/x") << "new" << "" << 500
                                             << QByteArray("Failed to reboot");
}

// Requests come from 127.0.0.1: the code is asked of loopback peers too.
void TestSystemHandler::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, box);
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    LoopbackListener::setBox(box);
    const RawHttpAnswer answer = m_listener->request("POST", path, LoopbackListener::tokenHeader(token), "{}");
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.reason, reason);
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
    QVERIFY(answer.body.contains("<title>" + QByteArray::number(status) + ' ' + reason + "</title>"));
}

void TestSystemHandler::rebootFollowsTheAnswer()
{
    qunsetenv("OV_NO_REBOOT");
    // With the password off the request needs no token, so this case does not depend on the code
    // of the day.
    ServerConfig::instance()->setLocalValue(QStringLiteral("WEBINTERFACE_PASSWORD"), false);
    const RawHttpAnswer answer = m_listener->request("GET", "/REST/system/reboot");
    // Started only once the answer has arrived, so the 4000 ms below are counted from the moment
    // the client has it.
    QElapsedTimer sinceAnswer;
    sinceAnswer.start();
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.reason, QByteArray("OK"));
    QVERIFY(reboots().isEmpty());
    // Polls the log until the one call shows up; together with the next check, the reboot has to
    // come between about 4 and 10 seconds after the answer.
    QTRY_COMPARE_WITH_TIMEOUT(reboots(), QStringList{QStringLiteral("reboot")}, 10000);
    QVERIFY2(sinceAnswer.elapsed() >= 4000, qPrintable(QString::number(sinceAnswer.elapsed())));
}

OV_TEST_MAIN(TestSystemHandler)
#include "tst_systemhandler.moc"
