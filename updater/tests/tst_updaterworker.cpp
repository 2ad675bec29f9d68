/*
 * Tests the installer engine by feeding it packages and manifests built on the spot and comparing
 * its messages, its states and the files and service records it leaves below a box root. Many
 * tests run a package through install in their own thread and look at the returned Run; others
 * call one engine step on a RecordingWorker, start the worker as a thread to stop it, or run the
 * engine in another process. The box root is shared, so init empties the installation and the
 * services before each row. In tables that mix good and bad rows, an empty error text stands for
 * success.
 */
#include "base/busaddress.h"
#include "base/paths.h"
#include "base/version.h"
#include "platform/servicemanager_linux.h"
#include "runtime/checksumlist.h"
#include "services/servicehandlingscm.h"
#include "testsupport/boxroot.h"
#include "testsupport/groupwritabletmp.h"
#include "testsupport/packagebuilder.h"
#include "testsupport/passageforotherusers.h"
#include "testsupport/processtree.h"
#include "testsupport/scopedtoolsgroup.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "updater/ipcservice.h"
#include "updater/updaterworker.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using ov::test::PackageBuilder;

namespace {

// The manifest of a package holding one script "S" of that version.
QJsonObject scriptManifest(const QString &version)
{
    // Content, not Name, gives a script's folder below the temporary folder. With both set to S
    // the files of version 2 end up in S/2, where the tests look for them.
    return PackageBuilder::manifestFor({QJsonObject{{QStringLiteral("Type"), QStringLiteral("Script")},
                                                    {QStringLiteral("Name"), QStringLiteral("S")},
                                                    {QStringLiteral("Version"), version},
                                                    {QStringLiteral("Content"), QStringLiteral("S")}}});
}

// Keeps what the engine reports instead of logging it.
class RecordingWorker : public UpdaterWorker
{
public:
    // 7 is the id of the run, which refusedManifests expects back as the first argument of
    // updateState. With the default empty package the worker serves for calls of single steps such
    // as parseManifest or checkElement.
    explicit RecordingWorker(const QString &package = QString(), int kind = 0)
        : UpdaterWorker(7, package, kind)
    {
    }
    bool hasMessage(const QString &text) const
    {
        // message stores the level, a space and the text, so mid(2) drops a one-digit level: "2
        // Extracting ok" is compared as "Extracting ok". The whole text has to match, a part of it
        // does not count.
        for (const QString &line : messages) {
            if (line.mid(2) == text)
                return true;
        }
        return false;
    }
    QStringList messages;

protected:
    // Does not call the base class, so nothing is logged. The list has no lock: tests that start
    // the worker as a thread read it after wait has returned.
    void message(int level, const QString &text) override { messages.append(QStringLiteral("%1 %2").arg(level).arg(text)); }
};

// A manifest whose head passes the checks on x86_64. The keys are spelled out here so that a test
// can take one away or change it and see the engine's answer to that key.
QJsonObject package(const QJsonArray &elements = {})
{
    return QJsonObject{{QStringLiteral("Architecture"), QStringLiteral("x86_64")},
                       {QStringLiteral("Platform"), QStringLiteral("GNU/Linux")},
                       {QStringLiteral("Guid"), QStringLiteral("{1}")},
                       {QStringLiteral("Edition"), QLatin1String(ov::editionGuid)},
                       {QStringLiteral("Packages"), elements}};
}

// Addon A of tool T, content C, version 2.
QJsonObject addonElement()
{
    // Tool, content and version make up the path addons/T/C/2, where many tests look for the
    // result; the name A does not appear in it.
    return QJsonObject{{QStringLiteral("Type"), QStringLiteral("Addon")}, {QStringLiteral("Name"), QStringLiteral("A")},
                       {QStringLiteral("Version"), QStringLiteral("2")}, {QStringLiteral("Content"), QStringLiteral("C")},
                       {QStringLiteral("RequiresTool"), QStringLiteral("T")}};
}

bool filetreeLinkExists(const QString &path)
{
    // QFileInfo::exists follows a link and says false when the target is gone. lstat looks at the
    // link itself, so a dangling link still counts as present.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

QJsonObject element(const char *type, const char *name, QJsonObject extra = {})
{
    // Type and Name replace what extra holds under these keys, while a Version in extra wins over
    // the default 1. extra is taken by value, so the caller's object stays as it was.
    extra.insert(QStringLiteral("Type"), QLatin1String(type));
    extra.insert(QStringLiteral("Name"), QLatin1String(name));
    if (!extra.contains(QStringLiteral("Version")))
        extra.insert(QStringLiteral("Version"), QStringLiteral("1"));
    return extra;
}

} // namespace

// QtTest runs the private slots. A slot ending in _data fills the table for the slot of the same
// name without that ending, which then runs once per row; init runs before each of these rows.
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

    void init();
    void handlerFailures_data();
    void handlerFailures();
    void folderPackageInstallsOnce();
    void destinations_data();
    void destinations();
    void installationClosesWhatWasLeftOpen();
    void existingVersionFolders_data();
    void existingVersionFolders();
    void versionChecks_data();
    void versionChecks();
    void ignoredAndNewElementsAreCheckedAndLinked();
    void pruning_data();
    void pruning();
    void interruptedExtractionNeverGoesLive();

    void endToEndInstallStartsTheBox();
    void services_data();
    void services();
    void ownServiceIsRestartedLastAndEndsTheProgram();
    void scripts();
    void scriptsCannotBeSwappedBeforeTheyRun_data();
    void scriptsCannotBeSwappedBeforeTheyRun();
    void stopEndsARunningScriptWithWhatItStarted();
    void stopEndsAnExtraction();
    void stopEndsTheRunAfterTheStep_data();
    void stopEndsTheRunAfterTheStep();
    void cleanupElements_data();
    void cleanupElements();

    void bootstrapperInstallsThePackage();
    void bootstrapperFallbacks_data();
    void bootstrapperFallbacks();
    void bootstrapperOutputLines();

private:
    // What one engine run leaves to look at. succeeded and failures come from the updateState
    // signal, failed from hasFailed, so a test can see whether the two agree.
    struct Run
    {
        QStringList messages;
        QStringList failures; // updateState 4 texts
        bool succeeded = false;
        bool failed = false;
    };
    Run install(const PackageBuilder &package, int kind = 0);
    static QString root() { return ov::test::boxRoot().installRoot(); }
    static void addToolsElement(PackageBuilder &package, QJsonArray &elements, const QString &version,
                                const QJsonObject &extra = {});
    static void clearInstall();
    // Opens the store on the folder that the service layer itself uses, so the tests and the
    // engine work on the same records.
    static servicemanager::ServiceStore records()
    {
        return servicemanager::ServiceStore(ServiceHandlingSCM::recordFolder().toStdString());
    }
    static void removeServices();

    // Holds the packages and the start menu folder for as long as the test object lives. init does
    // not empty it, so m_serial counts on through the tests and gives packages names that were not
    // used before.
    QTemporaryDir m_packages;
    int m_serial = 0;
};

void TestUpdaterWorker::refusedManifests_data()
{
    // A row lists the errors in the order in which they have to come, without their level.
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QStringList>("errors");
    const QString apply = QStringLiteral("Could not apply update due to unresolved issues.");

    QTest::newRow("empty") << QByteArray() << QStringList{QStringLiteral("Got an empty manifest while reading.")};
    QTest::newRow("no json") << QByteArray("{nope")
                             << QStringList{QStringLiteral("manifest.json does not contain valid json data")};
    // Two keys are gone but one message is expected: the first missing key ends the reading, and
    // the closing text in apply is not sent either.
    QJsonObject noArchitectureNoEdition = package();
    noArchitectureNoEdition.remove(QStringLiteral("Architecture"));
    noArchitectureNoEdition.remove(QStringLiteral("Edition"));
    QTest::newRow("first missing key only")
        << bytes(noArchitectureNoEdition)
        << QStringList{QStringLiteral("manifest.json does not define a required architecture field (Architecture), "
                                      "invalid json data")};
    // Wrong values, unlike missing keys, are gathered: three checks report and the closing text
    // follows, four messages together. The edition is the right one in lower case, so the row also
    // shows that the comparison minds the case.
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
    // Here the closing text does follow. A Packages key with a value that is no array is a
    // different case, which frameworksComeFirstAndBootstrapperIsKept covers.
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
    // The table leaves the level out. Errors are sent at level 0, so that digit is put in front of
    // each text before the lists are compared.
    QStringList expected;
    for (const QString &error : errors)
        expected.append(QStringLiteral("0 ") + error);
    QCOMPARE(worker.messages, expected);
    QVERIFY(worker.hasFailed());
    // Each error message comes with one failed state: the row with three wrong values has four of
    // both, counting the closing text. The last state carries the id of the run and the last text.
    QCOMPARE(states.size(), errors.size());
    QCOMPARE(states.last().at(0).toInt(), 7);
    QCOMPARE(states.last().at(1).value<update_state_t>(), UPDATE_FAILED);
    QCOMPARE(states.last().at(2).toString(), errors.last());
}

void TestUpdaterWorker::frameworksComeFirstAndBootstrapperIsKept()
{
    // This element has no Name, so it would show up as an empty string in names if the engine left
    // it among the ordinary elements.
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
    // The manifest has T, A, an untyped element, the bootstrapper and B. The frameworks come out
    // ahead of the tool and in the reverse of their order in the manifest. The untyped element is
    // dropped without making the run fail.
    QCOMPARE(names, (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("T")}));
    QCOMPARE(worker.bootstrapperElement(), bootstrapper);
    QVERIFY(!worker.hasFailed());

    RecordingWorker empty;
    // The key is present, so this is not the refused case of a manifest without Packages: a value
    // of another type counts as an empty list and the manifest is accepted.
    QJsonObject notAnArray = package();
    notAnArray.insert(QStringLiteral("Packages"), QStringLiteral("none"));
    QVERIFY(empty.parseManifest(bytes(notAnArray)));
    QVERIFY(empty.elements().isEmpty());
}

