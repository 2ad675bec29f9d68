/*
 * Checks the addon route with real HTTP requests against a listener that serves the handler. The
 * folders are laid out once, before the listener starts, and the cases read them without changing
 * them. One table covers the status and reason of single requests, and a separate case covers the
 * content and order of the lists. The expected lists follow directly from the layout, so a new
 * addon there changes the counts and names below.
 */
#include "base/paths.h"
#include "boxcontrol/addoninfohandler.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/rawhttp.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using ov::test::RawHttpAnswer;

// "/REST/ov/addons/" behind a real dispatcher on loopback. The watchdog has
// the addons "flicd" (a folder) and "both"; the common folder has "both"
// and "tool.sh" (a file).
class TestAddonInfoHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void routes_data();
    void routes();
    void listsBothFolders();

private:
    std::unique_ptr<ov::test::LoopbackListener> m_listener;
};

void TestAddonInfoHandler::initTestCase()
{
    // The paths come from the same helper functions that name the box's folders, so the layout
    // needs no fixed directory. "both" is made in each folder on purpose, to show whether the
    // lists merge equal names.
    const QString tool = QString::fromStdString(paths::getToolAddonsDir("ovOverseer"));
    const QString common = QString::fromStdString(paths::getCommonAddonsDir());
    QVERIFY(QDir().mkpath(tool + QStringLiteral("/flicd")));
    QVERIFY(QDir().mkpath(tool + QStringLiteral("/both")));
    QVERIFY(QDir().mkpath(common + QStringLiteral("/both")));
    // An empty file is enough: the "has" row for it expects 200 on its name alone.
    QFile file(common + QStringLiteral("/tool.sh"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    m_listener = std::make_unique<ov::test::LoopbackListener>(new AddonInfoHandler);
    QVERIFY(m_listener->isListening());
}

void TestAddonInfoHandler::cleanupTestCase()
{
    m_listener.reset();
}

void TestAddonInfoHandler::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");

    // A tool without a verb is too short a path. With a slash behind it, as in the "empty verb"
    // row, there is a second piece, though empty, and the answer changes to the unknown verb.
    QTest::newRow("one piece") << QByteArray("/REST/ov/addons/ovOverseer") << 400 << QByteArray("Invalid data provided");
    QTest::newRow("nothing after") << QByteArray("/REST/ov/addons/") << 400 << QByteArray("Invalid data provided");
    QTest::newRow("empty verb") << QByteArray("/REST/ov/addons/ovOverseer/") << 400 << QByteArray("Unknown verb provided: ");
    QTest::newRow("not a tool") << QByteArray("/REST/ov/addons/player/short") << 400 << QByteArray("Unknown tool provided");
    QTest::newRow("tool in capitals") << QByteArray("/REST/ov/addons/OvOverseer/short") << 400
                                      << QByteArray("Unknown tool provided");
    QTest::newRow("prefix twice") << QByteArray("/REST/ov/addons/ovOverseer/REST/ov/addons/x") << 400
                                  << QByteArray("Unknown tool provided");
    QTest::newRow("has, no name") << QByteArray("/REST/ov/addons/ovOverseer/has") << 400 << QByteArray("addon name missing");
    // The slash makes the name empty instead of missing, hence the other reason. A plain existence
    // check would join the folder and "" and find the folder itself, so the empty name has to be
    // refused.
    QTest::newRow("has, empty name") << QByteArray("/REST/ov/addons/ovOverseer/has/") << 400 << QByteArray("Unknown addon");
    QTest::newRow("has a folder") << QByteArray("/REST/ov/addons/ovOverseer/has/flicd") << 200 << QByteArray("OK");
    QTest::newRow("has a common file") << QByteArray("/REST/ov/addons/ovOverseer/has/tool.sh") << 200 << QByteArray("OK");
    // The name must match in exact case, as must the tool and the verb in the rows with capitals.
    QTest::newRow("other letter case") << QByteArray("/REST/ov/addons/ovOverseer/has/FLICD") << 400
                                       << QByteArray("Unknown addon");
    // "flicd" lies in ovOverseer's folder alone, so the same name that gives 200 there is unknown
    // under another tool.
    QTest::newRow("another tool's") << QByteArray("/REST/ov/addons/ovPlayer/has/flicd") << 400 << QByteArray("Unknown addon");
    QTest::newRow("unknown verb") << QByteArray("/REST/ov/addons/ovOverseer/list") << 400
                                  << QByteArray("Unknown verb provided: list");
    QTest::newRow("verb in capitals") << QByteArray("/REST/ov/addons/ovOverseer/SHORT") << 400
                                      << QByteArray("Unknown verb provided: SHORT");
    // The reason phrase repeats the verb as it came, while the body may not hold it as raw markup;
    // routes() checks both sides.
    QTest::newRow("markup in the verb") << QByteArray("/REST/ov/addons/ovOverseer/<b>") << 400
                                        << QByteArray("Unknown verb provided: <b>");
}

void TestAddonInfoHandler::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    const RawHttpAnswer answer = ov::test::rawHttp(QHostAddress::LocalHost, m_listener->port(), "GET", path);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.reason, reason);
    // Asked of errors and successes alike, so a refusal is not cached either.
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-cache, must-revalidate"));
    // Runs for each error row, but the markup row is the one that sends "<b>" and could make it
    // fail.
    if (status >= 400)
        QVERIFY2(!answer.body.contains("<b>"), answer.body.constData());
}

// The tool's folder first, then the common one; "both" comes twice.
void TestAddonInfoHandler::listsBothFolders()
{
    // Both verbs have to give the same names in the same layout; what else "detail" may add is not
    // looked at.
    for (const QByteArray &verb : {QByteArray("short"), QByteArray("detail")}) {
        const RawHttpAnswer answer =
            ov::test::rawHttp(QHostAddress::LocalHost, m_listener->port(), "GET", "/REST/ov/addons/ovOverseer/" + verb);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.headers.value("content-type"), QByteArray("application/json"));
        const QJsonArray names = QJsonDocument::fromJson(answer.body).object().value(QLatin1String("addons")).toArray();
        // Two entries from each folder, with "both" counted twice: 2 + 2 = 4. A failed comparison
        // leaves the function, so the fixed indexes below stay within the array.
        QCOMPARE(names.size(), 4);
        // The order inside a folder is left open, so each half is sorted on its own. Sorting all
        // four together would hide a wrong order of the folders.
        QStringList first{names[0].toString(), names[1].toString()};
        QStringList second{names[2].toString(), names[3].toString()};
        first.sort();
        second.sort();
        QCOMPARE(first, (QStringList{QStringLiteral("both"), QStringLiteral("flicd")}));
        QCOMPARE(second, (QStringList{QStringLiteral("both"), QStringLiteral("tool.sh")}));
    }
    // A tool name that has no addon folder is no error: the list then holds the common addons
    // alone.
    const RawHttpAnswer none = ov::test::rawHttp(QHostAddress::LocalHost, m_listener->port(), "GET",
                                                 "/REST/ov/addons/ovNothing/short");
    QStringList common;
    for (const QJsonValue &name : QJsonDocument::fromJson(none.body).object().value(QLatin1String("addons")).toArray())
        common.append(name.toString());
    common.sort();
    QCOMPARE(common, (QStringList{QStringLiteral("both"), QStringLiteral("tool.sh")}));
}

OV_TEST_MAIN(TestAddonInfoHandler)
#include "tst_addoninfohandler.moc"
