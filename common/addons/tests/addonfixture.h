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
    QFile file(folder + QStringLiteral("/addon.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(description).toJson());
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
    QFile::remove(target);
    return QFile::copy(source, target);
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