void TestUpdaterWorker::checkElement_data()
{
    // Rows are made from a few base elements by taking away or spoiling an entry, so the expected
    // text can be traced to that entry.
    QTest::addColumn<QJsonObject>("element");
    QTest::addColumn<QString>("error"); // empty: accepted
    const QString missing = QStringLiteral("The '%1' entry is not present in the manifest file for '%2'");
    const QJsonObject content{{QStringLiteral("Content"), QStringLiteral("C")}};
    // Works on a copy and returns it. The base elements therefore stay unchanged for later rows,
    // and calls can be nested to change two entries.
    auto with = [](QJsonObject object, const char *key, const QJsonValue &value) {
        object.insert(QLatin1String(key), value);
        return object;
    };
    const QJsonObject tools = element("Tools", "T", with(content, "Services", QJsonArray{QStringLiteral("ovX")}));

    QTest::newRow("tools") << tools << QString();
    // With no name there is nothing to tell the element by, so this text speaks of the current
    // manifest file instead.
    QTest::newRow("no name") << QJsonObject{{QStringLiteral("Type"), QStringLiteral("Tools")}}
                             << QStringLiteral("The 'Name' entry is not present in the current manifest file");
    QJsonObject noVersion = tools;
    noVersion.remove(QStringLiteral("Version"));
    QTest::newRow("no version") << noVersion << missing.arg(QStringLiteral("Version"), QStringLiteral("T"));
    QTest::newRow("script without content") << element("Script", "S") << missing.arg(QStringLiteral("Content"),
                                                                                      QStringLiteral("S"));
    // What counts is that the key is there: addToolsElement passes this check with an empty
    // Services array. UserServices would do as well for a tool, BinaryPaths for an extra tool.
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
    // A cleanup removes versions and brings no files, so it can do without Content when the
    // original type is Tools. An addon's folder is named after its Content, so the row after this
    // one is refused without it.
    const QJsonObject cleanup = element("Cleanup", "K", QJsonObject{{QStringLiteral("OriginalType"),
                                                                      QStringLiteral("Tools")},
                                                                     {QStringLiteral("Version"), QStringLiteral("All")}});
    QTest::newRow("cleanup without content") << cleanup << QString();
    QTest::newRow("addon cleanup without content")
        << with(with(cleanup, "OriginalType", QStringLiteral("Addon")), "RequiresTool", QStringLiteral("ovPlayer"))
        << missing.arg(QStringLiteral("Content"), QStringLiteral("K"));
    QTest::newRow("cleanup without original type")
        << element("Cleanup", "K") << missing.arg(QStringLiteral("OriginalType"), QStringLiteral("K"));

    // These values become parts of paths or names of programs, so each has to be one plain
    // component. The rows try a step up, a separator inside, an empty value, a separator alone and
    // a null character.
    const QString invalid = QStringLiteral("Invalid value in '%1' entry of 'T': %2");
    QTest::newRow("version ..") << with(tools, "Version", QStringLiteral("..")) << invalid.arg(QStringLiteral("Version"),
                                                                                            QStringLiteral(".."));
    QTest::newRow("version a/b") << with(tools, "Version", QStringLiteral("a/b"))
                                 << invalid.arg(QStringLiteral("Version"), QStringLiteral("a/b"));
    QTest::newRow("version empty") << with(tools, "Version", QString()) << invalid.arg(QStringLiteral("Version"),
                                                                                      QString());
    QTest::newRow("content /") << with(tools, "Content", QStringLiteral("/")) << invalid.arg(QStringLiteral("Content"),
                                                                                          QStringLiteral("/"));
    // An array is checked entry by entry: the good ovX in front does not cover for the second
    // entry, and the text names the value that was refused.
    QTest::newRow("check name") << with(tools, "Check", QJsonArray{QStringLiteral("ovX"), QStringLiteral("../sh")})
                                << invalid.arg(QStringLiteral("Check"), QStringLiteral("../sh"));
    // The system's path calls end a name at a null character, so the name they see would be
    // shorter than the one that was checked.
    QTest::newRow("shortcut nul") << with(tools, "Shortcuts", QJsonArray{QStringLiteral("a") + QChar(0)})
                                  << invalid.arg(QStringLiteral("Shortcuts"), QStringLiteral("a") + QChar(0));
    // Current and All are words that a cleanup accepts in place of a version number. Other values
    // still have to be plain, as the next row shows; that row renames the element to T because the
    // text in invalid speaks of T.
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
    // A refused element gives one message at level 0 and marks the run as failed; an accepted one
    // leaves no message at all.
    QCOMPARE(worker.messages, error.isEmpty() ? QStringList() : QStringList{QStringLiteral("0 ") + error});
    QCOMPARE(worker.hasFailed(), !error.isEmpty());
    // An accepted Tools element leaves its version in the worker, which toolsVersion gives back.
    if (error.isEmpty() && element.value(QStringLiteral("Type")) == QLatin1String("Tools"))
        QCOMPARE(worker.toolsVersion(), element.value(QStringLiteral("Version")).toString());
}

void TestUpdaterWorker::conflictMode_data()
{
    // Mode 0 leaves an existing version alone, 1 writes into it and 2 removes it first.
    // existingVersionFolders shows what the words do on disk.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonValue>("onConflict");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    // Undefined stands for a missing key: the test then leaves OnConflict out of the element
    // rather than inserting a value.
    QTest::newRow("default") << QStringLiteral("Tools") << QJsonValue(QJsonValue::Undefined) << 0 << QString();
    // With no OnConflict a bootstrapper is replaced cleanly, while the Tools element in the row
    // above is left alone.
    QTest::newRow("bootstrapper default") << QStringLiteral("Bootstrapper") << QJsonValue(QJsonValue::Undefined) << 2
                                          << QString();
    QTest::newRow("overwrite") << QStringLiteral("Addon") << QJsonValue(QStringLiteral("Overwrite")) << 1 << QString();
    QTest::newRow("clean") << QStringLiteral("Addon") << QJsonValue(QStringLiteral("CleanOverwrite")) << 2 << QString();
    // An unknown word falls back to the default, with a message at level 2 and not at the error
    // level 0.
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

void TestUpdaterWorker::clearInstall()
{
    // A folder that does not exist is no problem for removeRecursively, so this also works before
    // anything was installed. Services are left to removeServices.
    for (const char *folder : {"tools", "frameworks", "addons", "extra_tools", "data/tmp"})
        QDir(root() + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
}

void TestUpdaterWorker::removeServices()
{
    const servicemanager::ServiceStore services = records();
    ServiceHandlingSCM handling;
    // Dependants first: the bus service last.
    for (const auto &name : services.names()) {
        // A pid of 0 means that the service is not running; stop is then not called for it.
        if (name != "ovdbus" && services.runState(name).pid != 0)
            handling.stop(QString::fromStdString(name));
    }
    if (services.runState("ovdbus").pid != 0)
        handling.stop(QStringLiteral("ovdbus"));
    // The records go after the processes have been stopped. The other way round, a running service
    // would be left with no record by which a later call could find it.
    for (const auto &name : services.names())
        services.remove(name);
}

void TestUpdaterWorker::init()
{
    QVERIFY(ov::test::boxRoot().makeInstallRoot());
    clearInstall();
    removeServices();
    // Shortcuts go to a folder of the test's own rather than to the user's menu.
    // endToEndInstallStartsTheBox looks for Fake.desktop there.
    UpdaterWorker::setStartMenuDirForTesting(m_packages.filePath(QStringLiteral("menu")));
    // versionChecks sets these variables, and a failing check returns from it at once. Clearing
    // them here, before each row, works however the row before it ended.
    qunsetenv("OV_VERSION_OUTPUT");
    qunsetenv("OV_VERSION_EXIT");
    qunsetenv("OV_VERSION_STDERR");
    qunsetenv("OV_VERSION_SLEEP_MS");
    // Takes back the 1500 ms of the "too slow" row in versionChecks. The check starts a real
    // program, so the other rows get ample time for it.
    UpdaterWorker::setVersionCheckTimeoutForTesting(30000);
}

TestUpdaterWorker::Run TestUpdaterWorker::install(const PackageBuilder &package, int kind)
{
    // Kind 0 gives a zip and any other kind a folder. Kind 2 in handlerFailures thus has a proper
    // package on disk and fails over its kind alone.
    const QString path = m_packages.filePath(QStringLiteral("package%1%2").arg(++m_serial).arg(kind == 0 ? QStringLiteral(".zip") : QString()));
    Run run;
    // A package that cannot be written comes back as a failure with succeeded still false, so a
    // test that asks for success shows this text.
    if (!(kind == 0 ? package.writeZip(path) : package.writeFolder(path))) {
        run.failures.append(QStringLiteral("could not write the package"));
        return run;
    }
    RecordingWorker worker(path, kind);
    // run() is called directly further down, not through start(). The signal therefore arrives in
    // this thread, before install returns and the captured Run goes out of scope.
    QObject::connect(&worker, &UpdaterWorker::updateState, [&run](int, update_state_t state, const QString &error) {
        if (state == UPDATE_SUCCESS)
            run.succeeded = true;
        else if (state == UPDATE_FAILED)
            run.failures.append(error);
    });
    worker.run();
    run.messages = worker.messages;
    run.failed = worker.hasFailed();
    return run;
}

// A Tools element with the real launcher, version_tool as ovX pinned to the
// framework, and a Framework element of that framework.
void TestUpdaterWorker::addToolsElement(PackageBuilder &package, QJsonArray &elements, const QString &version,
                                        const QJsonObject &extra)
{
    // QVERIFY returns from this helper, not from the test that called it: the failure is recorded
    // and the test goes on with what has been built.
    QVERIFY(package.addProgram(QStringLiteral("T/ovLauncher/ovLauncher"), QStringLiteral(OV_LAUNCHER_PATH)));
    QVERIFY(package.addProgram(QStringLiteral("T/ovX/ovX"), ov::test::helperPath(QStringLiteral("version_tool"))));
    package.addFile(QStringLiteral("T/ovX/.qtinfo"), QByteArrayLiteral("5.15.8\n"));
    // Three folders without a file in them are enough of a framework for the engine to install,
    // link and list.
    for (const char *part : {"bin", "plugins", "qml"})
        package.addDirectory(QStringLiteral("F/") + QLatin1String(part));
    // Check names the program that is asked for its version after the extraction. Its answer has
    // to equal version, so callers that expect success pass the 11.3.2 that version_tool prints by
    // default.
    QJsonObject tools{{QStringLiteral("Type"), QStringLiteral("Tools")},
                      {QStringLiteral("Name"), QStringLiteral("T")},
                      {QStringLiteral("Version"), version},
                      {QStringLiteral("Content"), QStringLiteral("T")},
                      {QStringLiteral("Services"), QJsonArray()},
                      {QStringLiteral("Check"), QJsonArray{QStringLiteral("ovX")}}};
    // extra can change an entry or take it out: a null value removes the key, any other value
    // replaces or adds it. versionChecks passes a null to drop Check.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value().isNull())
            tools.remove(it.key());
        else
            tools.insert(it.key(), it.value());
    }
    // The tool goes in ahead of the framework it is pinned to. The engine moves frameworks to the
    // front, so callers need not care about the order.
    elements.append(tools);
    elements.append(QJsonObject{{QStringLiteral("Type"), QStringLiteral("Framework")},
                                {QStringLiteral("Name"), QStringLiteral("Qt")},
                                {QStringLiteral("Version"), QStringLiteral("5.15.8")},
                                {QStringLiteral("Content"), QStringLiteral("F")}});
}

void TestUpdaterWorker::handlerFailures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("failure");
    QTest::newRow("zip without manifest") << 0 << QStringLiteral("no manifest")
                                          << QStringLiteral("update zipfile does not contain manifest.json");
    QTest::newRow("zip with Manifest.json") << 0 << QStringLiteral("capital manifest")
                                            << QStringLiteral("update zipfile does not contain manifest.json");
    QTest::newRow("folder without manifest") << 1 << QStringLiteral("no manifest")
                                             << QStringLiteral("update source does not contain manifest.json");
    // The package is complete here. There is a handler for kind 0, a zip, and for kind 1, a
    // folder, but none for 2.
    QTest::newRow("kind 2") << 2 << QStringLiteral("addon") << QStringLiteral("Could not setup update handler");
    // Here the zip has an entry for folder C with nothing in it; in the next row it has no entry
    // for C. The engine tells the two apart in its text.
    QTest::newRow("empty folder in zip") << 0 << QStringLiteral("empty")
                                         << QStringLiteral("Directory 'C' inside the zip archive is empty");
    QTest::newRow("missing folder in zip") << 0 << QStringLiteral("missing")
                                           << QStringLiteral("Expected directory 'C' cannot be found in zip file");
}

