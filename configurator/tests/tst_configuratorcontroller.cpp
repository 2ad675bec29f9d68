/*
 * Checks the controller against a real database: how it lists modules, filters and converts rows,
 * tracks edits and saves them. Each test builds a controller, finds an entry by key, turns it into
 * a row number for setValue(), and then saves or discards. The outcome is checked twice, in the
 * controller's entries and in the stored row read over a separate connection. Visibility has to be
 * set before an entry is looked up, because hidden rows are not in the list.
 */
#include "settingsfixture.h"

#include "configurator/configuratorcontroller.h"
#include "configurator/settingsentry.h"

#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QStringList keys(const ConfiguratorController &controller)
{
    QStringList result;
    for (const SettingsEntry *entry : controller.entries())
        result.append(entry->key());
    return result;
}

// Returns nullptr for a key that the current visibility leaves out, and most callers use the
// result unchecked. COUNT needs visibility 1 and CHOICE needs 2. The controller owns the entry, so
// the pointer is good only as long as the controller keeps it.
SettingsEntry *entry(const ConfiguratorController &controller, const QString &key)
{
    for (SettingsEntry *each : controller.entries()) {
        if (each->key() == key)
            return each;
    }
    return nullptr;
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, and for each data row of
// visibility(), so every run starts from fresh rows and may edit or delete them freely.
class TestConfiguratorController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modulesAndDescription();
    void visibility_data();
    void visibility();
    void conversions();
    void equalValueChangesNothing();
    void saveWritesOnlyChangedRows();
    void unacceptableChangeIsNotSaved();
    void discardRestoresSavedValues();
    void failedUpdateStaysUnsaved();
    void oldEntriesOutliveTheRebuild();
    void missingDatabase();
    void saveBesideAnotherWriter();
};

void TestConfiguratorController::init()
{
    QVERIFY(settingsfixture::create());
}

void TestConfiguratorController::cleanup()
{
    settingsfixture::remove();
}

void TestConfiguratorController::modulesAndDescription()
{
    ConfiguratorController controller;
    // The expected order disregards case: by character codes "Player" would come before "alpha".
    QCOMPARE(controller.apps(), (QStringList{QStringLiteral("alpha"), QStringLiteral("common"),
                                             QStringLiteral("Player")}));
    QCOMPARE(controller.currentApp(), QStringLiteral("common"));
    // The FLAG row alone carries this text, and the other rows of the module hold NULL, so the
    // description has to be found among them.
    QCOMPARE(controller.appDesc(), QStringLiteral("Common settings"));
    controller.setCurrentApp(QStringLiteral("Player"));
    QCOMPARE(controller.appDesc(), QString());
}

void TestConfiguratorController::visibility_data()
{
    QTest::addColumn<int>("visibility");
    QTest::addColumn<QStringList>("keys");
    // Ordered by section; HIDDEN (access mode 1) never shows.
    QTest::newRow("basic") << 0 << QStringList{QStringLiteral("FLAG"), QStringLiteral("PROXY_PASS")};
    // With these rows an entry shows when its edit mode plus the visibility reaches 2. COUNT has
    // edit mode 1 and appears here (1 + 1), while CHOICE has 0 and needs the expert level (0 + 2).
    QTest::newRow("advanced") << 1
                              << QStringList{QStringLiteral("COUNT"), QStringLiteral("FLAG"),
                                             QStringLiteral("PROXY_PASS")};
    QTest::newRow("expert") << 2
                            << QStringList{QStringLiteral("COUNT"), QStringLiteral("FLAG"),
                                           QStringLiteral("PROXY_PASS"), QStringLiteral("CHOICE")};
}

void TestConfiguratorController::visibility()
{
    QFETCH(int, visibility);
    QFETCH(QStringList, keys);
    ConfiguratorController controller;
    controller.setVisibility(visibility);
    // The fetched column is also called keys and hides the helper function, hence the leading
    // colons.
    QStringList shown = ::keys(controller);
    // Rows of one section come in the database's order.
    QCOMPARE(shown.size(), keys.size());
    // FLAG and PROXY_PASS share a section, so their order is not fixed. Both lists are sorted to
    // compare the contents alone, and the loop below checks the section order on the controller's
    // own list.
    std::sort(shown.begin(), shown.end());
    std::sort(keys.begin(), keys.end());
    QCOMPARE(shown, keys);
    QString lastSection;
    for (const SettingsEntry *each : controller.entries()) {
        QVERIFY(each->sectionKey() >= lastSection);
        lastSection = each->sectionKey();
    }
}

