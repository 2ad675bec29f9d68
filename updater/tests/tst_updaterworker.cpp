#include "base/version.h"
#include "updater/updaterworker.h"
#include "testsupport/testmain.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps what the engine reports instead of logging it.
class RecordingWorker : public UpdaterWorker
{
public:
    RecordingWorker()
        : UpdaterWorker(7, QString(), 0)
    {
    }
    QStringList messages;

protected:
    void message(int level, const QString &text) override { messages.append(QStringLiteral("%1 %2").arg(level).arg(text)); }
};

QJsonObject package(const QJsonArray &elements = {})
{
    return QJsonObject{{QStringLiteral("Architecture"), QStringLiteral("x86_64")},
                       {QStringLiteral("Platform"), QStringLiteral("GNU/Linux")},
                       {QStringLiteral("Guid"), QStringLiteral("{1}")},
                       {QStringLiteral("Edition"), QLatin1String(ov::editionGuid)},
                       {QStringLiteral("Packages"), elements}};
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

QJsonObject element(const char *type, const char *name, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("Type"), QLatin1String(type));
    extra.insert(QStringLiteral("Name"), QLatin1String(name));
    if (!extra.contains(QStringLiteral("Version")))
        extra.insert(QStringLiteral("Version"), QStringLiteral("1"));
    return extra;
}

} // namespace

class TestUpdaterWorker : public QObject
{
    Q_OBJECT

private slots:
    void refusedManifests_data();
    void refusedManifests();
    void frameworksComeFirstAndBootstrapperIsKept();
    void checkElement_data();
    void checkElement();
    void conflictMode_data();
    void conflictMode();
};

void TestUpdaterWorker::refusedManifests_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QStringList>("errors");
    const QString apply = QStringLiteral("Could not apply update due to unresolved issues.");

    QTest::newRow("empty") << QByteArray() << QStringList{QStringLiteral("Got an empty manifest while reading.")};
    QTest::newRow("no json") << QByteArray("{nope")
                             << QStringList{QStringLiteral("manifest.json does not contain valid json data")};
    QJsonObject noArchitectureNoEdition = package();
    noArchitectureNoEdition.remove(QStringLiteral("Architecture"));
    noArchitectureNoEdition.remove(QStringLiteral("Edition"));
    QTest::newRow("first missing key only")
        << bytes(noArchitectureNoEdition)
        << QStringList{QStringLiteral("manifest.json does not define a required architecture field (Architecture), "
                                      "invalid json data")};
    QJsonObject wrong = package();
    wrong.insert(QStringLiteral("Architecture"), QStringLiteral("armv7"));
    wrong.insert(QStringLiteral("Platform"), QStringLiteral("Windows"));
    wrong.insert(QStringLiteral("Edition"), QString::fromLatin1(ov::editionGuid).toLower());
    QTest::newRow("three wrong values")
        << bytes(wrong)
        << QStringList{QStringLiteral("Architecture check: armv7 doesn't match x86_64."),
                       QStringLiteral("Platform check: Windows doesn't match GNU+Linux."),
                       QStringLiteral("Edition check: %1 doesn't match %2.")
                           .arg(QString::fromLatin1(ov::editionGuid).toLower(), QLatin1String(ov::editionGuid)),
                       apply};
    QJsonObject noPackages = package();
    noPackages.remove(QStringLiteral("Packages"));
    QTest::newRow("no packages") << bytes(noPackages)
                                 << QStringList{QStringLiteral("manifest.json does not contain a 'Packages' array, "
                                                               "invalid json data"),
                                                apply};
    QTest::newRow("bootstrapper without args")
        << bytes(package({QJsonObject{{QStringLiteral("Type"), QStringLiteral("Bootstrapper")},
                                      {QStringLiteral("Program"), QStringLiteral("ovBootstrap")}}}))
        << QStringList{QStringLiteral("Bootstrapper type without required properties found")};
}