void TestUpdaterWorker::handlerFailures()
{
    QFETCH(int, kind);
    QFETCH(QString, setup);
    QFETCH(QString, failure);
    const QJsonObject addon = addonElement();
    PackageBuilder package;
    // The content is a valid manifest, so this setup can fail over the file's name alone: it is
    // matched with its case.
    if (setup == QLatin1String("capital manifest")) {
        package.addFile(QStringLiteral("Manifest.json"), QJsonDocument(PackageBuilder::manifestFor({addon})).toJson());
    } else if (setup != QLatin1String("no manifest")) {
        package.setManifest(PackageBuilder::manifestFor({addon}));
    }
    if (setup == QLatin1String("empty"))
        package.addDirectory(QStringLiteral("C"));
    else if (setup != QLatin1String("missing"))
        package.addFile(QStringLiteral("C/a"), "a");
    const Run run = install(package, kind);
    // The handler's own failure comes first; the step that met it may add
    // its own.
    QVERIFY(!run.failures.isEmpty());
    QCOMPARE(run.failures.first(), failure);
    QVERIFY(run.failed);
    QVERIFY(!run.succeeded);
    // Whichever step failed, no file of the element may have reached its place.
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/addons/T/C/2/a")));
}

void TestUpdaterWorker::folderPackageInstallsOnce()
{
    const QJsonObject addon = addonElement();
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({addon}));
    package.addFile(QStringLiteral("C/a"), "a");
    // The folder is written once and used for both passes. install would not do here, as it writes
    // a fresh package for each call.
    const QString folder = m_packages.filePath(QStringLiteral("folder-once"));
    QVERIFY(package.writeFolder(folder));
    for (int pass = 0; pass < 2; ++pass) {
        RecordingWorker worker(folder, 1);
        QSignalSpy states(&worker, &UpdaterWorker::updateState);
        worker.run();
        // The second pass succeeds too: version 2 is already in place, and an element without
        // OnConflict leaves it alone.
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().at(1).value<update_state_t>(), UPDATE_SUCCESS);
        // The first run moved the element's folder away: the second finds
        // nothing to install.
        QCOMPARE(worker.hasMessage(QStringLiteral("Extracting ok")), pass == 0);
    }
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/C")));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/addons/T/C/2/a")));

    // A target that holds a file of the same name keeps the package's folder.
    PackageBuilder again;
    QJsonObject overwrite = addon;
    // Overwrite keeps the existing version folder and writes into it, so moving C meets the file a
    // that the first package left there.
    overwrite.insert(QStringLiteral("OnConflict"), QStringLiteral("Overwrite"));
    again.setManifest(PackageBuilder::manifestFor({overwrite}));
    again.addFile(QStringLiteral("C/a"), "new");
    const QString second = m_packages.filePath(QStringLiteral("folder-clash"));
    QVERIFY(again.writeFolder(second));
    RecordingWorker worker(second, 1);
    QSignalSpy states(&worker, &UpdaterWorker::updateState);
    worker.run();
    QVERIFY(!states.isEmpty());
    // The first state is looked at because later steps may add failures of their own. Passing both
    // paths to one arg call keeps a percent sign in the first from being taken for a place marker.
    QCOMPARE(states.first().at(2).toString(),
             QStringLiteral("Failed to move content from '%1/C' to '%2/addons/T/C/2").arg(second, root()));
    // The failed move has not taken the file out of the package.
    QVERIFY(QFileInfo::exists(second + QStringLiteral("/C/a")));
}

void TestUpdaterWorker::destinations_data()
{
    QTest::addColumn<QJsonObject>("element");
    QTest::addColumn<QString>("folder");
    QTest::newRow("addon") << QJsonObject{{QStringLiteral("Type"), QStringLiteral("Addon")},
                                          {QStringLiteral("Name"), QStringLiteral("A")},
                                          {QStringLiteral("Version"), QStringLiteral("2")},
                                          {QStringLiteral("Content"), QStringLiteral("C")},
                                          {QStringLiteral("RequiresTool"), QStringLiteral("T")}}
                           << QStringLiteral("addons/T/C/2");
    // An extra tool belongs to no other tool, so its path has content and version but no part for
    // an owner.
    QTest::newRow("extra tool") << QJsonObject{{QStringLiteral("Type"), QStringLiteral("ExtraTools")},
                                               {QStringLiteral("Name"), QStringLiteral("E")},
                                               {QStringLiteral("Version"), QStringLiteral("3")},
                                               {QStringLiteral("Content"), QStringLiteral("X")},
                                               {QStringLiteral("Services"), QJsonArray()}}
                                << QStringLiteral("extra_tools/X/3");
}

void TestUpdaterWorker::destinations()
{
    QFETCH(QJsonObject, element);
    QFETCH(QString, folder);
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({element}));
    // The file is stored with 0666, which lets everyone write it and nobody run it. It lies in a
    // subfolder so that the modes of folders made on the way are seen too.
    const QString content = element.value(QStringLiteral("Content")).toString();
    package.addFile(content + QStringLiteral("/sub/file"), "x", 0666);
    const Run run = install(package);
    QVERIFY2(run.succeeded && run.failures.isEmpty(), qPrintable(run.failures.join(QLatin1Char('\n'))));
    const QString target = root() + QLatin1Char('/') + folder;
    QFile manifest(target + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QByteArray saved = manifest.readAll();
    // The engine saves the element's own part of the manifest beside its files. QJsonObject keeps
    // its keys sorted, so the order in which the test wrote them does not disturb a comparison
    // byte by byte.
    QCOMPARE(saved, QJsonDocument(element).toJson(QJsonDocument::Indented));
    // The link lies beside the version folders: addons/T/C/current leads to addons/T/C/2.
    QVERIFY(QFileInfo(QFileInfo(target).absolutePath() + QStringLiteral("/current")).isSymLink());
    // Everyone may run it, only the owner may change it.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target + QStringLiteral("/sub/file")).constData(), &info), 0);
    // 0744 and 0711 together make 0755, the mode expected although the package stored 0666.
    QCOMPARE(info.st_mode & 0777, 0744u | 0711u);
    // Nor may anyone else add to it: root runs and loads what lies there.
    for (const QString &made : {target, target + QStringLiteral("/sub")}) {
        QCOMPARE(::stat(QFile::encodeName(made).constData(), &info), 0);
        // The mask 07777 takes in the set-id and sticky bits, so a folder that inherited a
        // set-group bit from its parent, 02755, would not pass.
        QVERIFY2((info.st_mode & 07777) == 0755, qPrintable(QString::number(info.st_mode & 07777, 8)));
        QCOMPARE(info.st_uid, ::geteuid());
    }
}

// A box installed before left its programs' folders and the service records
// open to the tools' group: the next installation closes them again and
// removes what someone else put there.
void TestUpdaterWorker::installationClosesWhatWasLeftOpen()
{
    // Root can give a file to another user and then expects it to be removed. An ordinary user
    // cannot do that, so the file is opened to writers instead and is expected to stay with a
    // closed mode.
    const bool elevated = ::geteuid() == 0;
    const QString tool = root() + QStringLiteral("/tools/9.9.9/ovOld");
    QVERIFY(QDir().mkpath(tool));
    QVERIFY(QDir().mkpath(root() + QStringLiteral("/frameworks/5.15.8/plugins")));
    const QString program = tool + QStringLiteral("/ovOld");
    const QString planted = root() + QStringLiteral("/frameworks/5.15.8/plugins/planted.so");
    for (const QString &file : {program, planted}) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    // The modes mkpath gives are cut by the umask, so the wide one is set afterwards: 02770 lets
    // the group write and passes the group on to new entries.
    for (const QString &folder : {tool, root() + QStringLiteral("/frameworks/5.15.8/plugins")})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
    // 06775 has both set-id bits and a write right for the group; 0755 is what may remain of it.
    QCOMPARE(::chmod(QFile::encodeName(program).constData(), 06775), 0);
    if (elevated)
        QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    else
        QCOMPARE(::chmod(QFile::encodeName(planted).constData(), 0666), 0);
    servicemanager::ServiceRecord record;
    record.name = "ovOld";
    record.commandLine = {program.toStdString()};
    QVERIFY(records().write(record));
    const QByteArray recordFile =
        QFile::encodeName(ServiceHandlingSCM::recordFolder() + QStringLiteral("/ovOld.service"));
    // A record says which program is started. Once the group can write it, its command line may be
    // anyone's, so the engine is expected to drop the record rather than just close its mode.
    QCOMPARE(::chmod(recordFile.constData(), 0660), 0);
    QCOMPARE(::chmod(QFile::encodeName(ServiceHandlingSCM::recordFolder()).constData(), 02770), 0);

    // The addon touches neither the old tool nor the framework. Changes to those two come from
    // closing the trees, not from the extraction.
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({addonElement()}));
    package.addFile(QStringLiteral("C/new"), "n");
    const Run run = install(package);
    QVERIFY2(run.succeeded, qPrintable(run.failures.join(QLatin1Char('\n'))));

    // lstat does not follow a link, and -1 for a file that is gone cannot be mistaken for a mode.
    const auto mode = [](const QString &path) {
        struct stat info
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(tool), 0755);
    QCOMPARE(mode(root() + QStringLiteral("/frameworks/5.15.8/plugins")), 0755);
    QCOMPARE(mode(program), 0755);
    QCOMPARE(mode(ServiceHandlingSCM::recordFolder()), 0755);
    // A file of another user (or, run as one, one that others may write) is
    // no file of the installation any more.
    if (elevated)
        QCOMPARE(mode(planted), -1);
    else
        QCOMPARE(mode(planted), 0644);
    QVERIFY(!records().exists("ovOld"));
    QVERIFY(
        run.messages.contains(QStringLiteral("1 Removed the service file 'ovOld.service': others could change it")));
    QDir(root() + QStringLiteral("/tools/9.9.9")).removeRecursively();
}

