/*
 * Feeds addon.json descriptions to the addon factory and checks which ones become addons, of which
 * kind, and which are refused with which warning. A typical case installs a version folder under a
 * fresh addon home, copies in a program or library where one is needed, announces the expected
 * warning, and then creates the addon from that folder. The addon classes registered in
 * initTestCase must be known to the factory before the library and plug-in cases run. Cases about
 * loading go on to call ensureLoaded() or to start the program, because for some kinds creation
 * and loading are separate steps.
 */
#include "addonfixture.h"

#include "addons/addonfactory.h"
#include "addons/execaddon.h"
#include "addons/helperbinaryaddon.h"
#include "addons/libraryaddon.h"
#include "addons/qpluginaddon.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QJsonArray>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// A program's library addon: loads its library and asks it for a number.
class TestLibraryAddon : public LibraryAddon
{
    Q_OBJECT

public:
    // The factory is handed nothing but the class's meta object, and a constructor can be called
    // through a meta object only if it is Q_INVOKABLE. Dropping the macro or changing the
    // parameter types would break creation by sub type.
    Q_INVOKABLE explicit TestLibraryAddon(QObject *parent = nullptr, const QString &componentName = {},
                                          const QString &path = {}, const QString &subType = {}, int abi = 0)
        : LibraryAddon(parent, componentName, path, subType, abi)
    {
    }

    // Stays 0 until the library's function has been called, so reading 42 later proves that the
    // code inside the library really ran.
    int answer = 0;

protected:
    // Succeeds only if the library loads and also exports the expected function. An absent file, a
    // file that is no shared object and a missing symbol all end in false.
    bool loadAddonImplementation() override
    {
        if (!library()->load())
            return false;
        // The lookup goes by plain symbol name, which works because the test library declares the
        // function extern "C". resolve() returns an untyped function pointer, so the cast has to
        // match the real signature, int without parameters.
        auto function = reinterpret_cast<int (*)()>(library()->resolve("ov_test_library_answer"));
        answer = function ? function() : 0;
        // Success depends on the symbol being found, not on the number: a function that returned 0
        // would still count as loaded.
        return function != nullptr;
    }
};

// Adds no behaviour to QPluginAddon. It gives the factory a concrete class to register, whose name
// the descriptions can then use as their SubType.
class TestPluginAddon : public QPluginAddon
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TestPluginAddon(QObject *parent = nullptr, const QString &componentName = {},
                                         const QString &path = {}, const QString &subType = {}, int abi = 0)
        : QPluginAddon(parent, componentName, path, subType, abi)
    {
    }
};

// Registered by mistake as a library kind.
class NotAnAddon : public QObject
{
    Q_OBJECT

public:
    // Takes the same parameter types as the two addon classes above, so the argument list does not
    // set it apart. What makes it unusable is its base class, which is QObject and not Addon.
    Q_INVOKABLE explicit NotAnAddon(QObject *parent = nullptr, const QString & = {}, const QString & = {},
                                    const QString & = {}, int = 0)
        : QObject(parent)
    {
    }
};

// A slot whose name ends in _data fills a table, and Qt Test runs the slot of the same name once
// per row. Rows therefore behave like cases of their own, and each one that calls freshBase() gets
// a new addon home.
class TestAddonFactory : public QObject
{
    Q_OBJECT

    QString m_base;
    // Counts on through the whole run, since Qt Test uses one object for all slots and rows.
    // Resetting it would let two rows share a folder.
    int m_counter = 0;

    // A fresh addon home per case, so that cases never see each other's files.
    QString freshBase()
    {
        // The increment comes first, so the homes are named factory1, factory2 and so on below the
        // install root's addons folder.
        return addonfixture::installRoot() + QStringLiteral("/addons/factory%1").arg(++m_counter);
    }

    // Expects the version folder as addonfixture::install() returns it, not the path of the
    // description. The result is empty when the factory refuses the addon.
    static std::unique_ptr<Addon> create(const QString &versionFolder)
    {
        // The factory returns a bare pointer. Wrapping it at once means the addon is deleted even
        // when a failing check leaves the case early.
        return std::unique_ptr<Addon>(
            AddonFactory::instance()->createAddon(versionFolder + QStringLiteral("/addon.json")));
    }

private slots:
    void initTestCase()
    {
        // Registration happens once for the whole run. The descriptions below pick one of these
        // classes by writing its class name into SubType.
        AddonFactory::instance()->registerLibraryAddonType(&TestLibraryAddon::staticMetaObject);
        // Registered on purpose although it is no addon, so that the "class-not-an-addon" row
        // tests something other than an unknown sub type.
        AddonFactory::instance()->registerLibraryAddonType(&NotAnAddon::staticMetaObject);
        AddonFactory::instance()->registerPluginAddonType(&TestPluginAddon::staticMetaObject);
    }

