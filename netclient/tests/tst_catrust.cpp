// The box's own certificate authorities: a "trusted-ca.pem" in the keys folder of the box root is
// honoured by every TLS client of the server connection (SOAP, downloads, REST) against the
// content-server stand-in, whose certificate comes from a CA nobody else trusts. The process
// adds no CA of its own for testing: the file alone decides.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "netclient/catrust.h"
#include "netclient/filedownloader.h"
#include "netclient/headendclient.h"
#include "rest/swgboxapi.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestCaTrust : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    QTemporaryDir m_targets;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        QFile file(m_server.filesDir() + QStringLiteral("/a.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'a'));
        file.close();
        Config::setProgram(QStringLiteral("Downlink"), QStringLiteral("ovDownlink"));
        Config::instance()->setLocalValue(DOWNLOAD_LIMIT, 0);
        Config::instance()->readDownloadLimits();
        QVERIFY(CaTrust::extraCaFile().isEmpty());
        // Read once per process, when the first client is made.
        QVERIFY(QDir().mkpath(QString::fromStdString(paths::getKeysDir())));
        QVERIFY(QFile::copy(m_server.caFile(), CaTrust::boxCaFile()));
    }

    void theBoxFileIsTrustedByEveryClient()
    {
        HeadendClient client(m_server.tlsEndpoint(), QStringLiteral("BOX-1"), QString(), 0, QString(), QString(),
                             false);
        QVERIFY(client.checkStatus());
        QVERIFY(!CaTrust::boxCaCertificates().isEmpty());

        FileDownloader downloader(QString(), 0, QString(), QString(), Config::instance());
        const QString target = m_targets.filePath(QStringLiteral("a.bin"));
        QCOMPARE(downloader.download(m_server.tlsUrl() + QStringLiteral("/files/a.bin"), target, 0),
                 FileState::Finished);
        QCOMPARE(QFileInfo(target).size(), qint64(5000));

        m_server.setRestAnswers(
            {{QStringLiteral("*"),
              QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QStringLiteral("true")}}}});
        Swagger::SWGApiConfig config(m_server.tlsUrl() + QStringLiteral("/kw5/WebServices/HE"));
        config.apiKeyHeaders.insert(QStringLiteral("X-Box-Id"), QStringLiteral("BOX-1"));
        Swagger::SWGBoxApi api(config, nullptr);
        auto reply = api.boxSendQuickStatus(Swagger::SWGSendQuickStatusRequest());
        QSignalSpy finished(reply.data(), &Swagger::SWGHttpRequestWorker::finished);
        QVERIFY(finished.wait(20000));
        QVERIFY2(reply->error_type == QNetworkReply::NoError, qPrintable(reply->error_str));
        QCOMPARE(reply->result, true);
    }
};

OV_TEST_MAIN(TestCaTrust)
#include "tst_catrust.moc"