void TestUpdaterWorker::existingVersionFolders_data()
{
    // old lies in the version folder before the run and new comes with the package. Overwrite ends
    // with both files, CleanOverwrite with new alone, and without OnConflict old stays by itself.
    QTest::addColumn<QString>("onConflict");
    QTest::addColumn<bool>("oldKept");
    QTest::addColumn<bool>("newWritten");
    QTest::newRow("no OnConflict") << QString() << true << false;
    QTest::newRow("Overwrite") << QStringLiteral("Overwrite") << true << true;
    QTest::newRow("CleanOverwrite") << QStringLiteral("CleanOverwrite") << false << true;
}

void TestUpdaterWorker::existingVersionFolders()
{
    QFETCH(QString, onConflict);
    QFETCH(bool, oldKept);
    QFETCH(bool, newWritten);
    const QString target = root() + QStringLiteral("/addons/T/C/2");
    // The folder is made by hand and holds no marker of an unfinished extraction, so the engine
    // has to take it for an installed version.
    QVERIFY(QDir().mkpath(target));
    QFile old(target + QStringLiteral("/old"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QJsonObject addon = addonElement();
    if (!onConflict.isEmpty())
        addon.insert(QStringLiteral("OnConflict"), onConflict);
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({addon}));
    package.addFile(QStringLiteral("C/new"), "n");
    const Run run = install(package);
    QVERIFY2(run.succeeded, qPrintable(run.failures.join(QLatin1Char('\n'))));
    QCOMPARE(QFileInfo::exists(target + QStringLiteral("/old")), oldKept);
    QCOMPARE(QFileInfo::exists(target + QStringLiteral("/new")), newWritten);
    // The skipping message has to be there without OnConflict and has to be absent with it; one
    // comparison covers both.
    QCOMPARE(run.messages.contains(QStringLiteral("1 Skipping this update element and continuing with the next one.")),
             onConflict.isEmpty());
    // A version that is in place may not carry the marker of an unfinished one, whether it was
    // kept, written into or replaced.
    QVERIFY(!QFileInfo::exists(target + QLatin1Char('/') + UpdaterWorker::incompleteMarker()));

    // The framework the box runs on is never replaced.
    QVERIFY(QDir().mkpath(root() + QStringLiteral("/frameworks/5.15.8")));
    PackageBuilder framework;
    framework.setManifest(PackageBuilder::manifestFor({QJsonObject{
        {QStringLiteral("Type"), QStringLiteral("Framework")}, {QStringLiteral("Name"), QStringLiteral("Qt")},
        {QStringLiteral("Version"), QStringLiteral("5.15.8")}, {QStringLiteral("Content"), QStringLiteral("F")},
        {QStringLiteral("OnConflict"), onConflict.isEmpty() ? QStringLiteral("Ignore") : onConflict}}}));
    framework.addFile(QStringLiteral("F/bin/x"), "x");
    const Run inUse = install(framework);
    // Ignoring the framework changes nothing and is no failure. Both ways of overwriting it are
    // refused with the same text.
    if (onConflict.isEmpty())
        QVERIFY(inUse.failures.isEmpty());
    else
        QCOMPARE(inUse.failures,
                 QStringList{QStringLiteral("Could not update framework 'Qt', version '5.15.8', because it is in use.")});

    // Nor is the tools version the installer itself runs from.
    const QString own = root() + QStringLiteral("/tools/11.3.2");
    QVERIFY(QDir().mkpath(own));
    QFile ownOld(own + QStringLiteral("/old"));
    QVERIFY(ownOld.open(QIODevice::WriteOnly));
    ownOld.close();
    // The test program does not run from an installed tools folder, so the engine is told to take
    // this one for its own.
    UpdaterWorker::setOwnToolsFolderForTesting(own);
    PackageBuilder tools;
    QJsonArray elements;
    addToolsElement(tools, elements, QStringLiteral("11.3.2"),
                    QJsonObject{{QStringLiteral("OnConflict"),
                                 onConflict.isEmpty() ? QStringLiteral("Ignore") : onConflict}});
    tools.setManifest(PackageBuilder::manifestFor(elements));
    const Run running = install(tools);
    // Taken back before the checks: a failing one returns from the test and would leave the folder
    // set for later rows.
    UpdaterWorker::setOwnToolsFolderForTesting(QString());
    QVERIFY(QFileInfo::exists(own + QStringLiteral("/old")));
    QVERIFY(!QFileInfo::exists(own + QStringLiteral("/ovX/ovX")));
    // The list is searched rather than compared as a whole, since the package also brings a
    // framework element, whose outcome is not the point here.
    if (!onConflict.isEmpty())
        QVERIFY(running.failures.contains(
            QStringLiteral("Could not update tool 'T', version '11.3.2', because it is in use.")));
}

void TestUpdaterWorker::versionChecks_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("exitCode");
    QTest::addColumn<QString>("sleepMs");
    QTest::addColumn<bool>("withCheck");
    QTest::addColumn<QString>("failure"); // empty: installed
    QTest::newRow("exact") << QString() << QString() << QString() << true << QString();
    // The cell holds a backslash and an n, which the tool prints as a real line end. The answer is
    // compared as it comes, without trimming, so the extra line end makes it a different version.
    QTest::newRow("line end") << QStringLiteral("11.3.2\\n") << QString() << QString() << true
                              << QStringLiteral("Unexpected version for 'ovX': Expected: '11.3.2', got '11.3.2\n'");
    QTest::newRow("exit 1") << QStringLiteral("<none>") << QStringLiteral("1") << QString() << true
                            << QStringLiteral("Version check for ovX failed: boom");
    // The tool sleeps for 20000 ms while the limit is lowered to 1500 ms. The gap is wide enough
    // for a slow machine, and the row need not wait for the tool's own end.
    QTest::newRow("too slow") << QString() << QString() << QStringLiteral("20000") << true
                              << QStringLiteral("Version check for ovX failed, starting took too long.");
    // A Tools element needs at least one check to go live. Addons have no such rule: addonElement
    // installs without one.
    QTest::newRow("no check") << QString() << QString() << QString() << false
                              << QStringLiteral("No post-extract checks found for update 'T'");
}

void TestUpdaterWorker::versionChecks()
{
    QFETCH(QString, output);
    QFETCH(QString, exitCode);
    QFETCH(QString, sleepMs);
    QFETCH(bool, withCheck);
    QFETCH(QString, failure);
    if (!output.isEmpty())
        qputenv("OV_VERSION_OUTPUT", output == QLatin1String("<none>") ? QByteArray() : output.toUtf8());
    if (!exitCode.isEmpty()) {
        // The exit code alone would not say why the check failed, so the engine adds what the tool
        // wrote to its error output, here boom.
        qputenv("OV_VERSION_EXIT", exitCode.toUtf8());
        qputenv("OV_VERSION_STDERR", "boom");
    }
    if (!sleepMs.isEmpty()) {
        qputenv("OV_VERSION_SLEEP_MS", sleepMs.toUtf8());
        UpdaterWorker::setVersionCheckTimeoutForTesting(1500);
    }
    // A version that is live before the run stays live when the check fails.
    QVERIFY(QDir().mkpath(root() + QStringLiteral("/tools/1.0")));
    // The link holds the bare name 1.0. symLinkTarget below makes a full path of it, from which
    // fileName gives the version back.
    QVERIFY(QFile::link(QStringLiteral("1.0"), root() + QStringLiteral("/tools/current")));

    PackageBuilder package;
    QJsonArray elements;
    QJsonObject extra;
    if (!withCheck)
        extra.insert(QStringLiteral("Check"), QJsonValue::Null);
    addToolsElement(package, elements, QStringLiteral("11.3.2"), extra);
    package.setManifest(PackageBuilder::manifestFor(elements));
    const Run run = install(package);
    const QString current = QFileInfo(root() + QStringLiteral("/tools/current")).symLinkTarget();
    if (failure.isEmpty()) {
        QVERIFY2(run.succeeded && run.failures.isEmpty(), qPrintable(run.failures.join(QLatin1Char('\n'))));
        QVERIFY(run.messages.contains(QStringLiteral("2 Installed tool 'ovX' in version '11.3.2'")));
        QCOMPARE(QFileInfo(current).fileName(), QStringLiteral("11.3.2"));
        QVERIFY(QFileInfo::exists(root() + QStringLiteral("/tools/11.3.2/ov.md5")));
        QVERIFY(QFileInfo::exists(root() + QStringLiteral("/frameworks/5.15.8/ov.md5")));
    } else {
        // One failure and no more: the failed check ends the run before the new version is linked,
        // so current still leads to 1.0.
        QCOMPARE(run.failures, QStringList{failure});
        QVERIFY(!run.succeeded);
        QCOMPARE(QFileInfo(current).fileName(), QStringLiteral("1.0"));
    }
    if (!sleepMs.isEmpty()) {
        // Nothing of the check is left running.
        const QString tool = root() + QStringLiteral("/tools/11.3.2/ovX/ovX");
        // The exe link of a process names its program file; entries that are no processes have
        // none and compare unequal. The search is repeated because a process that was ended may
        // take a moment to disappear.
        QTRY_VERIFY([&tool] {
            for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == tool)
                    return false;
            }
            return true;
        }());
    }
}

