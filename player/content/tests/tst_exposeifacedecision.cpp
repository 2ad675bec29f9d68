/*
 * Checks which page addresses may be given the player's interfaces. canExpose_data() lists each
 * address twice, with EXPOSE_WEBSITE_INTERFACES off and on, and canExpose() stores that value
 * before asking a new ExposeIfaceDecision. Local files, resources and loopback hosts are expected
 * to pass either way, web sites on other hosts follow the setting, and the remaining addresses are
 * refused either way.
 */
#include "content/exposeifacedecision.h"
#include "testconfig.h"
#include "testsupport/testmain.h"

#include <QtTest>

class tst_ExposeIfaceDecision : public QObject
{
    Q_OBJECT

private slots:
    void canExpose_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("websiteInterfaces"); // EXPOSE_WEBSITE_INTERFACES
        QTest::addColumn<bool>("exposed");

        for (bool setting : {false, true}) {
            // The suffix keeps the row names apart, as each address is added once per value:
            // "resource-setting-off" and "resource-setting-on".
            const char *suffix = setting ? "-setting-on" : "-setting-off";
            auto row = [&](const char *name, const char *url, bool exposed) {
                QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(suffix)))
                    << QString::fromLatin1(url) << setting << exposed;
            };
            row("local-file", "file:///C:/content/index.html", true);
            row("file-on-localhost", "file://localhost/srv/index.html", true);
            row("resource", "qrc:/web/index.html", true);
            row("localhost-in-capitals", "HTTP://LOCALHOST:9090/page", true);
            row("loopback-address", "http://127.0.0.1/x", true);
            row("https-localhost", "https://localhost/", true);
            // The expected result is the setting itself, so this row wants false in the first pass
            // and true in the second.
            row("remote-site", "https://example.com/", setting);
            row("localhost-as-subdomain", "http://localhost.example.net/", setting);
            // The host of this address is example.net; what stands before the @ is a user name, so
            // a search for "localhost" in the text would give the wrong answer.
            row("localhost-as-user-information", "http://localhost@example.net/", setting);
            row("file-on-other-host", "file://otherhost/share/x.html", false);
            row("data-url", "data:text/html,<b>x</b>", false);
            row("blob-url", "blob:https://example.com/1234", false);
            row("ftp-url", "ftp://localhost/x", false);
        }
    }

    void canExpose()
    {
        QFETCH(QString, url);
        QFETCH(bool, websiteInterfaces);
        QFETCH(bool, exposed);
        // Written for each row, since the setting outlives the row and would otherwise carry over
        // from the one before.
        setPlayerSetting(QStringLiteral("EXPOSE_WEBSITE_INTERFACES"), websiteInterfaces);
        ExposeIfaceDecision decision;
        QCOMPARE(decision.canExposeInterfaces(url), exposed);
    }
};

OV_TEST_MAIN(tst_ExposeIfaceDecision)
#include "tst_exposeifacedecision.moc"
