#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ov::test {

// An update package for the installer tests, written as an unpacked folder
// or as a zip file (QuaZip's writer). Paths are relative to the package root
// and use "/"; folders are made for every file, and addDirectory() adds an
// empty one.
class PackageBuilder
{
public:
    // The package object of a manifest that this box accepts, with elements.
    static QJsonObject manifestFor(const QJsonArray &elements);

    void setManifest(const QJsonObject &manifest);
    // Without a call the package has no manifest.json.
    void setManifestBytes(const QByteArray &bytes);
    // mode: the file's Unix permission bits.
    void addFile(const QString &path, const QByteArray &content, int mode = 0644);
    // A copy of an existing file (a built program), executable; read when
    // the package is written, so that large programs are never held whole.
    bool addProgram(const QString &path, const QString &sourceFile);
    void addDirectory(const QString &path);

    bool writeFolder(const QString &folder) const;
    bool writeZip(const QString &zipPath) const;

private:
    struct Entry
    {
        QString path;
        QByteArray content;
        int mode = 0644;
        bool directory = false;
        QString sourceFile; // content read from this file when set
    };
    QList<Entry> m_entries;
    bool m_hasManifest = false;
    QByteArray m_manifest;
};

} // namespace ov::test