void TestUpdaterWorker::ignoredAndNewElementsAreCheckedAndLinked()
{
    // Version 11.3.2 of the tools is there from an earlier run, without its
    // link; the framework is new.
    PackageBuilder first;
    QJsonArray elements;
    addToolsElement(first, elements, QStringLiteral("11.3.2"));
    first.setManifest(PackageBuilder::manifestFor(elements));
    QVERIFY(install(first).succeeded);
    // With both links and the framework gone, the tools folder is the one part that the second run
    // can skip.
    QVERIFY(QFile::remove(root() + QStringLiteral("/tools/current")));
    QVERIFY(QFile::remove(root() + QStringLiteral("/frameworks/current")));
    QVERIFY(QDir(root() + QStringLiteral("/frameworks/5.15.8")).removeRecursively());

    PackageBuilder second;
    QJsonArray again;
    addToolsElement(second, again, QStringLiteral("11.3.2"));
    second.setManifest(PackageBuilder::manifestFor(again));
    const Run run = install(second);
    QVERIFY2(run.succeeded, qPrintable(run.failures.join(QLatin1Char('\n'))));
    QVERIFY(run.messages.contains(QStringLiteral("1 Skipping this update element and continuing with the next one.")));
    // A skipped element is not extracted, but its version is still checked and its link is still
    // set.
    QVERIFY(run.messages.contains(QStringLiteral("2 Installed tool 'ovX' in version '11.3.2'")));
    QCOMPARE(QFileInfo(QFileInfo(root() + QStringLiteral("/tools/current")).symLinkTarget()).fileName(),
             QStringLiteral("11.3.2"));
    QCOMPARE(QFileInfo(QFileInfo(root() + QStringLiteral("/frameworks/current")).symLinkTarget()).fileName(),
             QStringLiteral("5.15.8"));
    // The checksum list is the writer's own list of the folder.
    for (const QString &folder : {root() + QStringLiteral("/tools/11.3.2"), root() + QStringLiteral("/frameworks/5.15.8")}) {
        QFile list(folder + QStringLiteral("/ov.md5"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        // The engine's list is read before it is deleted. The same QFile is then opened again on
        // the list made anew under that name, so the second readAll cannot return the old content.
        const QByteArray written = list.readAll();
        list.close();
        QVERIFY(QFile::remove(folder + QStringLiteral("/ov.md5")));
        QVERIFY(writeChecksumFile(QDir(folder), QStringLiteral("ov.md5"), true, true));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(written, list.readAll());
    }
}

void TestUpdaterWorker::pruning_data()
{
    // The installed version and the live one stay, and so do the two newest of the others. With 5
    // installed and live these are 4 and 3; with 1 installed and 2 live they are 5 and 4, so 3
    // alone goes.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("version 5 live") << QStringLiteral("Addon") << QStringLiteral("5") << QStringLiteral("5")
                                    << QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")};
    QTest::newRow("version 1, 2 live") << QStringLiteral("Addon") << QStringLiteral("1") << QStringLiteral("2")
                                       << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                                                      QStringLiteral("5")};
    // Script versions are not pruned, whatever their age.
    QTest::newRow("script") << QStringLiteral("Script") << QStringLiteral("5") << QString()
                            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                           QStringLiteral("4"), QStringLiteral("5")};
}

void TestUpdaterWorker::pruning()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QString, current);
    QFETCH(QStringList, left);
    const QJsonObject element{{QStringLiteral("Type"), type}, {QStringLiteral("Name"), QStringLiteral("P")},
                              {QStringLiteral("Version"), version}, {QStringLiteral("Content"), QStringLiteral("C")},
                              {QStringLiteral("RequiresTool"), QStringLiteral("T")}};
    RecordingWorker worker;
    // removeOldVersions works on the elements that were read, so parsing is enough and nothing has
    // to be extracted.
    QVERIFY(worker.parseManifest(QJsonDocument(PackageBuilder::manifestFor({element})).toJson()));
    // Script versions lie below the temporary folder, among others' folders.
    const QString folder = type == QLatin1String("Script") ? QString::fromStdString(paths::getTmpDir()) + QStringLiteral("C")
                                                           : worker.versionsFolder(element);
    for (int i = 1; i <= 5; ++i) {
        const QString sub = folder + QLatin1Char('/') + QString::number(i);
        QVERIFY(QDir().mkpath(sub));
        // Oldest first: 1 is the oldest.
        struct utimbuf times {static_cast<time_t>(1000000 + i * 100), static_cast<time_t>(1000000 + i * 100)};
        // The age is set through the modification time, from 1000100 for version 1 to 1000500 for
        // version 5. Folders made one right after the other would be hard to tell apart by it.
        QCOMPARE(::utime(QFile::encodeName(sub).constData(), &times), 0);
    }
    // The script row names no live version and gets no link.
    if (!current.isEmpty())
        QVERIFY(QFile::link(current, folder + QStringLiteral("/current")));
    worker.removeOldVersions();
    // NoSymLinks leaves current out, which leads to a folder and would otherwise be listed as one
    // more version.
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name), left);
    // isDir follows the link, so the check also fails when the link is still there but its target
    // was pruned.
    if (!current.isEmpty())
        QVERIFY(QFileInfo(folder + QStringLiteral("/current")).isDir());
}

void TestUpdaterWorker::interruptedExtractionNeverGoesLive()
{
    // A large element, extracted by the engine in a process of its own that
    // is killed while it writes.
    const QJsonObject addon = addonElement();
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({addon}));
    // One MiB whose bytes change from place to place. 48 files of it make 48 MiB, which gives the
    // extraction a long middle in which it can be cut off.
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 3);
    for (int i = 0; i < 48; ++i)
        package.addFile(QStringLiteral("C/part%1").arg(i), block);
    const QString zip = m_packages.filePath(QStringLiteral("large.zip"));
    QVERIFY(package.writeZip(zip));
    const QString folders = root() + QStringLiteral("/addons/T/C");

    // engine_run kills itself at the first progress report after the named file appears. That file
    // lies in .2.partial, the folder beside 2 that the engine fills before the version gets its
    // real name.
    const ov::test::ProcessResult killed = ov::test::runProgram(
        ov::test::helperPath(QStringLiteral("engine_run")), {zip, folders + QStringLiteral("/.2.partial/part0")});
    QVERIFY(killed.finished);
    // A process ended by a signal is reported as a crash. A normal exit would mean that the kill
    // did not come, and the checks on what was left behind would say nothing.
    QCOMPARE(killed.exitStatus, QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(folders + QStringLiteral("/.2.partial/part0")));
    QVERIFY(!QFileInfo::exists(folders + QStringLiteral("/2")));
    QVERIFY(!QFileInfo::exists(folders + QStringLiteral("/current")));

    // The default "Ignore" does not keep what was left: it is extracted again.
    const Run run = install(package);
    QVERIFY2(run.succeeded, qPrintable(run.failures.join(QLatin1Char('\n'))));
    // The 48 parts and the saved manifest.json. A part that was skipped or a stray file would
    // change the sum.
    QCOMPARE(QDir(folders + QStringLiteral("/current")).entryList(QDir::Files).size(), 48 + 1);
    QVERIFY(!QFileInfo::exists(folders + QStringLiteral("/.2.partial")));
}

void TestUpdaterWorker::endToEndInstallStartsTheBox()
{
    // ovFake has two uses here: asked for its version it prints 11.3.2 and passes the check, and
    // started as a service it claims a name on the bus, by which the test sees that the tool
    // really runs.
    PackageBuilder package;
    QVERIFY(package.addProgram(QStringLiteral("T/ovLauncher/ovLauncher"), QStringLiteral(OV_LAUNCHER_PATH)));
    QVERIFY(package.addProgram(QStringLiteral("T/ovFake/ovFake"), ov::test::helperPath(QStringLiteral("fake_tool"))));
    package.addFile(QStringLiteral("T/ovFake/.qtinfo"), QByteArrayLiteral("5.15.8\n"));
    package.addFile(QStringLiteral("T/bin/ovStartTool.sh"), QByteArrayLiteral("#!/bin/sh\nexec \"$(dirname \"$0\")/../ovLauncher/ovLauncher\" -t \"$1\"\n"), 0755);
    package.addFile(QStringLiteral("T/icon.png"), QByteArrayLiteral("\\x89PNG"));
    for (const char *part : {"bin", "plugins", "qml"})
        package.addDirectory(QStringLiteral("F/") + QLatin1String(part));
    const QJsonArray elements{
        QJsonObject{{QStringLiteral("Type"), QStringLiteral("Framework")}, {QStringLiteral("Name"), QStringLiteral("Qt")},
                    {QStringLiteral("Version"), QStringLiteral("5.15.8")}, {QStringLiteral("Content"), QStringLiteral("F")}},
        QJsonObject{{QStringLiteral("Type"), QStringLiteral("Tools")}, {QStringLiteral("Name"), QStringLiteral("Box")},
                    {QStringLiteral("Version"), QStringLiteral("11.3.2")}, {QStringLiteral("Content"), QStringLiteral("T")},
                    {QStringLiteral("Services"), QJsonArray{QStringLiteral("ovFake")}},
                    {QStringLiteral("Autostart"), QJsonArray{QStringLiteral("ovFake")}},
                    {QStringLiteral("Check"), QJsonArray{QStringLiteral("ovFake")}},
                    {QStringLiteral("Shortcuts"), QJsonArray{QStringLiteral("Fake")}}}};
    package.setManifest(PackageBuilder::manifestFor(elements));
    const Run run = install(package);
    // Set up ahead of the first check: a failing QVERIFY returns from the test and would otherwise
    // leave the bus and the tool running.
    auto stopAll = qScopeGuard([] { removeServices(); });
    QVERIFY2(run.succeeded && run.failures.isEmpty(), qPrintable(run.failures.join(QLatin1Char('\n'))));

    // The records start programs through current and not through the version folder, so a command
    // line stays valid when another version is linked.
    const QString launcher = root() + QStringLiteral("/tools/current/ovLauncher/ovLauncher");
    servicemanager::ServiceRecord bus;
    QVERIFY(records().read("ovdbus", &bus));
    QCOMPARE(QString::fromStdString(bus.displayName), QStringLiteral("Orvanta Framework - DBus Service"));
    QCOMPARE(bus.commandLine, (std::vector<std::string>{launcher.toStdString(), "--ipc"}));
    QCOMPARE(bus.startType, servicemanager::StartType::Automatic);
    servicemanager::ServiceRecord fake;
    QVERIFY(records().read("ovFake", &fake));
    QCOMPARE(QString::fromStdString(fake.displayName), QStringLiteral("Box - ovFake"));
    QCOMPARE(fake.commandLine, (std::vector<std::string>{launcher.toStdString(), "-t", "ovFake"}));
    // ovFake can claim its name once the bus answers, so its record has to name the bus as
    // something it depends on.
    QCOMPARE(fake.dependsOn, std::vector<std::string>{"ovdbus"});
    QCOMPARE(fake.startType, servicemanager::StartType::Automatic);

    // The restart brought up the bus first, then the tool on it.
    QVERIFY(records().runState("ovdbus").pid != 0);
    // ovFake tries the bus every 100 ms until it can register, so its name may show up some time
    // after the install has returned. One look would be too early.
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            // connectToBus hands back an existing connection when the name is already taken. e2e
            // is therefore closed in each round, so that the next round connects afresh even if
            // the bus did not answer before.
            QDBusConnection connection = QDBusConnection::connectToBus(
                QString::fromStdString(busaddress::defaultAddress()), QStringLiteral("e2e"));
            const bool owned = connection.isConnected()
                               && connection.interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovFake"));
            QDBusConnection::disconnectFromBus(QStringLiteral("e2e"));
            return owned;
        }(),
        15000);

    const QString shortcut = m_packages.filePath(QStringLiteral("menu/Fake.desktop"));
    QVERIFY(QFileInfo::exists(shortcut));
    // The desktop-file-validate program has to be installed where the tests run. Its own output
    // becomes the failure text when it objects to the shortcut.
    const ov::test::ProcessResult validated = ov::test::runProgram(QStringLiteral("desktop-file-validate"), {shortcut});
    QVERIFY2(validated.finished && validated.exitCode == 0, (validated.standardOutput + validated.standardError).constData());
}

