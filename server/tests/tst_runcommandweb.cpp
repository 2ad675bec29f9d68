// The README's run command serves the web interface of the box it runs: the
// web server and a real player on the box's own bus, reached from 127.0.0.1
// with the code the command prints.
#include "testsupport/childlog.h"
#include "testsupport/processtree.h"
#include "testsupport/rawhttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any) ? probe.serverPort() : 0;
}

} // namespace

class TestRunCommandWeb : public QObject
{
    Q_OBJECT

private slots:
    void servesTheRunningBoxsWebInterface();
};

void TestRunCommandWeb::servesTheRunningBoxsWebInterface()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString boxRoot = folder.filePath(QStringLiteral("box"));
    const quint16 publicPort = freePort();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("ORVANTA_PATH_PREFIX"));
    env.insert(QStringLiteral("OV_RUN_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_RUN_PUBLIC_PORT"), QString::number(publicPort));
    env.insert(QStringLiteral("OV_RUN_LOCAL_PORT"), QString::number(freePort()));
    env.insert(QStringLiteral("OV_RUN_WEBSOCKET_PORT"), QString::number(freePort()));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {qEnvironmentVariable("OV_RUN_SCRIPT"), boxRoot});
    QVERIFY(run.waitForStarted());

    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += run.readAll()).contains("Ctrl-C stops the box") || run.state() != QProcess::Running, 60000);
    QVERIFY2(run.state() == QProcess::Running, said.constData());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(publicPort);
    QVERIFY2(said.contains(QStringLiteral("run: web interface %1/webinterface/").arg(base).toUtf8()), said.constData());
    const QRegularExpressionMatch code =
        QRegularExpression(QStringLiteral("today's code: ([^)]+)\\)")).match(QString::fromUtf8(said));
    QVERIFY2(code.hasMatch(), said.constData());
    const QList<qint64> started = ov::test::childProcesses(run.processId());

    // Once the player shows its first spot, its playlist is what the API
    // answers; the browser must show exactly that.
    const QByteArray playlistPath("/REST/PlayerDetails/GetCurrentPlaylist?screenNr=1&splitNr=0&spotList=true");
    const QList<QPair<QByteArray, QByteArray>> token{{QByteArrayLiteral("token"), code.captured(1).toUtf8()}};
    QJsonObject playlist;
    const auto currentFile = [&] {
        playlist = QJsonDocument::fromJson(
                       ov::test::rawHttp(QHostAddress::LocalHost, publicPort, "GET", playlistPath, token).body)
                       .object();
        return playlist.value(QLatin1String("GetCurrentPlaylistResult"))
            .toObject()
            .value(QLatin1String("CurrentSpot"))
            .toObject()
            .value(QLatin1String("FileName"))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(currentFile(), QStringLiteral("default.png"), 60000);
    QVERIFY2(!playlist.value(QLatin1String("GetCurrentPlaylistResult"))
                  .toObject()
                  .value(QLatin1String("Spotlist"))
                  .toArray()
                  .isEmpty(),
             QJsonDocument(playlist).toJson().constData());

    QProcessEnvironment browserEnv = QProcessEnvironment::systemEnvironment();
    browserEnv.insert(QStringLiteral("OV_BASE_URL"), base);
    browserEnv.insert(QStringLiteral("OV_CODE_TODAY"), code.captured(1));
    browserEnv.insert(QStringLiteral("OV_PLAYLIST"),
                      QString::fromUtf8(QJsonDocument(playlist).toJson(QJsonDocument::Compact)));
    browserEnv.insert(QStringLiteral("OV_NODE_MODULES"), QStringLiteral(OV_WEBINTERFACE_NODE_MODULES));
    browserEnv.insert(QStringLiteral("OV_CHROMIUM"), QStringLiteral("/usr/lib/chromium/chromium"));
    QProcess node;
    node.setProcessEnvironment(browserEnv);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStringLiteral("node"),
               {QStringLiteral("--test"), QStringLiteral("--test-reporter=spec"), QStringLiteral(OV_BROWSER_TEST)});
    if (!node.waitForFinished(90000))
        node.kill();
    node.waitForFinished(5000);
    const QByteArray report = node.readAll();

    run.terminate();
    QVERIFY(run.waitForFinished(30000));
    QVERIFY2(node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0, report.constData());
    QCOMPARE(run.exitCode(), 0);
    for (qint64 pid : started)
        QTRY_VERIFY2_WITH_TIMEOUT(!ov::test::processAlive(pid),
                                  qPrintable(QStringLiteral("process %1 still runs").arg(pid)), 10000);
}

QTEST_GUILESS_MAIN(TestRunCommandWeb)
#include "tst_runcommandweb.moc"