void TestUpdaterWorker::refusedManifests()
{
    if (QSysInfo::currentCpuArchitecture() != QLatin1String("x86_64"))
        QSKIP("The texts name the x86_64 architecture");
    QFETCH(QByteArray, manifest);
    QFETCH(QStringList, errors);
    RecordingWorker worker;
    QSignalSpy states(&worker, &UpdaterWorker::updateState);
    QVERIFY(!worker.parseManifest(manifest));
    QStringList expected;
    for (const QString &error : errors)
        expected.append(QStringLiteral("0 ") + error);
    QCOMPARE(worker.messages, expected);
    QVERIFY(worker.hasFailed());
    QCOMPARE(states.size(), errors.size());
    QCOMPARE(states.last().at(0).toInt(), 7);
    QCOMPARE(states.last().at(1).value<update_state_t>(), UPDATE_FAILED);
    QCOMPARE(states.last().at(2).toString(), errors.last());
}

void TestUpdaterWorker::frameworksComeFirstAndBootstrapperIsKept()
{
    const QJsonObject bootstrapper{{QStringLiteral("Type"), QStringLiteral("Bootstrapper")},
                                   {QStringLiteral("Program"), QStringLiteral("ovBootstrap")},
                                   {QStringLiteral("Args"), QJsonArray{QStringLiteral("$_UPDATE_SOURCE")}}};
    RecordingWorker worker;
    QVERIFY(worker.parseManifest(bytes(package({element("Tools", "T"), element("Framework", "A"),
                                                QJsonObject{{QStringLiteral("Name"), QStringLiteral("untyped")}},
                                                bootstrapper, element("Framework", "B")}))));
    QStringList names;
    for (const QJsonValue &value : worker.elements())
        names.append(value.toObject().value(QStringLiteral("Name")).toString());
    QCOMPARE(names, (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("T")}));
    QCOMPARE(worker.bootstrapperElement(), bootstrapper);
    QVERIFY(!worker.hasFailed());

    RecordingWorker empty;
    QJsonObject notAnArray = package();
    notAnArray.insert(QStringLiteral("Packages"), QStringLiteral("none"));
    QVERIFY(empty.parseManifest(bytes(notAnArray)));
    QVERIFY(empty.elements().isEmpty());
}

void TestUpdaterWorker::checkElement_data()
{
    QTest::addColumn<QJsonObject>("element");
    QTest::addColumn<QString>("error"); // empty: accepted
    const QString missing = QStringLiteral("The '%1' entry is not present in the manifest file for '%2'");
    const QJsonObject content{{QStringLiteral("Content"), QStringLiteral("C")}};
    auto with = [](QJsonObject object, const char *key, const QJsonValue &value) {
        object.insert(QLatin1String(key), value);
        return object;
    };
    const QJsonObject tools = element("Tools", "T", with(content, "Services", QJsonArray{QStringLiteral("ovX")}));

    QTest::newRow("tools") << tools << QString();
    QTest::newRow("no name") << QJsonObject{{QStringLiteral("Type"), QStringLiteral("Tools")}}
                             << QStringLiteral("The 'Name' entry is not present in the current manifest file");
    QJsonObject noVersion = tools;
    noVersion.remove(QStringLiteral("Version"));
    QTest::newRow("no version") << noVersion << missing.arg(QStringLiteral("Version"), QStringLiteral("T"));
    QTest::newRow("script without content") << element("Script", "S") << missing.arg(QStringLiteral("Content"),
                                                                                      QStringLiteral("S"));
    QTest::newRow("tools without services")
        << element("Tools", "T", content)
        << QStringLiteral("Neither the 'Services' nor the 'UserServices' entry is present in the manifest file for "
                          "'T', which is required for a tool type");
    QTest::newRow("extra tool without services")
        << element("ExtraTools", "E", content)
        << QStringLiteral("Neither the 'Services' nor the 'BinaryPaths' entry is present in the manifest file for "
                          "'E', which is required for the extra tool type");
    QTest::newRow("addon without tool")
        << element("Addon", "A", content)
        << QStringLiteral("The 'RequiresTool' entry is not present in the manifest file for 'A', which is required "
                          "for a addon type");
    const QJsonObject cleanup = element("Cleanup", "K", QJsonObject{{QStringLiteral("OriginalType"),
                                                                      QStringLiteral("Tools")},
                                                                     {QStringLiteral("Version"), QStringLiteral("All")}});
    QTest::newRow("cleanup without content") << cleanup << QString();
    QTest::newRow("addon cleanup without content")
        << with(with(cleanup, "OriginalType", QStringLiteral("Addon")), "RequiresTool", QStringLiteral("ovPlayer"))
        << missing.arg(QStringLiteral("Content"), QStringLiteral("K"));
    QTest::newRow("cleanup without original type")
        << element("Cleanup", "K") << missing.arg(QStringLiteral("OriginalType"), QStringLiteral("K"));

    const QString invalid = QStringLiteral("Invalid value in '%1' entry of 'T': %2");
    QTest::newRow("version ..") << with(tools, "Version", QStringLiteral("..")) << invalid.arg(QStringLiteral("Version"),
                                                                                            QStringLiteral(".."));
    QTest::newRow("version a/b") << with(tools, "Version", QStringLiteral("a/b"))
                                 << invalid.arg(QStringLiteral("Version"), QStringLiteral("a/b"));
    QTest::newRow("version empty") << with(tools, "Version", QString()) << invalid.arg(QStringLiteral("Version"),
                                                                                      QString());
    QTest::newRow("content /") << with(tools, "Content", QStringLiteral("/")) << invalid.arg(QStringLiteral("Content"),
                                                                                          QStringLiteral("/"));
    QTest::newRow("check name") << with(tools, "Check", QJsonArray{QStringLiteral("ovX"), QStringLiteral("../sh")})
                                << invalid.arg(QStringLiteral("Check"), QStringLiteral("../sh"));
    QTest::newRow("shortcut nul") << with(tools, "Shortcuts", QJsonArray{QStringLiteral("a") + QChar(0)})
                                  << invalid.arg(QStringLiteral("Shortcuts"), QStringLiteral("a") + QChar(0));
    QTest::newRow("cleanup version word") << with(cleanup, "Version", QStringLiteral("Current")) << QString();
    QTest::newRow("cleanup version path") << with(with(cleanup, "Version", QStringLiteral("..")), "Name",
                                                  QStringLiteral("T"))
                                          << invalid.arg(QStringLiteral("Version"), QStringLiteral(".."));
}