void TestUpdaterWorker::services_data()
{
    // busMessages holds the messages that end in dbus, without their level. An empty list also
    // means that no record of the bus may exist afterwards.
    QTest::addColumn<QJsonArray>("elements");
    QTest::addColumn<bool>("noAutostart");
    QTest::addColumn<bool>("oldBusRecord");
    QTest::addColumn<QStringList>("busMessages");
    QTest::addColumn<QString>("failure");
    const QJsonObject framework{{QStringLiteral("Type"), QStringLiteral("Framework")}, {QStringLiteral("Name"), QStringLiteral("Qt")},
                                {QStringLiteral("Version"), QStringLiteral("5.15.8")}, {QStringLiteral("Content"), QStringLiteral("F")}};
    // The service is named after the tool, svcA for A, so two tools in one manifest do not share a
    // record.
    const auto tools = [](const char *name) {
        return QJsonObject{{QStringLiteral("Type"), QStringLiteral("Tools")}, {QStringLiteral("Name"), QLatin1String(name)},
                           {QStringLiteral("Version"), QStringLiteral("11.3.2")}, {QStringLiteral("Content"), QStringLiteral("T")},
                           {QStringLiteral("Services"), QJsonArray{QStringLiteral("svc") + QLatin1String(name)}},
                           {QStringLiteral("Autostart"), QJsonArray{QStringLiteral("svc") + QLatin1String(name)}}};
    };
    // With a framework in the manifest the bus is handled once for each tool: A finds no record
    // and installs it, B finds that record and updates it. Without a framework, as in the next
    // row, the bus is left alone.
    QTest::newRow("framework and two tools") << QJsonArray{framework, tools("A"), tools("B")} << false << false
                                             << QStringList{QStringLiteral("Installing dbus"), QStringLiteral("Updating dbus")}
                                             << QString();
    QTest::newRow("no framework") << QJsonArray{tools("A")} << false << false << QStringList() << QString();
    QTest::newRow("older bus record") << QJsonArray{framework, tools("A")} << false << true
                                      << QStringList{QStringLiteral("Updating dbus")} << QString();
    QTest::newRow("no autostart") << QJsonArray{tools("A")} << true << false << QStringList() << QString();
    // The array is empty, yet the element is refused: for a framework the key itself is the
    // mistake, not the services in it.
    QJsonObject frameworkWithServices = framework;
    frameworkWithServices.insert(QStringLiteral("Services"), QJsonArray());
    QTest::newRow("framework with services") << QJsonArray{frameworkWithServices} << false << false << QStringList()
                                             << QStringLiteral("Services only allowed for types 'tools' and 'extratools'");
    // From extra_tools/X/3 the two steps up lead to extra_tools, so the path would end at
    // extra_tools/bin/sh, outside the tool's own folder. The service has to be refused before a
    // record is written.
    const QJsonObject escaping{{QStringLiteral("Type"), QStringLiteral("ExtraTools")}, {QStringLiteral("Name"), QStringLiteral("E")},
                               {QStringLiteral("Version"), QStringLiteral("3")}, {QStringLiteral("Content"), QStringLiteral("X")},
                               {QStringLiteral("Services"), QJsonArray{QStringLiteral("svc")}},
                               {QStringLiteral("BinaryPaths"), QJsonObject{{QStringLiteral("svc"), QStringLiteral("../../bin/sh")}}}};
    QTest::newRow("binary outside its folder") << QJsonArray{escaping} << false << false << QStringList()
                                               << QStringLiteral("Unable to install service 'svc', version '3'");
}

void TestUpdaterWorker::services()
{
    QFETCH(QJsonArray, elements);
    QFETCH(bool, noAutostart);
    QFETCH(bool, oldBusRecord);
    QFETCH(QStringList, busMessages);
    QFETCH(QString, failure);
    // installServices is called here without an extraction, so the folder of the extra tool in the
    // last row has to be made by hand.
    QVERIFY(QDir().mkpath(root() + QStringLiteral("/extra_tools/X/3")));
    if (oldBusRecord) {
        servicemanager::ServiceRecord old;
        old.name = "ovdbus";
        old.displayName = "old";
        old.commandLine = {"/old/ovLauncher", "--ipc"};
        old.startType = servicemanager::StartType::Automatic;
        // The old command line points to a place outside the box. The comparison further down thus
        // shows whether the record was rewritten or merely kept.
        QVERIFY(records().create(old));
    }
    RecordingWorker worker;
    worker.setNoAutostart(noAutostart);
    QVERIFY(worker.parseManifest(QJsonDocument(PackageBuilder::manifestFor(elements)).toJson()));
    QCOMPARE(worker.installServices(), failure.isEmpty());
    QStringList seen;
    // Messages about the bus are picked by their ending, and mid(2) takes off the level and the
    // space after it.
    for (const QString &line : worker.messages) {
        if (line.endsWith(QLatin1String(" dbus")))
            seen.append(line.mid(2));
    }
    QCOMPARE(seen, busMessages);
    if (!failure.isEmpty()) {
        QVERIFY(worker.messages.contains(QStringLiteral("0 ") + failure));
        QVERIFY(!records().exists("svc"));
        // The refused rows end here. The checks below read svcA, which each of the accepted rows
        // installs.
        return;
    }
    servicemanager::ServiceRecord bus;
    QCOMPARE(records().read("ovdbus", &bus), !busMessages.isEmpty());
    if (!busMessages.isEmpty()) {
        QCOMPARE(bus.commandLine,
                 (std::vector<std::string>{root().toStdString() + "/tools/current/ovLauncher/ovLauncher", "--ipc"}));
        QCOMPARE(bus.startType, servicemanager::StartType::Automatic);
    }
    servicemanager::ServiceRecord service;
    QVERIFY(records().read("svcA", &service));
    // Each tool in the table asks for autostart, so a Manual record shows that setNoAutostart
    // outweighs the manifest.
    QCOMPARE(service.startType, noAutostart ? servicemanager::StartType::Manual : servicemanager::StartType::Automatic);
}

void TestUpdaterWorker::ownServiceIsRestartedLastAndEndsTheProgram()
{
    // An extra tool that holds the updater's own service; the service layer
    // refuses to restart the calling program's own service.
    PackageBuilder package;
    package.addFile(QStringLiteral("U/readme"), "u");
    package.setManifest(PackageBuilder::manifestFor({QJsonObject{
        {QStringLiteral("Type"), QStringLiteral("ExtraTools")}, {QStringLiteral("Name"), QStringLiteral("Updater")},
        {QStringLiteral("Version"), QStringLiteral("1")}, {QStringLiteral("Content"), QStringLiteral("U")},
        {QStringLiteral("Services"), QJsonArray{QStringLiteral("ovUpdater")}},
        {QStringLiteral("Autostart"), QJsonArray{QStringLiteral("ovUpdater")}}}}));
    const QString folder = m_packages.filePath(QStringLiteral("own-restart"));
    QVERIFY(package.writeFolder(folder));
    // The run ends the program it runs in, which would end the tests, so it gets a process of its
    // own. The last argument becomes that program's application name and has to be the name of the
    // service in the package.
    const ov::test::ProcessResult result = ov::test::runProgram(
        ov::test::helperPath(QStringLiteral("engine_run")),
        {QStringLiteral("--threaded"), folder, QStringLiteral("1"), QStringLiteral("ovUpdater")});
    QVERIFY(result.finished);
    const QString printed = QString::fromUtf8(result.standardOutput);
    QVERIFY2(printed.contains(QStringLiteral("Updater could not restart itself - service handler or overseer has to handle this")),
             result.standardOutput.constData());
    // This is the code with which the run ended the event loop; engine_run hands it on as its own.
    QCOMPARE(result.exitCode, 1);
    // The state reached its receiver before the program ended.
    QVERIFY(printed.indexOf(QStringLiteral("state 3")) >= 0);
    // engine_run flushes a state line as the state is delivered and prints the exit line after its
    // event loop has ended. The order in the output is therefore the order of the events.
    QVERIFY(printed.indexOf(QStringLiteral("state 3")) < printed.indexOf(QStringLiteral("exit 1")));
}