    // Each row holds a description, the expected kind as a number and the expected name. A kind of
    // -1 means that no addon may come out.
    void readsEachKind_data()
    {
        QTest::addColumn<QJsonObject>("description");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");

        // The kind is written "exec" here, "Helper" and "NOP" below, so the rows together also
        // check that the case of AddonType does not matter.
        QJsonObject exec = addonfixture::description(QStringLiteral("runner"), QStringLiteral("exec"),
                                                     QStringLiteral("Oneshot"), QStringLiteral("bin/run"));
        exec.insert(QStringLiteral("Arguments"), QStringLiteral("-a 1"));
        // ForceChild is left out of this description, and the test expects it to read as false.
        // KeepAlive is present as a real boolean and has to come through as true.
        exec.insert(QStringLiteral("KeepAlive"), true);
        QTest::newRow("exec-lower-case") << exec << int(Addon::Exec) << QStringLiteral("runner");
        QTest::newRow("helper") << addonfixture::description(QStringLiteral("auth"), QStringLiteral("Helper"),
                                                             QStringLiteral("x"), QStringLiteral("auth"))
                                << int(Addon::Helper) << QStringLiteral("auth");
        QTest::newRow("nop-upper-case") << addonfixture::description(QStringLiteral("idle"), QStringLiteral("NOP"),
                                                                     QStringLiteral("x"), QStringLiteral("none"))
                                        << int(Addon::Nop) << QStringLiteral("idle");
        QJsonObject numberName = addonfixture::description(QString(), QStringLiteral("Nop"), QStringLiteral("x"),
                                                           QStringLiteral("none"));
        // Replaces the empty text by a number. The field is then present but of the wrong type,
        // which gives an addon with an empty name and not the "missing" refusal.
        numberName.insert(QStringLiteral("Name"), 5);
        QTest::newRow("name-not-text") << numberName << int(Addon::Nop) << QString();
        QTest::newRow("unknown-kind") << addonfixture::description(QStringLiteral("s"), QStringLiteral("Script"),
                                                                   QStringLiteral("x"), QStringLiteral("s"))
                                      << -1 << QString();
    }

    void readsEachKind()
    {
        QFETCH(QJsonObject, description);
        QFETCH(int, kind);
        QFETCH(QString, name);
        const QString folder = addonfixture::install(freshBase(), QStringLiteral("a"), description);
        const std::unique_ptr<Addon> addon = create(folder);
        // No warning is announced for the unknown kind; the row checks just that nothing is
        // created.
        if (kind < 0) {
            QVERIFY(!addon);
            return;
        }
        QVERIFY(addon);
        QCOMPARE(int(addon->kind()), kind);
        QCOMPARE(addon->name(), name);
        QCOMPARE(addon->subType(), description.value(QStringLiteral("SubType")).toString());
        // File is relative to the version folder: "bin/run" has to come back as the folder's path
        // followed by "/bin/run".
        QCOMPARE(addon->file(), folder + QLatin1Char('/') + description.value(QStringLiteral("File")).toString());
        // Creating an addon of these kinds must not load it yet. Library addons differ, see
        // libraryAddons().
        QVERIFY(!addon->isLoaded());
        // The cast gives null for the helper and Nop rows, so these checks apply to the exec row
        // alone.
        if (auto *execAddon = qobject_cast<ExecAddon *>(addon.get())) {
            QCOMPARE(execAddon->arguments(), QStringLiteral("-a 1"));
            QVERIFY(execAddon->keepAlive());
            QVERIFY(!execAddon->forceChild());
        }
    }

