#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcOsInfo)

// The operating system and processor architecture the program runs on, and
// whether a name from a package or addon description fits them. On this
// platform the running system is GNU/Linux.
//
// One process-wide instance from instance(), created on first call and never
// destroyed; it holds no mutable state, so any thread may use it.
class OsInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(OsVariant operatingsystem READ operatingSystem CONSTANT)
    Q_PROPERTY(ArchitectureVariant architecture READ architecture CONSTANT)

public:
    enum OsVariant {
        OS_Unknown = 0,
        OS_Any = 1,
        OS_GNULinux = 2,
        OS_Windows = 3,
    };
    Q_ENUM(OsVariant)

    enum ArchitectureVariant {
        Arch_Unknown = 0,
        Arch_Any = 1,
        Arch_x86_64 = 2,
        Arch_i686 = 3,
        Arch_armv6 = 4,
        Arch_armv7 = 5,
        Arch_aarch64 = 6,
    };
    Q_ENUM(ArchitectureVariant)

    static OsInfo *instance();

    // For the instance: the architecture Qt reports
    // (QSysInfo::currentCpuArchitecture). Tests pass another running
    // architecture name.
    explicit OsInfo(const QString &runningArchitectureName, QObject *parent = nullptr);
    // The running architecture, as the instance has it; QML creates its
    // objects through this one.
    explicit OsInfo(QObject *parent = nullptr);

    OsVariant operatingSystem() const;
    // The first name of the operating-system map (in key order) that maps to
    // the running system: "GNU+Linux".
    QString operatingSystemName() const;

    QString architectureName() const;
    // Arch_Unknown, with a warning, when the running name has no mapping.
    ArchitectureVariant architecture() const;

    // The name maps to the running system or to OS_Any (exact case).
    bool isOperatingSystemCompatible(const QString &name) const;
    // The name maps to Arch_Any or to the running architecture. An unknown
    // name is false without a message; an unmapped running architecture
    // makes every name false, with a warning.
    bool isArchitectureCompatible(const QString &name) const;

private:
    const QString m_architectureName;
    const QMap<QString, OsVariant> m_operatingSystems;
    const QMap<QString, ArchitectureVariant> m_architectures;
};
