/*
 * Tests how the download list controller turns the agent's JSON answer into entries, counts and
 * display names. The tests that need an answer hand it straight to the slot that receives it, so
 * no agent has to run, and they read the entries back through their Qt properties. The fixture
 * holds a placeholder for the data root, filled in at run time, because the shown file names
 * depend on that root. The last test calls the real update on a private bus on which it starts no
 * agent.
 */
#include "shell/downloadinfocontroller.h"
#include "shell/downloadinfoentry.h"

#include "base/paths.h"

#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The fixture with the data root put in where it says @ROOT@ (without its
// final separator, as the agent joins it).
QByteArray fixture()
{
    QFile file(QFINDTESTDATA("data/downloads.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray root = QByteArray::fromStdString(paths::getDataDir());
    while (root.endsWith('/'))
        root.chop(1);
    return file.readAll().replace("@ROOT@", root);
}

// Calls the slot by name through the meta-object, so its access level does not matter. The
// controller lives on the calling thread, so the call is direct and the slot has run when this
// returns. A failed check leaves only this helper; the calling test goes on.
void answer(DownloadInfoController &controller, const QByteArray &json)
{
    QVERIFY(QMetaObject::invokeMethod(&controller, "updateEntriesFinished", Q_ARG(QByteArray, json)));
}

// Reads one property of all entries in model order. A property name that does not exist gives an
// empty string, not an error.
QStringList column(const DownloadInfoController &controller, const char *property)
{
    QStringList values;
    for (QObject *entry : controller.model())
        values << entry->property(property).toString();
    return values;
}

} // namespace

class TestDownloadInfoController : public QObject
{
    Q_OBJECT

private slots:
    void agentListNewestFirst();
    void names_data();
    void names();
    void emptyOrMalformedAnswersEmptyTheModel_data();
    void emptyOrMalformedAnswersEmptyTheModel();
    void agentMissingEmptiesTheList();
};

void TestDownloadInfoController::agentListNewestFirst()
{
    DownloadInfoController controller;
    QSignalSpy changed(&controller, &DownloadInfoController::modelChanged);
    answer(controller, fixture());
    QCOMPARE(controller.nrEntries(), 6);
    QCOMPARE(controller.nrDownloadsPending(), 2);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(column(controller, "status"),
             (QStringList{QStringLiteral("Downloading"), QStringLiteral("New"), QStringLiteral("Error (-1)"),
                          QStringLiteral("Error (404)"), QStringLiteral("Inv.Checksum"), QStringLiteral("Finished")}));
    // The first two rows are skipped here, so index 0 of this list is row 2, the one with status
    // "Error (-1)".
    QCOMPARE(column(controller, "filename").mid(2),
             (QStringList{QStringLiteral("media/d.jpg"),
                          // the data root inside a longer path stays
                          QStringLiteral("/other") + QString::fromStdString(paths::getDataDir()).remove(
                                  QRegularExpression(QStringLiteral("/+$")))
                                  + QStringLiteral("/c.jpg"),
                          QStringLiteral("media/b.jpg"), QStringLiteral("media\\a.jpg")}));
    QCOMPARE(controller.model().at(0)->property("progress").toDouble(), 0.25);
}

void TestDownloadInfoController::names_data()
{
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QString>("shown");
    // Sixty characters are cut to 49 plus three dots, 52 in all; a name of exactly 52 characters
    // is the longest shown whole here.
    const QString sixty(60, QLatin1Char('x'));
    const QString fiftyTwo(52, QLatin1Char('y'));
    QTest::newRow("60-characters") << sixty << sixty.left(49) + QStringLiteral("...");
    QTest::newRow("52-characters") << fiftyTwo << fiftyTwo;
    QTest::newRow("leading-backslash") << QStringLiteral("\\media\\a.jpg") << QStringLiteral("media\\a.jpg");
    QTest::newRow("empty") << QString() << QString();
}

void TestDownloadInfoController::names()
{
    QFETCH(QString, dest);
    QFETCH(QString, shown);
    QCOMPARE(DownloadInfoController::displayName(dest), shown);
}

void TestDownloadInfoController::emptyOrMalformedAnswersEmptyTheModel_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty-array") << QByteArray("[]");
    QTest::newRow("not-json") << QByteArray("{broken");
    QTest::newRow("object-not-array") << QByteArray("{\"status\": 1}");
}

void TestDownloadInfoController::emptyOrMalformedAnswersEmptyTheModel()
{
    QFETCH(QByteArray, json);
    DownloadInfoController controller;
    answer(controller, fixture());
    // The guarded pointer does not keep the entry alive; it turns null when the entry is
    // destroyed, which lets the test tell a late deletion from an immediate one.
    QPointer<QObject> old = controller.model().constFirst();
    answer(controller, json);
    QCOMPARE(controller.nrEntries(), 0);
    QCOMPARE(controller.nrDownloadsPending(), 0);
    // Entries QML may still hold go later, not at once.
    QVERIFY(old);
    QTRY_VERIFY(!old);
}

void TestDownloadInfoController::agentMissingEmptiesTheList()
{
    ov::test::PrivateBus bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    DownloadInfoController controller;
    answer(controller, fixture());
    // The spy starts after the fixture is loaded, so the single signal counted below belongs to
    // the emptying alone. Nothing runs the event loop in between: the list must be empty when
    // updateEntries returns.
    QSignalSpy entries(&controller, &DownloadInfoController::nrEntriesChanged);
    controller.updateEntries();
    QCOMPARE(controller.nrEntries(), 0);
    QCOMPARE(entries.count(), 1);
}

OV_TEST_MAIN(TestDownloadInfoController)
#include "tst_downloadinfocontroller.moc"