    // Each optional field is present with the wrong JSON type: text for KeepAlive, a number for
    // ForceChild, an array for Arguments. The addon must still be created, with each value falling
    // back to false or empty text instead of being converted.
    void flagsOfAnotherTypeReadAsFalse()
    {
        QJsonObject description = addonfixture::description(QStringLiteral("r"), QStringLiteral("Exec"),
                                                             QStringLiteral("Oneshot"), QStringLiteral("run"));
        description.insert(QStringLiteral("KeepAlive"), QStringLiteral("true"));
        description.insert(QStringLiteral("ForceChild"), 1);
        description.insert(QStringLiteral("Arguments"), QJsonArray{QStringLiteral("-a")});
        const std::unique_ptr<Addon> addon = create(addonfixture::install(freshBase(), QStringLiteral("r"), description));
        auto *execAddon = qobject_cast<ExecAddon *>(addon.get());
        QVERIFY(execAddon);
        QVERIFY(!execAddon->keepAlive());
        QVERIFY(!execAddon->forceChild());
        QCOMPARE(execAddon->arguments(), QString());
    }

    // The first rows take a complete Nop description and drop one required field each. The last
    // two show that ABI is required as well, but for the library and plug-in kinds; the Nop rows
    // of readsEachKind() pass without it.
    void missingFieldIsNamed_data()
    {
        QTest::addColumn<QJsonObject>("description");
        QTest::addColumn<QString>("field");
        const QJsonObject full = addonfixture::description(QStringLiteral("n"), QStringLiteral("Nop"),
                                                           QStringLiteral("x"), QStringLiteral("f"));
        for (const char *key : {"Name", "AddonType", "SubType", "File"}) {
            // Works on a copy, so that each row lacks exactly one field and the removals do not
            // add up.
            QJsonObject without = full;
            without.remove(QLatin1String(key));
            QTest::newRow(key) << without << QString::fromLatin1(key);
        }
        // With two fields gone the warning must name Name and not File, which pins down that the
        // check stops at the first missing field in its order.
        QJsonObject nameAndFile = full;
        nameAndFile.remove(QStringLiteral("Name"));
        nameAndFile.remove(QStringLiteral("File"));
        QTest::newRow("first-missing-wins") << nameAndFile << QStringLiteral("Name");
        QTest::newRow("lib-without-abi") << addonfixture::description(QStringLiteral("l"), QStringLiteral("Lib"),
                                                                      QStringLiteral("TestLibraryAddon"),
                                                                      QStringLiteral("l"))
                                         << QStringLiteral("ABI");
        QTest::newRow("qtlib-without-abi") << addonfixture::description(QStringLiteral("p"), QStringLiteral("qtlib"),
                                                                        QStringLiteral("TestPluginAddon"),
                                                                        QStringLiteral("p"))
                                           << QStringLiteral("ABI");
    }

    void missingFieldIsNamed()
    {
        QFETCH(QJsonObject, description);
        QFETCH(QString, field);
        const QString folder = addonfixture::install(freshBase(), QStringLiteral("m"), description);
        // Has to come before the creation. Qt Test fails the case if the announced message does
        // not turn up, so this line checks the text of the warning and does more than hide it.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Metadata field '%1' is missing! Skipping addon.").arg(field)));
        QVERIFY(!create(folder));
    }

    // Covers two different failures: a description that exists but is not valid JSON, and one that
    // cannot be opened because its folder does not exist.
    void unreadableDescriptionsGiveNothing()
    {
        const QString base = freshBase();
        const QString folder = addonfixture::install(base, QStringLiteral("broken"), {});
        QFile file(folder + QStringLiteral("/addon.json"));
        // Overwrites the description the fixture wrote. Truncating matters, as leftover bytes of
        // the old content would change what the parser sees.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The object breaks off right after the colon, so the parser meets the end of the file
        // where it needs a value.
        file.write("{ \"Name\": ");
        // Closing writes out the buffered text before the factory opens the same file.
        file.close();
        // A pattern is used because the reason after the colon is the parser's own wording; the
        // check just requires that there is one.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to parse addon metadata, reason: .+")));
        QVERIFY(!create(folder));

        QTest::ignoreMessage(QtWarningMsg, "Failed to open addon metadata");
        QVERIFY(!AddonFactory::instance()->createAddon(base + QStringLiteral("/nothing/addon.json")));
    }

