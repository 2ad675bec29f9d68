/*
 * Answers compatibility questions by turning names into enum values through two fixed tables and
 * comparing those values with the running system's. The operating system is a compile-time
 * constant, while the architecture starts as a name and is looked up again on each call. Lookups
 * are case-sensitive, so a new spelling needs its own table entry.
 */
#include "runtime/osinfo.h"

#include <QSysInfo>

Q_LOGGING_CATEGORY(lcOsInfo, "osinfo")

namespace {

constexpr OsInfo::OsVariant runningSystem = OsInfo::OS_GNULinux;

QMap<QString, OsInfo::OsVariant> operatingSystemMap()
{
    return {
        {QStringLiteral("Any"), OsInfo::OS_Any},
        {QStringLiteral("any"), OsInfo::OS_Any},
        {QStringLiteral("GNU+Linux"), OsInfo::OS_GNULinux},
        {QStringLiteral("GNU/Linux"), OsInfo::OS_GNULinux},
        {QStringLiteral("GNULinux"), OsInfo::OS_GNULinux},
        {QStringLiteral("Windows"), OsInfo::OS_Windows},
    };
}

// The ARM variants have no names: no package names them yet.
QMap<QString, OsInfo::ArchitectureVariant> architectureMap()
{
    // Several names share one value, so a running "i386" accepts a package marked "i686": both
    // become Arch_i686.
    return {
        {QStringLiteral("Any"), OsInfo::Arch_Any},
        {QStringLiteral("any"), OsInfo::Arch_Any},
        {QStringLiteral("x86_64"), OsInfo::Arch_x86_64},
        {QStringLiteral("i686"), OsInfo::Arch_i686},
        {QStringLiteral("i386"), OsInfo::Arch_i686},
        {QStringLiteral("i486"), OsInfo::Arch_i686},
        {QStringLiteral("i586"), OsInfo::Arch_i686},
    };
}

} // namespace

OsInfo *OsInfo::instance()
{
    // Initialisation of a local static is thread-safe, so concurrent first calls still create one
    // object.
    static OsInfo *const info = new OsInfo(QSysInfo::currentCpuArchitecture());
    return info;
}

OsInfo::OsInfo(const QString &runningArchitectureName, QObject *parent)
    : QObject(parent)
    , m_architectureName(runningArchitectureName)
    , m_operatingSystems(operatingSystemMap())
    , m_architectures(architectureMap())
{
}

OsInfo::OsInfo(QObject *parent)
    : OsInfo(QSysInfo::currentCpuArchitecture(), parent)
{
}

OsInfo::OsVariant OsInfo::operatingSystem() const
{
    return runningSystem;
}

QString OsInfo::operatingSystemName() const
{
    // QMap iterates in key order and '+' sorts before '/', so "GNU+Linux" comes first. A new alias
    // that sorts earlier would change the returned name.
    for (auto it = m_operatingSystems.cbegin(); it != m_operatingSystems.cend(); ++it) {
        if (it.value() == runningSystem)
            return it.key();
    }
    return QString();
}

QString OsInfo::architectureName() const
{
    return m_architectureName;
}

OsInfo::ArchitectureVariant OsInfo::architecture() const
{
    const auto it = m_architectures.constFind(m_architectureName);
    if (it == m_architectures.cend()) {
        qCWarning(lcOsInfo, "No mapping found for architecture '%s'", qUtf8Printable(m_architectureName));
        return Arch_Unknown;
    }
    return it.value();
}

bool OsInfo::isOperatingSystemCompatible(const QString &name) const
{
    const auto it = m_operatingSystems.constFind(name);
    return it != m_operatingSystems.cend() && (it.value() == OS_Any || it.value() == runningSystem);
}

bool OsInfo::isArchitectureCompatible(const QString &name) const
{
    const auto it = m_architectures.constFind(name);
    if (it == m_architectures.cend())
        return false;
    // Looked up only after the name is known, so an unknown name never triggers the warning in
    // architecture().
    const ArchitectureVariant running = architecture();
    // Without this test, "Any" would still be accepted on an unmapped architecture.
    if (running == Arch_Unknown)
        return false;
    // Apart from Arch_Any the match is exact: "i686" is refused on x86_64.
    return it.value() == Arch_Any || it.value() == running;
}
