#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <string>

// Empty files and folders in the test's box root, where the media check and
// the activation look for them.
namespace boxfiles {

inline QString path(const std::string &folder, const QString &name = QString())
{
    return QString::fromStdString(folder) + name;
}

// Creates an empty file, and the folders above it.
inline void create(const QString &file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(file));
}

} // namespace boxfiles