    // An empty "installed" puts no library in place, and an empty "warning" means that no
    // particular message is demanded. It does not claim that the factory stays silent.
    void libraryAddons_data()
    {
        QTest::addColumn<QString>("subType");
        QTest::addColumn<QString>("installed");  // what lies at <File>.so
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("created");
        QTest::newRow("registered-and-loaded") << QStringLiteral("TestLibraryAddon") << QStringLiteral("library")
                                               << QString() << true;
        QTest::newRow("unregistered-sub-type") << QStringLiteral("HWSupportPlugin") << QStringLiteral("library")
                                               << QStringLiteral("Addons of sub type 'HWSupportPlugin' are not supported, ignoring")
                                               << false;
        QTest::newRow("missing-library") << QStringLiteral("TestLibraryAddon") << QString() << QString() << false;
        QTest::newRow("not-a-library") << QStringLiteral("TestLibraryAddon") << QStringLiteral("text") << QString()
                                       << false;
        QTest::newRow("class-not-an-addon") << QStringLiteral("NotAnAddon") << QStringLiteral("library")
                                            << QString() << false;
    }

    // File says "hwsupport" while the file on disk is "hwsupport.so": a description names the
    // library without its suffix.
    void libraryAddons()
    {
        QFETCH(QString, subType);
        QFETCH(QString, installed);
        QFETCH(QString, warning);
        QFETCH(bool, created);
        QJsonObject description = addonfixture::description(QStringLiteral("hw"), QStringLiteral("Lib"), subType,
                                                            QStringLiteral("hwsupport"));
        description.insert(QStringLiteral("ABI"), 3);
        const QString folder = addonfixture::install(freshBase(), QStringLiteral("hw"), description);
        // The "text" variant copies the folder's own addon.json under the library's name, so the
        // file exists and is readable but cannot be loaded. That keeps it apart from the row where
        // the file is absent.
        if (installed == QLatin1String("library"))
            QVERIFY(addonfixture::copyInto(folder, ov::test::helperPath(QStringLiteral("ov_test_library.so")),
                                           QStringLiteral("hwsupport.so")));
        else if (installed == QLatin1String("text"))
            QVERIFY(addonfixture::copyInto(folder, folder + QStringLiteral("/addon.json"), QStringLiteral("hwsupport.so")));
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

        const std::unique_ptr<Addon> addon = create(folder);
        QCOMPARE(bool(addon), created);
        if (!created)
            return;
        auto *library = qobject_cast<TestLibraryAddon *>(addon.get());
        QVERIFY(library);
        // No ensureLoaded() comes before this check: a Lib addon is already loaded when the
        // factory returns it, which is why a bad library leads to no addon at all.
        QVERIFY(library->isLoaded());
        QCOMPARE(library->answer, 42);
        // The 3 from the description has to arrive through the constructor's last parameter, whose
        // default is 0.
        QCOMPARE(library->abi(), 3);
        QCOMPARE(library->libraryDirectory(), folder);
    }

    // Plug-in addons are created without touching the plug-in. The case checks the state on both
    // sides of ensureLoaded(), then looks at the object the plug-in supplies.
    void pluginAddonsLoadOnDemand()
    {
        QJsonObject description = addonfixture::description(QStringLiteral("input"), QStringLiteral("Qtlib"),
                                                            QStringLiteral("TestPluginAddon"), QStringLiteral("input"));
        description.insert(QStringLiteral("ABI"), 2);
        const QString folder = addonfixture::install(freshBase(), QStringLiteral("input"), description);
        QVERIFY(addonfixture::copyInto(folder, ov::test::helperPath(QStringLiteral("ov_test_plugin.so")),
                                       QStringLiteral("input.so")));

        const std::unique_ptr<Addon> addon = create(folder);
        auto *plugin = qobject_cast<TestPluginAddon *>(addon.get());
        QVERIFY(plugin);
        QVERIFY(!plugin->isLoaded());
        QCOMPARE(plugin->abi(), 2);
        QVERIFY(plugin->ensureLoaded());
        QVERIFY(plugin->instance());
        // The class name belongs to the object defined in the test plug-in, so a match shows that
        // the instance came out of input.so.
        QCOMPARE(plugin->instance()->metaObject()->className(), "TestInputPlugin");
    }

    // The file is a proper shared library but carries no Qt plug-in data. Creation still succeeds,
    // since nothing is loaded at that point; the failure shows in ensureLoaded(), and instance()
    // then stays null.
    void libraryThatIsNoPluginDoesNotLoad()
    {
        QJsonObject description = addonfixture::description(QStringLiteral("input"), QStringLiteral("Qtlib"),
                                                            QStringLiteral("TestPluginAddon"), QStringLiteral("input"));
        description.insert(QStringLiteral("ABI"), 2);
        const QString folder = addonfixture::install(freshBase(), QStringLiteral("input"), description);
        QVERIFY(addonfixture::copyInto(folder, ov::test::helperPath(QStringLiteral("ov_test_library.so")),
                                       QStringLiteral("input.so")));
        const std::unique_ptr<Addon> addon = create(folder);
        QVERIFY(addon);
        QVERIFY(!addon->ensureLoaded());
        QVERIFY(!static_cast<QPluginAddon *>(addon.get())->instance());
    }