void TestConfiguratorController::conversions()
{
    ConfiguratorController controller;
    controller.setVisibility(2);
    const SettingsEntry *flag = entry(controller, QStringLiteral("FLAG"));
    const SettingsEntry *count = entry(controller, QStringLiteral("COUNT"));
    const SettingsEntry *choice = entry(controller, QStringLiteral("CHOICE"));
    QVERIFY(flag && count && choice);
    // The stored text is 'TRUE' in capitals and the default is 'false', so reading a boolean must
    // not depend on case.
    QCOMPARE(flag->value(), QVariant(true));
    QCOMPARE(flag->defaultvalue(), QVariant(false));
    QCOMPARE(flag->type(), SettingsEntry::BOOL_TYPE);
    QCOMPARE(flag->lastmodifieddate(), QStringLiteral("01.03.2024 10:20:30"));
    QVERIFY(flag->synced());
    // 'abc' is no number and reads as 0. That is below the minimum of 10, yet it is neither raised
    // to the minimum nor replaced by the default of 20.
    QCOMPARE(count->value(), QVariant(0));
    QCOMPARE(count->defaultvalue(), QVariant(20));
    QCOMPARE(count->minvalue(), 10);
    QCOMPARE(count->maxvalue(), 100);
    // The stored time ends in ".5", and the fraction must neither spoil the parsing nor show up in
    // the text.
    QCOMPARE(count->lastmodifieddate(), QStringLiteral("01.03.2024 10:20:30"));
    QCOMPARE(choice->type(), SettingsEntry::SELECT_TYPE);
    // The value is kept although 'd' is not one of the choices.
    QCOMPARE(choice->value(), QVariant(QStringLiteral("d")));
    // 'a||b' splits into three choices, as the empty one in the middle counts too.
    QCOMPARE(choice->possibleValues(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // 'yesterday' cannot be read as a date, so the text is empty instead of showing the stored
    // words.
    QCOMPARE(choice->lastmodifieddate(), QString());
    QVERIFY(entry(controller, QStringLiteral("PROXY_PASS"))->isPassword());
    QVERIFY(!flag->isPassword());
}

void TestConfiguratorController::equalValueChangesNothing()
{
    ConfiguratorController controller;
    SettingsEntry *flag = entry(controller, QStringLiteral("FLAG"));
    QSignalSpy changes(&controller, &ConfiguratorController::unsafedChangesChanged);
    const int row = controller.entries().indexOf(flag);
    // FLAG is already true, so nothing changes: the false passed as the acceptable flag is dropped
    // as well, and the entry stays acceptable.
    controller.setValue(row, true, false);
    QVERIFY(flag->isAcceptable());
    QCOMPARE(changes.count(), 0);
    controller.setValue(row, false, true);
    QCOMPARE(changes.count(), 1);
    QVERIFY(controller.unsafedChanges());
    // Rows outside the list are ignored.
    controller.setValue(controller.entries().size(), false, true);
    // An index of -1 is also what indexOf() returns for an entry that is not in the list, and the
    // tests pass its result straight on.
    controller.setValue(-1, false, true);
}

void TestConfiguratorController::saveWritesOnlyChangedRows()
{
    // Both rows are recorded before the save, one from the edited module and one from another, to
    // show that neither value, date nor synced mark moves.
    const QString untouched = settingsfixture::row(QStringLiteral("common"), QStringLiteral("PROXY_PASS"));
    const QString otherModule = settingsfixture::row(QStringLiteral("Player"), QStringLiteral("NAME"));
    ConfiguratorController controller;
    controller.setVisibility(2);
    SettingsEntry *flag = entry(controller, QStringLiteral("FLAG"));
    SettingsEntry *choice = entry(controller, QStringLiteral("CHOICE"));
    controller.setValue(controller.entries().indexOf(flag), false, true);
    controller.setValue(controller.entries().indexOf(choice), QStringLiteral("b"), true);
    QVERIFY(controller.unsafedChanges());
    // One second of slack, so that a stored time less precise than the clock does not count as
    // older than the save.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The save reads the rows again and announces it with the signal of a module change. The
    // checks after it look FLAG up by key instead of using the pointer taken before.
    QSignalSpy reread(&controller, &ConfiguratorController::appSelectionChanged);
    controller.saveChanges();
    QCOMPARE(reread.count(), 1);
    QVERIFY(!controller.unsafedChanges());

    const QStringList flagRow = settingsfixture::row(QStringLiteral("common"), QStringLiteral("FLAG"))
                                        .split(QLatin1Char('|'));
    QCOMPARE(flagRow.value(0), QStringLiteral("false"));
    // FLAG started as 'TRUE' with synced 1. Saving a change stores 'false', a new date and synced
    // 0, which marks the row as not yet synced.
    QCOMPARE(flagRow.value(2), QStringLiteral("0"));
    const QDateTime written = QDateTime::fromString(flagRow.value(1), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.z"));
    QVERIFY2(written.isValid() && written >= before, qPrintable(flagRow.value(1)));
    QVERIFY(settingsfixture::row(QStringLiteral("common"), QStringLiteral("CHOICE")).startsWith(QStringLiteral("b|")));
    QCOMPARE(settingsfixture::row(QStringLiteral("common"), QStringLiteral("PROXY_PASS")), untouched);
    QCOMPARE(settingsfixture::row(QStringLiteral("Player"), QStringLiteral("NAME")), otherModule);
    // The rows are read again: the new date shows.
    QCOMPARE(entry(controller, QStringLiteral("FLAG"))->lastmodifieddate(),
             written.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));

    // An unchanged boolean stored as "TRUE" keeps its text.
    QVERIFY(settingsfixture::exec({QStringLiteral("UPDATE settings SET value = 'TRUE' WHERE key = 'FLAG'")}));
    controller.setCurrentApp(QStringLiteral("common"));
    controller.setValue(controller.entries().indexOf(entry(controller, QStringLiteral("CHOICE"))),
                        QStringLiteral("a"), true);
    // Only CHOICE differs here. Had FLAG been written too, its capitals would be lost, since the
    // controller writes booleans in lower case, as the 'false' above shows.
    controller.saveChanges();
    QVERIFY(settingsfixture::row(QStringLiteral("common"), QStringLiteral("FLAG")).startsWith(QStringLiteral("TRUE|")));
}

void TestConfiguratorController::unacceptableChangeIsNotSaved()
{
    const QString stored = settingsfixture::row(QStringLiteral("common"), QStringLiteral("COUNT"));
    ConfiguratorController controller;
    controller.setVisibility(1);
    SettingsEntry *count = entry(controller, QStringLiteral("COUNT"));
    // 5 lies below the minimum of 10, and the caller says so with the last argument. Such an edit
    // does not count as an unsaved change.
    controller.setValue(controller.entries().indexOf(count), QStringLiteral("5"), false);
    QVERIFY(!controller.unsafedChanges());
    // Set up after the edit, so the one signal counted is the save putting the old value back.
    QSignalSpy reverted(count, &SettingsEntry::valueChanged);
    controller.saveChanges();
    QCOMPARE(reverted.count(), 1);
    QCOMPARE(count->value(), QVariant(0));
    // The entry shows 0 but the row must still hold 'abc': the converted value may not slip into
    // the database.
    QCOMPARE(settingsfixture::row(QStringLiteral("common"), QStringLiteral("COUNT")), stored);
}

void TestConfiguratorController::discardRestoresSavedValues()
{
    ConfiguratorController controller;
    controller.setVisibility(1);
    SettingsEntry *flag = entry(controller, QStringLiteral("FLAG"));
    SettingsEntry *count = entry(controller, QStringLiteral("COUNT"));
    controller.setValue(controller.entries().indexOf(flag), false, true);
    controller.setValue(controller.entries().indexOf(count), QStringLiteral("5"), false);
    // One acceptable and one unacceptable edit are pending by now, and the spy starts after both,
    // so it sees only what the discard emits.
    QSignalSpy changes(&controller, &ConfiguratorController::unsafedChangesChanged);
    controller.discardChanges();
    QVERIFY(changes.count() >= 1);
    QVERIFY(!controller.unsafedChanges());
    // These pointers were taken before the discard, so it has to reset the existing entries, not
    // just put new ones in their place.
    QCOMPARE(flag->value(), QVariant(true));
    QCOMPARE(count->value(), QVariant(0));
    QVERIFY(count->isAcceptable());
}

void TestConfiguratorController::failedUpdateStaysUnsaved()
{
    // The trigger refuses updates of FLAG alone, so that one save has a failing and a passing row.
    // It vanishes with the file in cleanup().
    QVERIFY(settingsfixture::exec({QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN NEW.key = 'FLAG' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END")}));
    const QString storedFlag = settingsfixture::row(QStringLiteral("common"), QStringLiteral("FLAG"));
    ConfiguratorController controller;
    controller.setValue(controller.entries().indexOf(entry(controller, QStringLiteral("FLAG"))), false, true);
    controller.setValue(controller.entries().indexOf(entry(controller, QStringLiteral("PROXY_PASS"))),
                        QStringLiteral("new-secret"), true);
    // Has to come before the save. It also makes the warning compulsory, as QtTest fails the test
    // if the message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "Could not save FLAG");
    controller.saveChanges();

    QCOMPARE(settingsfixture::row(QStringLiteral("common"), QStringLiteral("FLAG")), storedFlag);
    QVERIFY(settingsfixture::row(QStringLiteral("common"), QStringLiteral("PROXY_PASS"))
                    .startsWith(QStringLiteral("new-secret|")));
    // The refused edit outlives the save: the entry still shows false while the database holds
    // 'TRUE', and it stays marked for saving. PROXY_PASS, stored in the same run, is no longer
    // marked, so one failure does not hold back the others.
    const SettingsEntry *flag = entry(controller, QStringLiteral("FLAG"));
    QCOMPARE(flag->value(), QVariant(false));
    QVERIFY(flag->hasChangeToSave());
    QVERIFY(controller.unsafedChanges());
    QVERIFY(!entry(controller, QStringLiteral("PROXY_PASS"))->hasChangeToSave());
}

void TestConfiguratorController::oldEntriesOutliveTheRebuild()
{
    ConfiguratorController controller;
    // A QPointer turns null when its object is destroyed, which lets the test watch the entry's
    // life without touching freed memory. The first entry is FLAG, because COUNT, of an earlier
    // section, is hidden at the starting visibility.
    QPointer<SettingsEntry> old = controller.entries().value(0);
    QVERIFY(old);
    // A receiver of the selection change still reads the entries it held.
    QString readInside;
    connect(&controller, &ConfiguratorController::appSelectionChanged, this,
            [&] { readInside = old ? old->key() : QString(); });
    controller.setCurrentApp(QStringLiteral("Player"));
    QCOMPARE(readInside, QStringLiteral("FLAG"));
    QCOMPARE(keys(controller), (QStringList{QStringLiteral("NAME"), QStringLiteral("ANY")}));
    // Reads between changes return the same list.
    QCOMPARE(controller.settings().value<QList<QObject *>>(), controller.settings().value<QList<QObject *>>());
    // Views tear their delegates down later: the old entries live until the
    // next rebuild.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old);
    controller.setVisibility(1);
    // The second rebuild releases the entry. The check is repeated with the event loop running,
    // because a deferred deletion happens there.
    QTRY_VERIFY(old.isNull());
}

void TestConfiguratorController::missingDatabase()
{
    // Undoes what init() made. The second removal in cleanup() then finds no file and does
    // nothing.
    settingsfixture::remove();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not open")));
    ConfiguratorController controller;
    QVERIFY(controller.apps().isEmpty());
    QVERIFY(controller.entries().isEmpty());
    // SQLite by default creates a missing file when it opens one, so this proves that saving
    // without a database leaves none behind.
    controller.saveChanges();
    QVERIFY(!QFile::exists(settingsfixture::databaseFile()));
}

void TestConfiguratorController::saveBesideAnotherWriter()
{
    // The settings store of another program saves the same file at the same time.
    QProcess writer;
    writer.start(ov::test::helperPath(QStringLiteral("config_child")),
                 {QStringLiteral("Player"), QStringLiteral("ovPlayer"), QStringLiteral("set"), QStringLiteral("Player"),
                  QStringLiteral("ANY"), QStringLiteral("99"), QStringLiteral("wait"), QStringLiteral("save")});
    QVERIFY(writer.waitForStarted(5000));
    QByteArray output;
    // Each read returns only the new bytes, so they are collected: the word could arrive in two
    // pieces.
    QTRY_VERIFY2_WITH_TIMEOUT((output += writer.readAllStandardOutput()).contains("ready"),
                              (output + writer.readAllStandardError()).constData(), 20000);
    ConfiguratorController controller;
    controller.setValue(controller.entries().indexOf(entry(controller, QStringLiteral("FLAG"))), false, true);
    writer.write("\n");
    // QProcess buffers what is written. This pushes the newline out before the save below keeps
    // the thread busy, so that both programs save at about the same time.
    writer.waitForBytesWritten(5000);
    controller.saveChanges();
    QVERIFY(writer.waitForFinished(20000));
    QCOMPARE(writer.exitCode(), 0);
    // The rows are read once the child has ended. Each program changed a different row, and
    // neither may put back an old value over the other's.
    QVERIFY(settingsfixture::row(QStringLiteral("common"), QStringLiteral("FLAG")).startsWith(QStringLiteral("false|")));
    QVERIFY(settingsfixture::row(QStringLiteral("Player"), QStringLiteral("ANY")).startsWith(QStringLiteral("99|")));
    QVERIFY(!controller.unsafedChanges());
}

OV_TEST_MAIN(TestConfiguratorController)
#include "tst_configuratorcontroller.moc"