void TestUpdaterWorker::scripts()
{
    QTemporaryDir marks;
    // Each script touches a file named after its letter, so the folder shows afterwards which of
    // them ran.
    qputenv("OV_SCRIPT_MARKS", marks.path().toLocal8Bit());
    PackageBuilder package;
    package.addFile(QStringLiteral("S/a.sh"), "touch \"$OV_SCRIPT_MARKS/a\"\n");
    package.addFile(QStringLiteral("S/b.BAT"), "touch \"$OV_SCRIPT_MARKS/b\"\n");
    package.addFile(QStringLiteral("S/c.txt"), "touch \"$OV_SCRIPT_MARKS/c\"\n");
    package.addFile(QStringLiteral("S/d.sh"), "touch \"$OV_SCRIPT_MARKS/d\"\nexit 3\n");
    package.setManifest(PackageBuilder::manifestFor({QJsonObject{
        {QStringLiteral("Type"), QStringLiteral("Script")}, {QStringLiteral("Name"), QStringLiteral("S")},
        {QStringLiteral("Version"), QStringLiteral("1")}, {QStringLiteral("Content"), QStringLiteral("S")}}}));
    const Run run = install(package);
    const QString failing = QString::fromStdString(paths::getTmpDir()) + QStringLiteral("S/1/d.sh");
    QCOMPARE(run.failures, QStringList{QStringLiteral("Script '%1' in state 0, exit code 3").arg(failing)});
    // The files ending in .BAT and .txt were not run. d left its mark as well, so its failure
    // comes from exit code 3 and not from a failed start.
    QCOMPARE(QDir(marks.path()).entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    // The scripts' folder is cleared away even though one of them failed.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(paths::getTmpDir()) + QStringLiteral("S")));
    qunsetenv("OV_SCRIPT_MARKS");
}

void TestUpdaterWorker::scriptsCannotBeSwappedBeforeTheyRun_data()
{
    // 0 is root and 65534 the user who plays the member. The group is 65534 in both rows, so the
    // member can write to the folder either way.
    QTest::addColumn<unsigned>("tmpOwner");
    // The temporary folder is the tools' group's (here nobody's own group);
    // a session program may have made it before root did.
    QTest::newRow("temporary folder of root's") << 0u;
    QTest::newRow("temporary folder of a member's") << 65534u;
}

// The scripts of a package are extracted below the temporary folder, which
// the tools' group writes. The first script to run stands in for the
// moment between extraction and run: as a member ("nobody", in the folder's
// group) it moves the element's folder aside and puts scripts of its own in
// its place. Root must never run them.
void TestUpdaterWorker::scriptsCannotBeSwappedBeforeTheyRun()
{
    if (::geteuid() != 0)
        QSKIP("Needs root: the scripts run as root and the member is another user");
    QFETCH(unsigned, tmpOwner);
    // getTmpDir ends in a slash, which is why other tests append names to it directly. cleanPath
    // takes the slash off.
    const QString tmp = QDir::cleanPath(QString::fromStdString(paths::getTmpDir()));
    const ov::test::GroupWritableTmp leftOpen(tmpOwner, 65534);
    QVERIFY(leftOpen.isValid());
    const ov::test::PassageForOtherUsers passage(ov::test::boxRoot().prefix(), {tmp});
    QVERIFY(passage.isValid());
    QTemporaryDir marks;
    QVERIFY(marks.isValid());
    // QTemporaryDir makes a folder for its owner alone. With 01777 a script can leave its mark
    // whichever user runs it.
    QCOMPARE(::chmod(QFile::encodeName(marks.path()).constData(), 01777), 0);
    qputenv("OV_SCRIPT_MARKS", marks.path().toLocal8Bit());

    // mkdir succeeds once, so the first script tries the swap and the second just leaves its mark.
    // The part in single quotes runs as user 65534 with the temporary folder as $1: it renames S
    // and writes an a.sh and a b.sh that append the id of whoever runs them to planted. "|| true"
    // keeps the script's own result good when the swap is turned down.
    const QByteArray swap = "if mkdir \"$OV_SCRIPT_MARKS/first\"; then\n"
                            "  setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '\n"
                            "    cd \"$1\" && mv S S.away && mkdir -p S/1 &&\n"
                            "    for f in a.sh b.sh; do echo \"id -u >> \\\"\\$OV_SCRIPT_MARKS/planted\\\"\" > S/1/$f; done\n"
                            "  ' sh '"
                            + QFile::encodeName(tmp) + "' || true\n"
                            "fi\n"
                            "touch \"$OV_SCRIPT_MARKS/ran\"\n";
    PackageBuilder package;
    package.addFile(QStringLiteral("S/a.sh"), swap);
    package.addFile(QStringLiteral("S/b.sh"), swap);
    package.setManifest(PackageBuilder::manifestFor({QJsonObject{
        {QStringLiteral("Type"), QStringLiteral("Script")}, {QStringLiteral("Name"), QStringLiteral("S")},
        {QStringLiteral("Version"), QStringLiteral("1")}, {QStringLiteral("Content"), QStringLiteral("S")}}}));
    const Run run = install(package);
    // Cleared before the checks, which return from the test when they fail.
    qunsetenv("OV_SCRIPT_MARKS");
    // Without this mark the swap was not even tried, and finding no planted file would prove
    // nothing.
    QVERIFY2(QFileInfo::exists(marks.filePath(QStringLiteral("first"))), "the package's script did not run");
    QFile planted(marks.filePath(QStringLiteral("planted")));
    // If the file is there, its content becomes the failure text: one user id for each planted
    // script that ran, 0 being root.
    QVERIFY2(!planted.exists(), planted.open(QIODevice::ReadOnly) ? planted.readAll().constData() : "");
    QVERIFY2(run.succeeded, qPrintable(run.failures.join(QLatin1Char('\n'))));
}

void TestUpdaterWorker::stopEndsARunningScriptWithWhatItStarted()
{
    QTemporaryDir marks;
    qputenv("OV_SCRIPT_MARKS", marks.path().toLocal8Bit());
    PackageBuilder package;
    // A script that starts a child of its own and waits for it.
    package.addFile(QStringLiteral("S/long.sh"),
                    "sleep 600 &\necho $! > \"$OV_SCRIPT_MARKS/child\"\ntouch \"$OV_SCRIPT_MARKS/started\"\nwait\n");
    package.setManifest(scriptManifest(QStringLiteral("1")));
    // install runs the engine in the calling thread and would return after the script had ended.
    // Here the worker has to be a thread, so that the test can stop it from outside while the
    // script waits.
    const QString path = m_packages.filePath(QStringLiteral("package%1.zip").arg(++m_serial));
    QVERIFY(package.writeZip(path));
    RecordingWorker worker(path, 0);
    QStringList failures;
    // The worker object belongs to the test's thread but emits from its own. A queued call would
    // need an event loop, which does not turn during wait, so the connection is direct. failures
    // is read after the thread has ended, so the two threads do not use it at once.
    QObject::connect(
        &worker, &UpdaterWorker::updateState, &worker,
        [&failures](int, update_state_t state, const QString &error) {
            if (state == UPDATE_FAILED)
                failures.append(error);
        },
        Qt::DirectConnection);
    worker.start();
    // The script writes its child's pid before it touches started, so the file child is complete
    // once started exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marks.filePath(QStringLiteral("started"))), 30000);
    QFile childFile(marks.filePath(QStringLiteral("child")));
    QVERIFY(childFile.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(childFile.readAll().trimmed().toLong());
    // toLong gives 0 for text that is no number, and 0 would not name the script's child.
    QVERIFY(child > 0);

    // The child sleeps for 600 seconds and the script waits for it. A thread that ends within 30
    // seconds was therefore cut short by the request.
    worker.requestInterruption();
    QVERIFY(worker.wait(30000));
    QVERIFY(worker.hasFailed());
    QCOMPARE(failures, QStringList{QStringLiteral("Installation was stopped.")});
    // The script's own child went with it.
    QTRY_VERIFY_WITH_TIMEOUT(!ov::test::processAlive(child), 10000);
    qunsetenv("OV_SCRIPT_MARKS");
}

namespace {

// Asks to stop as soon as the first file of its package is on disk.
class StoppingWorker : public RecordingWorker
{
public:
    StoppingWorker(const QString &package, const QString &firstFile)
        : RecordingWorker(package, 0)
        , m_firstFile(firstFile)
    {
    }

protected:
    // The engine calls this from its own thread while it extracts. The request sets a flag that
    // the engine has to look at and breaks nothing off by itself, so asking again at a later
    // report does no harm.
    void setProgress() override
    {
        if (QFileInfo::exists(m_firstFile))
            requestInterruption();
    }

private:
    QString m_firstFile;
};

} // namespace

void TestUpdaterWorker::stopEndsAnExtraction()
{
    PackageBuilder package;
    // 40 files leave plenty to write after the first one, so a stop within the element can be told
    // from a stop after it.
    const int files = 40;
    // Numbers are padded to two digits, f00 to f39, so that the order by name is also the order by
    // number. The worker waits for f00.
    for (int i = 0; i < files; ++i)
        package.addFile(QStringLiteral("S/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(1000, 'x'));
    package.setManifest(scriptManifest(QStringLiteral("2")));
    const QString path = m_packages.filePath(QStringLiteral("package%1.zip").arg(++m_serial));
    QVERIFY(package.writeZip(path));
    // A script's files are watched in their version folder itself, unlike those of the addon in
    // interruptedExtractionNeverGoesLive, which first appear under a partial name.
    const QString folder = QString::fromStdString(paths::getTmpDir()) + QStringLiteral("S/2");
    StoppingWorker worker(path, folder + QStringLiteral("/f00.txt"));
    // A stop reaches only a running thread.
    worker.start();
    QVERIFY(worker.wait(30000));
    QVERIFY(worker.hasFailed());
    QVERIFY2(worker.hasMessage(QStringLiteral("Extraction was stopped")),
             qPrintable(worker.messages.join(QLatin1Char('\n'))));
    // It ended within the element, not after it.
    QVERIFY(QDir(folder).entryList(QDir::Files).size() < files);
}

namespace {

// Asks to stop when a step reports the given text, and goes on.
class StepStoppingWorker : public RecordingWorker
{
public:
    StepStoppingWorker(const QString &package, const QString &stepText)
        : RecordingWorker(package, 0)
        , m_stepText(stepText)
    {
    }

protected:
    // The text is recorded before the stop is asked for, so the step's own message is in the list.
    // Comparing the start of the text allows for messages that go on with a name, such as the one
    // about the current link.
    void message(int level, const QString &text) override
    {
        RecordingWorker::message(level, text);
        if (text.startsWith(m_stepText))
            requestInterruption();
    }

private:
    QString m_stepText;
};

} // namespace

void TestUpdaterWorker::stopEndsTheRunAfterTheStep_data()
{
    // step is the start of the message that triggers the stop. notReached belongs to a later step,
    // so its absence shows that the run ended in between.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("notReached");
    QTest::newRow("current versions") << QStringLiteral("Setting 'current' for")
                                      << QStringLiteral("Calculating checksums");
    QTest::newRow("checksums") << QStringLiteral("Calculating checksums")
                               << QStringLiteral("Installing services - if any");
}

void TestUpdaterWorker::stopEndsTheRunAfterTheStep()
{
    QFETCH(QString, step);
    QFETCH(QString, notReached);
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({addonElement()}));
    package.addFile(QStringLiteral("C/a"), "a");
    const QString path = m_packages.filePath(QStringLiteral("package%1.zip").arg(++m_serial));
    QVERIFY(package.writeZip(path));
    StepStoppingWorker worker(path, step);
    // QSignalSpy connects directly, so it holds the states sent from the worker's thread by the
    // time wait returns.
    QSignalSpy states(&worker, &UpdaterWorker::updateState);
    worker.start();
    QVERIFY(worker.wait(30000));
    // Joined into one text so that contains can find notReached within a line; on the list it
    // would ask for an equal entry, level included.
    const QString messages = worker.messages.join(QLatin1Char('\n'));
    QVERIFY2(worker.hasFailed(), qPrintable(messages));
    QVERIFY2(!messages.contains(notReached), qPrintable(messages));
    QVERIFY2(!worker.hasMessage(QStringLiteral("Update completed")), qPrintable(messages));
    // The stop is reported once, and no state of success follows it.
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().at(2).toString(), QStringLiteral("Installation was stopped."));
}

void TestUpdaterWorker::cleanupElements_data()
{
    // left is given in reversed name order, because the test lists the folder in that order.
    QTest::addColumn<QString>("originalType");
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("newCurrent"); // empty: no link
    QTest::addColumn<QString>("refusal");
    // Current means the version that the link leads to, here 11. Names are ordered as text, where
    // 9 comes after 10, so the reversed list starts with 9 and the link moves to 9.
    QTest::newRow("current addon") << QStringLiteral("Addon") << QStringList{QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11")}
                                   << QStringLiteral("11") << QStringLiteral("Current")
                                   << QStringList{QStringLiteral("9"), QStringLiteral("10")} << QStringLiteral("9") << QString();
    // The element is refused as a whole: both versions stay and the link still leads to 2.
    QTest::newRow("all tools") << QStringLiteral("Tools") << QStringList{QStringLiteral("1"), QStringLiteral("2")}
                               << QStringLiteral("2") << QStringLiteral("All")
                               << QStringList{QStringLiteral("2"), QStringLiteral("1")} << QStringLiteral("2")
                               << QStringLiteral("Cannot remove all versions of framework or tools");
    // The version is given by number here. It is the last one, so the folder that held the
    // versions goes with it and no link is left.
    QTest::newRow("last addon version") << QStringLiteral("Addon") << QStringList{QStringLiteral("3")} << QStringLiteral("3")
                                        << QStringLiteral("3") << QStringList() << QString() << QString();
}

void TestUpdaterWorker::cleanupElements()
{
    QFETCH(QString, originalType);
    QFETCH(QStringList, versions);
    QFETCH(QString, current);
    QFETCH(QString, version);
    QFETCH(QStringList, left);
    QFETCH(QString, newCurrent);
    QFETCH(QString, refusal);
    // An addon's versions lie below the tool and the content its element names. Tools versions lie
    // directly in tools, so RequiresTool and Content play no part in that row.
    const QString folder = originalType == QLatin1String("Addon") ? root() + QStringLiteral("/addons/T/C")
                                                                  : root() + QStringLiteral("/tools");
    for (const QString &name : versions)
        QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + name));
    QVERIFY(QFile::link(current, folder + QStringLiteral("/current")));
    RecordingWorker worker;
    const QJsonObject element{{QStringLiteral("Type"), QStringLiteral("Cleanup")}, {QStringLiteral("Name"), QStringLiteral("K")},
                              {QStringLiteral("Version"), version}, {QStringLiteral("OriginalType"), originalType},
                              {QStringLiteral("Content"), QStringLiteral("C")}, {QStringLiteral("RequiresTool"), QStringLiteral("T")}};
    QCOMPARE(worker.runCleanup(element), refusal.isEmpty());
    if (!refusal.isEmpty())
        QVERIFY(worker.messages.contains(QStringLiteral("0 ") + refusal));
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::Reversed), left);
    if (newCurrent.isEmpty()) {
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!filetreeLinkExists(folder + QStringLiteral("/current")));
    } else {
        QCOMPARE(QFileInfo(QFileInfo(folder + QStringLiteral("/current")).symLinkTarget()).fileName(), newCurrent);
    }
}

