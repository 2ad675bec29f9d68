#pragma once

#include "testsupport/boxroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Installs addons the way update packages do: <base>/<addon>/<version>/
// holding addon.json and its files, and <base>/<addon>/current linking to
// the version folder.
namespace addonfixture {

// The mode the installer gives a folder, whatever the umask: root's programs
// load nothing from below a folder that others may write.
constexpr QFileDevice::Permissions installedFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// A folder inside an addon's version folder, as the installer makes it.
inline bool makeFolder(const QString &path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, installedFolder);
}

inline QString installRoot()
{
    return ov::test::boxRoot().installRoot();
}

// Writes the description (and makes the "current" link unless linked is
// false); returns the version folder.
inline QString install(const QString &base, const QString &addon, const QJsonObject &description,
                       bool linked = true, const QString &version = QStringLiteral("1.0"))
{
    const QString home = base + QLatin1Char('/') + addon;
    const QString folder = home + QLatin1Char('/') + version;
    QDir().mkpath(folder);
    const QString root = ov::test::boxRoot().prefix();
    for (QString made = folder; made.startsWith(root + QLatin1Char('/')); made = QFileInfo(made).path())
        QFile::setPermissions(made, installedFolder);
    QFile file(folder + QStringLiteral("/addon.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(description).toJson());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                            | QFileDevice::ReadOther);
    }
    if (linked) {
        QFile::remove(home + QStringLiteral("/current"));
        QFile::link(version, home + QStringLiteral("/current"));
    }
    return folder;
}

// Copies a built file (a helper program, a library) into the version folder.
inline bool copyInto(const QString &folder, const QString &source, const QString &name)
{
    const QString target = folder + QLatin1Char('/') + name;
    QFile::setPermissions(folder, installedFolder);
    QFile::remove(target);
    return QFile::copy(source, target)
           && QFile::setPermissions(target, QFile::permissions(target) & ~(QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

inline QJsonObject description(const QString &name, const QString &type, const QString &subType,
                               const QString &file)
{
    return QJsonObject{{QStringLiteral("Name"), name},
                       {QStringLiteral("AddonType"), type},
                       {QStringLiteral("SubType"), subType},
                       {QStringLiteral("File"), file}};
}

} // namespace addonfixture
