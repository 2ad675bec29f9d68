// The run command given the address scripts/cms-standin prints: the
// watchdog starts the agent beside the web server and players, the agent
// talks to that stand-in, downloads its demo playlist with both pictures, the
// player shows it on the test's display, and everything goes when the command
// and the stand-in are stopped. Over TLS too, with the command the stand-in
// prints for it, which hands the box the stand-in's own CA: a second box on
// the same stand-in, which gets the demo as the first did.
#include "testsupport/childlog.h"
#include "testsupport/demostandin.h"
#include "testsupport/runcommandbox.h"
#include "testsupport/subprocess.h"
#include "testsupport/xvfbdisplay.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

QString agentLog(const QString &data)
{
    return QString::fromUtf8(ov::test::logFolderText(data + QStringLiteral("/logs/ovDownlink")));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour in the middle of a grab of the whole display; invalid when none
// could be taken.
QColor middleOfDisplay(const QProcessEnvironment &display, const QString &file)
{
    QFile::remove(file);
    const ov::test::ProcessResult grab = ov::test::runProgram(qEnvironmentVariable("OV_SCREENUTILS"),
                                                              {QStringLiteral("-f"), file}, display, 20000);
    const QImage picture(file);
    if (!grab.finished || picture.isNull())
        return QColor();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

bool near(const QColor &a, const QColor &b)
{
    return a.isValid() && qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8
        && qAbs(a.blue() - b.blue()) <= 8;
}

// What the sqlite3 command answers to statement on the database file.
QByteArray sql(const QString &database, const QString &statement)
{
    return ov::test::runProgram(QStringLiteral("sqlite3"), {database, statement}).standardOutput.trimmed();
}

// "<file id>=<status>" of each file confirmation the stand-in decoded.
QStringList fileConfirmations(const ov::test::DemoStandin &standin)
{
    QStringList confirmations;
    for (const QJsonObject &args : standin.decodedCalls(QStringLiteral("CommitFileWithStatus")))
        confirmations << QStringLiteral("%1=%2")
                             .arg(args.value(QStringLiteral("aFileID")).toInt())
                             .arg(args.value(QStringLiteral("aStatusNR")).toString());
    return confirmations;
}

// Whether the checkout's git ignores path (relative to the checkout); true
// where the sources are no git checkout, as an unpacked release is.
bool keptOutOfGit(const QString &path)
{
    const QString checkout = QFileInfo(qEnvironmentVariable("OV_RUN_SCRIPT")).absolutePath() + QStringLiteral("/..");
    // As root in a checkout of another user's, git would refuse to look.
    const QStringList git{QStringLiteral("-c"), QStringLiteral("safe.directory=*"), QStringLiteral("-C"), checkout};
    if (ov::test::runProgram(QStringLiteral("git"), git + QStringList{QStringLiteral("rev-parse")}).exitCode != 0)
        return true;
    return ov::test::runProgram(QStringLiteral("git"), git + QStringList{QStringLiteral("check-ignore"), QStringLiteral("-q"), path})
               .exitCode
        == 0;
}

} // namespace

class TestRunCommandAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsTheAgentAgainstTheServer_data();
    void startsTheAgentAgainstTheServer();

private:
    // The demo server the README names, for every box of the test.
    ov::test::DemoStandin m_standin;
};

void TestRunCommandAgent::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

// Everything the stand-in started goes with it.
void TestRunCommandAgent::cleanupTestCase()
{
    QVERIFY(m_standin.stop());
}

void TestRunCommandAgent::startsTheAgentAgainstTheServer_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("plain") << false;
    QTest::newRow("https, after the plain box") << true;
}