namespace {

// A package of one addon and a Bootstrapper element holding `program` under
// the name `name`.
PackageBuilder bootstrappedPackage(const QString &name, const QByteArray &program, const QJsonObject &extra = {})
{
    PackageBuilder package;
    package.addFile(QStringLiteral("C/a"), "a");
    // An empty program leaves folder B out of the package. The "no content" row of
    // bootstrapperFallbacks relies on that.
    if (!program.isEmpty())
        package.addFile(QStringLiteral("B/") + name, program, 0755);
    // The engine puts the package's own path in place of $_UPDATE_SOURCE.
    // bootstrapperInstallsThePackage sees this in the message that announces the start.
    QJsonObject bootstrapper{{QStringLiteral("Type"), QStringLiteral("Bootstrapper")},
                             {QStringLiteral("Version"), QStringLiteral("1")},
                             {QStringLiteral("Content"), QStringLiteral("B")},
                             {QStringLiteral("Program"), name},
                             {QStringLiteral("Args"), QJsonArray{QStringLiteral("$_UPDATE_SOURCE")}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        bootstrapper.insert(it.key(), it.value());
    package.setManifest(PackageBuilder::manifestFor({addonElement(), bootstrapper}));
    return package;
}

} // namespace

void TestUpdaterWorker::bootstrapperInstallsThePackage()
{
    // The nested program runs as root here.
    const ov::test::ScopedToolsGroup toolsGroup;
    // The program built with this project is read and packed under its own name, so the test
    // covers both the start by the engine and the installation that the nested program does.
    QFile built(QStringLiteral(OV_BOOTSTRAP_PATH));
    QVERIFY(built.open(QIODevice::ReadOnly));
    const PackageBuilder package = bootstrappedPackage(QStringLiteral("ovBootstrap"), built.readAll());
    const QString zip = m_packages.filePath(QStringLiteral("bootstrapped.zip"));
    QVERIFY(package.writeZip(zip));
    RecordingWorker worker(zip, 0);
    QSignalSpy states(&worker, &UpdaterWorker::updateState);
    worker.run();
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().at(1).value<update_state_t>(), UPDATE_SUCCESS);
    // The bootstrapper's files go below the temporary folder, into bootstrap and then the
    // element's version. The message shows this path and, in place of the argument, the zip
    // itself.
    const QString program = QString::fromStdString(paths::getTmpDir()) + QStringLiteral("bootstrap/1/ovBootstrap");
    QVERIFY(worker.messages.contains(QStringLiteral("2 Starting bootstrapper: %1 %2").arg(program, zip)));
    // What the nested program prints is passed on at level 2 behind this prefix; at least one such
    // line has to be there.
    QVERIFY(!worker.messages.filter(QRegularExpression(QStringLiteral("^2 ovBootstrap: "))).isEmpty());
    // The nested program installed it; the outer run extracted nothing itself.
    QVERIFY(!worker.hasMessage(QStringLiteral("Extracting ok")));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/addons/T/C/2/a")));
}

void TestUpdaterWorker::bootstrapperFallbacks_data()
{
    // failure is the text written before the engine gives the bootstrapper up and installs the
    // package itself.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("failure");
    QTest::newRow("exit 2") << QStringLiteral("boot.sh") << QByteArray("#!/bin/sh\nexit 2\n")
                            << QStringLiteral("Bootstrapper stopped with exit code 2, update failed");
    // The message speaks of ten minutes even though the test lowers the limit to 1500 ms. exec
    // turns the shell into sleep, so there is one process to end and not two.
    QTest::newRow("too slow") << QStringLiteral("boot.sh") << QByteArray("#!/bin/sh\nexec sleep 30\n")
                              << QStringLiteral("Bootstrapper could not start or is taking more than 10 minutes, stopping...");
    QTest::newRow("no content") << QStringLiteral("boot.sh") << QByteArray()
                                << QStringLiteral("Expected directory 'B' cannot be found in zip file");
    // The name is refused for where it leads, before the question arises whether there is a
    // program at that place.
    QTest::newRow("outside its folder") << QStringLiteral("../../../../../../../../bin/sh") << QByteArray()
                                        << QStringLiteral("Bootstrapper program '../../../../../../../../bin/sh' lies outside its folder");
}

void TestUpdaterWorker::bootstrapperFallbacks()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, program);
    QFETCH(QString, failure);
    UpdaterWorker::setBootstrapperTimeoutForTesting(1500);
    PackageBuilder package = bootstrappedPackage(name, program);
    // bootstrappedPackage adds no file for an empty program. Without some content in B, this row
    // would already fail over the missing directory and not reach the check of the program's
    // place.
    if (program.isEmpty() && name.startsWith(QLatin1String("..")))
        package.addFile(QStringLiteral("B/readme"), "b");
    const QString zip = m_packages.filePath(QStringLiteral("fallback%1.zip").arg(++m_serial));
    QVERIFY(package.writeZip(zip));
    RecordingWorker worker(zip, 0);
    QSignalSpy states(&worker, &UpdaterWorker::updateState);
    worker.run();
    // 600000 ms are the ten minutes that the message names. They are put back before the checks,
    // which may return early, and init does not reset this limit.
    UpdaterWorker::setBootstrapperTimeoutForTesting(600000);
    // Written at error level, no failure of the run, then installed natively.
    QVERIFY2(worker.messages.contains(QStringLiteral("0 ") + failure), qPrintable(worker.messages.join(QLatin1Char('\n'))));
    QVERIFY(worker.messages.contains(QStringLiteral("0 Cannot continue bootstrapped update, retrying update natively.")));
    QVERIFY(!worker.hasFailed());
    // The failed bootstrapper sends no state, although its text is written at the error level. The
    // one state comes from the native installation that follows.
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().at(1).value<update_state_t>(), UPDATE_SUCCESS);
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/addons/T/C/2/a")));
    if (QTest::currentDataTag() == QByteArray("too slow")) {
        const QString script = QString::fromStdString(paths::getTmpDir()) + QStringLiteral("bootstrap/1/boot.sh");
        QTRY_VERIFY([&script] {
            for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
                if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QFile::encodeName(script)))
                    return false;
            }
            return true;
        }());
    }
}

void TestUpdaterWorker::bootstrapperOutputLines()
{
    // printf writes the lines a and b, an empty line and then c.
    const PackageBuilder package = bootstrappedPackage(QStringLiteral("boot.sh"), QByteArray("#!/bin/sh\nprintf 'a\\nb\\n\\nc\\n'\n"));
    const QString zip = m_packages.filePath(QStringLiteral("lines.zip"));
    QVERIFY(package.writeZip(zip));
    RecordingWorker worker(zip, 0);
    worker.run();
    // Each line becomes a message of its own and the empty one is dropped. The prefix does not
    // follow the program's name, which is boot.sh here.
    QCOMPARE(worker.messages.filter(QRegularExpression(QStringLiteral("^2 ovBootstrap: "))),
             (QStringList{QStringLiteral("2 ovBootstrap: a"), QStringLiteral("2 ovBootstrap: b"),
                          QStringLiteral("2 ovBootstrap: c")}));
}

// The test class with Q_OBJECT is declared in a source file and not in a header, so moc's output
// for it has to be included after the class.
OV_TEST_MAIN(TestUpdaterWorker)
#include "tst_updaterworker.moc"
