/*
 * Checks which system and architecture OsInfo reports on GNU/Linux and which names it accepts as
 * compatible. The data-driven cases build an OsInfo from a given architecture string, so their
 * answers do not hang on the machine's own processor, while runningSystem() asks the shared
 * instance and compares it with Qt's answer. A counting message handler lets a case show that a
 * refusal was also silent.
 */
#include "runtime/osinfo.h"

#include "testsupport/testmain.h"

#include <QMetaEnum>
#include <QSysInfo>
#include <QtTest>

namespace {

// Counts the warnings of "osinfo", to show where a case stays silent.
class OsInfoWarnings
{
public:
    // A message handler is a plain function, so its state is static and one object may live at a
    // time: a second would save handler() as its own predecessor, and the next other message would
    // recurse without end.
    OsInfoWarnings() { s_count = 0; s_previous = qInstallMessageHandler(&handler); }
    ~OsInfoWarnings() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Counted warnings stop here; everything else goes on to the handler that was installed
        // before, so QtTest still sees it.
        if (type == QtWarningMsg && qstrcmp(context.category, "osinfo") == 0)
            ++s_count;
        else
            s_previous(type, context, message);
    }
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class TestOsInfo : public QObject
{
    Q_OBJECT

private slots:
    void runningSystem();
    void operatingSystemCompatible_data();
    void operatingSystemCompatible();
    void architectureCompatible_data();
    void architectureCompatible();
    void unmappedRunningArchitecture();
};

void TestOsInfo::runningSystem()
{
    OsInfo *info = OsInfo::instance();
    QCOMPARE(OsInfo::instance(), info);
    QCOMPARE(info->operatingSystem(), OsInfo::OS_GNULinux);
    // First in key order of the names that map to the running system.
    QCOMPARE(info->operatingSystemName(), QStringLiteral("GNU+Linux"));
    QCOMPARE(info->architectureName(), QSysInfo::currentCpuArchitecture());

    // QML reads the constant properties and the enumerations by these names.
    QCOMPARE(info->property("operatingsystem").value<OsInfo::OsVariant>(), OsInfo::OS_GNULinux);
    QCOMPARE(info->property("architecture").value<OsInfo::ArchitectureVariant>(), info->architecture());
    // keyToValue() gives -1 for an unknown key, so a renamed enumerator fails here as well as a
    // renumbered one.
    QCOMPARE(QMetaEnum::fromType<OsInfo::OsVariant>().keyToValue("OS_Windows"), 3);
    QCOMPARE(QMetaEnum::fromType<OsInfo::ArchitectureVariant>().keyToValue("Arch_aarch64"), 6);
}

void TestOsInfo::operatingSystemCompatible_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compatible");

    QTest::newRow("GNU+Linux") << "GNU+Linux" << true;
    QTest::newRow("GNU/Linux") << "GNU/Linux" << true;
    QTest::newRow("GNULinux") << "GNULinux" << true;
    QTest::newRow("Any") << "Any" << true;
    QTest::newRow("any") << "any" << true;
    QTest::newRow("Windows") << "Windows" << false;
    QTest::newRow("gnu/linux") << "gnu/linux" << false;
    // Case matters: "Any" and "any" are both accepted, but no other spelling follows from that.
    QTest::newRow("ANY") << "ANY" << false;
    QTest::newRow("empty") << "" << false;
}

void TestOsInfo::operatingSystemCompatible()
{
    QFETCH(QString, name);
    QFETCH(bool, compatible);
    QCOMPARE(OsInfo(QStringLiteral("x86_64")).isOperatingSystemCompatible(name), compatible);
}

void TestOsInfo::architectureCompatible_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compatible");

    QTest::newRow("x86_64-on-x86_64") << "x86_64" << "x86_64" << true;
    QTest::newRow("any-on-x86_64") << "x86_64" << "any" << true;
    QTest::newRow("Any-on-x86_64") << "x86_64" << "Any" << true;
    QTest::newRow("i386-on-x86_64") << "x86_64" << "i386" << false;
    QTest::newRow("amd64-is-unknown") << "x86_64" << "amd64" << false;
    QTest::newRow("empty") << "x86_64" << "" << false;
    QTest::newRow("X86_64-case") << "x86_64" << "X86_64" << false;
    // The 32-bit x86 names stand for one another in both directions, while i386 on x86_64 is
    // refused above.
    QTest::newRow("i386-on-i686") << "i686" << "i386" << true;
    QTest::newRow("i586-on-i386") << "i386" << "i586" << true;
    QTest::newRow("x86_64-on-i686") << "i686" << "x86_64" << false;
}

void TestOsInfo::architectureCompatible()
{
    QFETCH(QString, running);
    QFETCH(QString, name);
    QFETCH(bool, compatible);

    // Installed before the OsInfo is built, so a warning from its constructor would count too.
    OsInfoWarnings warnings;
    QCOMPARE(OsInfo(running).isArchitectureCompatible(name), compatible);
    QCOMPARE(warnings.count(), 0);
}

void TestOsInfo::unmappedRunningArchitecture()
{
    const OsInfo info(QStringLiteral("riscv64"));
    // ignoreMessage() covers one message and fails the test if it does not come. The second call
    // below therefore shows that the warning is repeated for each question.
    QTest::ignoreMessage(QtWarningMsg, "No mapping found for architecture 'riscv64'");
    QCOMPARE(info.architecture(), OsInfo::Arch_Unknown);
    QTest::ignoreMessage(QtWarningMsg, "No mapping found for architecture 'riscv64'");
    // Even "Any" is refused when the running architecture is unknown.
    QVERIFY(!info.isArchitectureCompatible(QStringLiteral("Any")));

    // A name without a mapping is refused before the running one is looked at.
    OsInfoWarnings warnings;
    QVERIFY(!info.isArchitectureCompatible(QStringLiteral("amd64")));
    QCOMPARE(warnings.count(), 0);
}

OV_TEST_MAIN(TestOsInfo)
#include "tst_osinfo.moc"