void TestUpdaterWorker::checkElement()
{
    QFETCH(QJsonObject, element);
    QFETCH(QString, error);
    RecordingWorker worker;
    QCOMPARE(worker.checkElement(element), error.isEmpty());
    QCOMPARE(worker.messages, error.isEmpty() ? QStringList() : QStringList{QStringLiteral("0 ") + error});
    QCOMPARE(worker.hasFailed(), !error.isEmpty());
    if (error.isEmpty() && element.value(QStringLiteral("Type")) == QLatin1String("Tools"))
        QCOMPARE(worker.toolsVersion(), element.value(QStringLiteral("Version")).toString());
}

void TestUpdaterWorker::conflictMode_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonValue>("onConflict");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("default") << QStringLiteral("Tools") << QJsonValue(QJsonValue::Undefined) << 0 << QString();
    QTest::newRow("bootstrapper default") << QStringLiteral("Bootstrapper") << QJsonValue(QJsonValue::Undefined) << 2
                                          << QString();
    QTest::newRow("overwrite") << QStringLiteral("Addon") << QJsonValue(QStringLiteral("Overwrite")) << 1 << QString();
    QTest::newRow("clean") << QStringLiteral("Addon") << QJsonValue(QStringLiteral("CleanOverwrite")) << 2 << QString();
    QTest::newRow("unknown") << QStringLiteral("Tools") << QJsonValue(QStringLiteral("Foo")) << 0
                             << QStringLiteral("2 Unknown value in 'OnConflict' column: Foo");
}

void TestUpdaterWorker::conflictMode()
{
    QFETCH(QString, type);
    QFETCH(QJsonValue, onConflict);
    QFETCH(int, mode);
    QFETCH(QString, message);
    QJsonObject element{{QStringLiteral("Type"), type}};
    if (!onConflict.isUndefined())
        element.insert(QStringLiteral("OnConflict"), onConflict);
    RecordingWorker worker;
    QCOMPARE(worker.conflictMode(element), mode);
    QCOMPARE(worker.messages, message.isEmpty() ? QStringList() : QStringList{message});
}

OV_TEST_MAIN(TestUpdaterWorker)
#include "tst_updaterworker.moc"