    // The recorded count leaves out the program's own name. "exit -v" is split into two arguments
    // and "extra" from startProcess() follows, which makes argc=3; without Arguments "extra"
    // stands alone, which makes argc=1.
    void helperAddonsStartOnDemand_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("with-arguments") << QStringLiteral("exit -v") << QStringLiteral("argc=3 args=exit|-v|extra");
        QTest::newRow("no-arguments") << QString() << QStringLiteral("argc=1 args=extra");
    }

    void helperAddonsStartOnDemand()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, recorded);
        QJsonObject description = addonfixture::description(QStringLiteral("auth"), QStringLiteral("Helper"),
                                                            QStringLiteral("x"), QStringLiteral("auth"));
        // In the row without arguments the field is left out altogether instead of being written
        // as empty text.
        if (!arguments.isEmpty())
            description.insert(QStringLiteral("Arguments"), arguments);
        const QString folder = addonfixture::install(freshBase(), QStringLiteral("auth"), description);
        QVERIFY(addonfixture::copyInto(folder, ov::test::helperPath(QStringLiteral("addon_program")),
                                       QStringLiteral("auth")));
        // The helper is expected to run with the data root as its working folder, and a process
        // cannot be started in a folder that does not exist.
        QVERIFY(QDir().mkpath(ov::test::boxRoot().dataRoot()));
        const QString record = folder + QStringLiteral("/record.txt");
        // A child receives its environment when it starts, so the variable must be set before
        // startProcess().
        qputenv("OV_ADDON_RECORD", QFile::encodeName(record));

        const std::unique_ptr<Addon> addon = create(folder);
        auto *helper = qobject_cast<HelperBinaryAddon *>(addon.get());
        QVERIFY(helper);
        QVERIFY(helper->ensureLoaded());
        QProcess *process = helper->startProcess({QStringLiteral("extra")});
        // The process is a child object of the addon and is deleted with it, so the caller must
        // not delete it or use it after the addon is gone.
        QCOMPARE(process->parent(), helper);
        QVERIFY2(process->waitForFinished(10000), qPrintable(process->errorString()));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString line = QString::fromLocal8Bit(file.readAll()).trimmed();
        // The blank on either side is part of the match. Without the one behind the path, a
        // working folder whose name merely begins with the data root would pass too.
        QVERIFY2(line.contains(QStringLiteral(" cwd=") + ov::test::boxRoot().dataRoot() + QLatin1Char(' ')),
                 qPrintable(line));
        QVERIFY2(line.endsWith(recorded), qPrintable(line));
    }

    void helperThatCannotRunIsNotLoaded()
    {
        const QString folder = addonfixture::install(
            freshBase(), QStringLiteral("auth"),
            addonfixture::description(QStringLiteral("auth"), QStringLiteral("Helper"), QStringLiteral("x"),
                                      QStringLiteral("auth")));
        QVERIFY(addonfixture::copyInto(folder, folder + QStringLiteral("/addon.json"), QStringLiteral("auth")));
        // Leaves the file without an execute bit for anyone. Not even root can run such a file, so
        // the case holds whichever user runs the tests.
        QFile::setPermissions(folder + QStringLiteral("/auth"), QFile::ReadOwner | QFile::WriteOwner);
        const std::unique_ptr<Addon> addon = create(folder);
        // As with plug-ins, creation succeeds and the trouble shows only when the addon is to be
        // loaded.
        QVERIFY(addon);
        QVERIFY(!addon->ensureLoaded());
    }

    // A change reads "target what [group]". The target is folder, home or program; the second word
    // is an octal mode, "owner" or "link"; a third word "group" also moves the target to another
    // group. So "folder 0775 group" sets mode 0775 on the version folder and then changes its
    // group.
    void untrustedAddonsAreRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("problem");  // empty: accepted
        QTest::newRow("world-writable-version-folder") << QStringLiteral("folder 0777") << QStringLiteral("is writable by all users");
        QTest::newRow("world-writable-program") << QStringLiteral("program 0777") << QStringLiteral("is writable by all users");
        QTest::newRow("world-writable-addon-home") << QStringLiteral("home 0777") << QStringLiteral("is writable by all users");
        QTest::newRow("group-writable-other-group") << QStringLiteral("folder 0775 group") << QStringLiteral("is writable by another group");
        QTest::newRow("foreign-owner") << QStringLiteral("program owner") << QStringLiteral("belongs to another user");
        QTest::newRow("program-links-outside") << QStringLiteral("program link") << QStringLiteral("lies outside the install root");
        // What the tools' group may change, a root program never runs.
        QTest::newRow("group-writable-tools-group")
            << QStringLiteral("folder 0775") << (::geteuid() == 0 ? QStringLiteral("can be written by its group") : QString());
        // The same mode has two outcomes: refused when the tests run as root, accepted otherwise.
        // This row repeats the folder row above for the program file.
        QTest::newRow("group-writable-program-tools-group")
            << QStringLiteral("program 0775") << (::geteuid() == 0 ? QStringLiteral("can be written by its group") : QString());
    }

    void untrustedAddonsAreRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, problem);
        const QString base = freshBase();
        const QString folder = addonfixture::install(
            base, QStringLiteral("run"),
            addonfixture::description(QStringLiteral("run"), QStringLiteral("Exec"), QStringLiteral("Oneshot"),
                                      QStringLiteral("run")));
        const QString program = folder + QStringLiteral("/run");
        QVERIFY(addonfixture::copyInto(folder, ov::test::helperPath(QStringLiteral("addon_program")),
                                       QStringLiteral("run")));
        const QStringList parts = change.split(QLatin1Char(' '));
        // "home" is the addon's own folder one level above the version folder. Changing it shows
        // that the check looks beyond the file and the folder it lies in.
        const QString target = parts.at(0) == QLatin1String("folder") ? folder
                               : parts.at(0) == QLatin1String("home") ? base + QStringLiteral("/run")
                                                                      : program;
        const QByteArray path = QFile::encodeName(target);
        // value(2) gives empty text when there is no third word, where at(2) would be out of
        // range. Without root these rows are skipped, not failed.
        if ((parts.at(1) == QLatin1String("owner") || parts.value(2) == QLatin1String("group")) && ::geteuid() != 0)
            QSKIP("Giving a file to another user or group takes root");
        if (parts.at(1) == QLatin1String("owner")) {
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        } else if (parts.at(1) == QLatin1String("link")) {
            // A link cannot be created over an existing name, so the copied program has to go
            // first.
            QFile::remove(program);
            QVERIFY(QFile::link(QStringLiteral("/bin/true"), program));
        } else {
            // The mode is parsed in base 8, so the text "0775" becomes the permission bits 0775.
            // Read as decimal it would set quite different bits.
            QCOMPARE(::chmod(path.constData(), parts.at(1).toUInt(nullptr, 8)), 0);
        }
        // An owner of -1 leaves the owner as it is. Only the group changes, so the row cannot be
        // refused for its owner instead.
        if (parts.value(2) == QLatin1String("group"))
            QCOMPARE(::chown(path.constData(), uid_t(-1), 65534), 0);

        // The problem text is escaped so that it is matched literally inside the pattern. Accepted
        // rows announce nothing.
        if (!problem.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing addon file '.*': .*")
                                                                  + QRegularExpression::escape(problem)));
        const std::unique_ptr<Addon> addon = create(folder);
        QCOMPARE(bool(addon), problem.isEmpty());
    }

    void descriptionOutsideTheInstallRootIsRefused()
    {
        // The folder lies inside the test box but beside the install root, so its place is what
        // the warning has to complain about.
        const QString folder = addonfixture::install(
            ov::test::boxRoot().prefix() + QStringLiteral("/elsewhere"), QStringLiteral("n"),
            addonfixture::description(QStringLiteral("n"), QStringLiteral("Nop"), QStringLiteral("x"), QStringLiteral("f")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing addon file .*lies outside the install root$")));
        QVERIFY(!create(folder));
    }
};

// The include below brings in this file's moc output, which is needed because the Q_OBJECT classes
// are defined in a .cpp file and not in a header.
OV_TEST_MAIN(TestAddonFactory)
#include "tst_addonfactory.moc"