void TestRunCommandAgent::startsTheAgentAgainstTheServer()
{
    QFETCH(bool, https);
    const QList<QByteArray> lines = m_standin.announced();
    const QString standinFolder = m_standin.folder();
    // Over TLS: the variables of the command printed for it ("    OV_RUN_SERVER=... scripts/run <box root>").
    QMap<QString, QString> variables{{QStringLiteral("OV_RUN_SERVER"), m_standin.server()}};
    if (https) {
        variables.clear();
        const QList<QByteArray> words = lines.at(2).trimmed().split(' ');
        for (const QByteArray &word : words) {
            if (word.startsWith("OV_RUN_"))
                variables.insert(QString::fromLatin1(word.left(word.indexOf('='))),
                                 QString::fromLatin1(word.mid(word.indexOf('=') + 1)));
        }
        // It runs beside the plain demo's box: on a box root and web server
        // ports of its own (the test's box has free ones instead).
        QVERIFY2(words.size() >= 2 && words.at(words.size() - 2) == "scripts/run" && words.last() != "./box",
                 lines.at(2).constData());
        // It will hold the box's private key and daily-access key: a checkout's
        // "git add -A" must leave it out, as it does the plain demo's.
        QVERIFY2(keptOutOfGit(QString::fromUtf8(words.last()) + QStringLiteral("/opt/orvanta/data/keys/access.key")),
                 words.last().constData());
        for (const QString &port : {QStringLiteral("OV_RUN_PUBLIC_PORT"), QStringLiteral("OV_RUN_LOCAL_PORT"),
                                    QStringLiteral("OV_RUN_WEBSOCKET_PORT")})
            QVERIFY2(variables.take(port).toInt() > 0, lines.at(2).constData());
        QCOMPARE(variables.value(QStringLiteral("OV_RUN_HTTPS")), QStringLiteral("true"));
        QVERIFY2(QFile::exists(variables.value(QStringLiteral("OV_RUN_CA_FILE"))), lines.at(2).constData());
    }
    const QString serverAddress = variables.value(QStringLiteral("OV_RUN_SERVER"));
    QVERIFY2(!serverAddress.isEmpty(), lines.join('\n').constData());
    QFile::remove(standinFolder + QStringLiteral("/tls.jsonl"));

    ov::test::XvfbDisplay x({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
    QVERIFY2(x.isRunning(), qPrintable(x.errorString()));

    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    const QString data = box.dataRoot();
    QProcessEnvironment env = box.environment();
    // The players open their windows on the test's display.
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    QProcess &run = box.run();
    QByteArray said;
    QVERIFY2(box.start(env, &said), said.constData());
    QVERIFY2(said.contains("run: agent ovDownlink against " + serverAddress.toUtf8()), said.constData());

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QTRY_VERIFY2_WITH_TIMEOUT(agentLog(data).contains(QLatin1String("Server version 11.3")),
                              qPrintable(agentLog(data).right(3000)), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(data + QStringLiteral("/.last_server_connection")).isEmpty(), 10000);
    const QDateTime stamp = QDateTime::fromString(
            QString::fromLatin1(readFile(data + QStringLiteral("/.last_server_connection"))),
            QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    QVERIFY(stamp.isValid());
    QVERIFY(stamp.toSecsSinceEpoch() >= before - 60);
    // The machine's time service was asked through the stand-in command only.
    QVERIFY2(agentLog(data).contains(QLatin1String("run: the box left the machine's time service alone "
                                                   "(timedatectl set-ntp false)")),
             qPrintable(agentLog(data).right(3000)));

    const qint64 agent = box.toolOwner(QStringLiteral("ovDownlink"));
    QVERIFY(agent > 0);
    QVERIFY(box.processes().contains(agent));

    // The demo playlist arrives, goes live with both pictures and plays: its
    // first picture fills the display.
    const QColor firstPicture(30, 111, 217);
    const QString grab = standinFolder + QStringLiteral("/grab.png");
    QColor seen;
    QTRY_VERIFY2_WITH_TIMEOUT(near(seen = middleOfDisplay(x.environment(), grab), firstPicture),
                              qPrintable(QStringLiteral("middle of the display: %1; agent: %2")
                                                 .arg(seen.name(), agentLog(data).right(2000))),
                              60000);
    QVERIFY(QFile::exists(data + QStringLiteral("/ps/default-1.xml")));
    const QStringList confirmations = fileConfirmations(m_standin);
    for (const char *expected : {"1001=Finished", "1002=Finished", "1003=Finished"})
        QVERIFY2(confirmations.contains(QLatin1String(expected)), qPrintable(confirmations.join(QLatin1Char(' '))));
    // This box confirmed the demo under its own id.
    const QByteArray boxId =
        sql(data + QStringLiteral("/db/config.db"),
            QStringLiteral("SELECT value FROM settings WHERE moduleKey = 'common' AND key = 'BOXID';"));
    QVERIFY2(boxId.startsWith("standalone-"), boxId.constData());
    const QByteArray confirmed = readFile(standinFolder + QStringLiteral("/confirmed-actions.log"));
    QVERIFY2(confirmed.contains(boxId + " 7/7001\n") && confirmed.contains(boxId + " 8/8001\n"), confirmed.constData());
    // The TLS port was the one spoken to, with its certificate verified against the handed CA.
    QCOMPARE(readFile(standinFolder + QStringLiteral("/tls.jsonl")).isEmpty(), !https);
    run.terminate();
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(box.processes(), QList<qint64>(), 10000);
    // Each program ended by its own orderly stop, none by its force-quit timer.
    QCOMPARE(box.logLines(QStringLiteral("force quit")), QStringList());
}

QTEST_GUILESS_MAIN(TestRunCommandAgent)
#include "tst_runcommandagent.moc"
