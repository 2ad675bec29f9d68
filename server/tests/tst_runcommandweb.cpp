// The README's run command serves the web interface of the box it runs: the
// web server and a real player on the box's own bus, reached from 127.0.0.1
// with the code the command prints.
#include "testsupport/browsertest.h"
#include "testsupport/rawhttp.h"
#include "testsupport/runcommandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class TestRunCommandWeb : public QObject
{
    Q_OBJECT

private slots:
    void servesTheRunningBoxsWebInterface();
};

void TestRunCommandWeb::servesTheRunningBoxsWebInterface()
{
    ov::test::RunCommandBox box;
    QVERIFY(box.isValid());
    const QProcessEnvironment env = box.environment();
    const quint16 publicPort = env.value(QStringLiteral("OV_RUN_PUBLIC_PORT")).toUShort();
    QByteArray said;
    QVERIFY2(box.start(env, &said), said.constData());
    QProcess &run = box.run();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(publicPort);
    QVERIFY2(said.contains(QStringLiteral("run: web interface %1/webinterface/").arg(base).toUtf8()), said.constData());
    const QRegularExpressionMatch code =
        QRegularExpression(QStringLiteral("today's code: ([^)]+)\\)")).match(QString::fromUtf8(said));
    QVERIFY2(code.hasMatch(), said.constData());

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
    QByteArray report;
    const bool shown = ov::test::runBrowserTest(QStringLiteral(OV_BROWSER_TEST),
                                                QStringLiteral(OV_WEBINTERFACE_NODE_MODULES), browserEnv, &report);

    run.terminate();
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(shown, report.constData());
    QCOMPARE(run.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(box.processes(), QList<qint64>(), 10000);
    // Each program ended by its own orderly stop, none by its force-quit timer.
    QCOMPARE(box.logLines(QStringLiteral("force quit")), QStringList());
}

QTEST_GUILESS_MAIN(TestRunCommandWeb)
#include "tst_runcommandweb.moc"
