/*
 * Collects the manifest and the entries of a package in memory and writes them out as a folder or
 * as a zip. The setters and add functions only record; writeFolder() and writeZip() are const, so
 * one builder can write the same package several times. Both share writeContent(), which takes an
 * entry's bytes from memory or streams them from its source file. The writers stop adding entries
 * at the first failure and leave behind what was written until then.
 */
#include "testsupport/packagebuilder.h"

#include "base/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <sys/stat.h>

namespace ov::test {

namespace {

// Translates Unix permission bits to Qt's flags, which QuaZipNewInfo takes. 0644 gives read and
// write for the owner and read for group and others; bits above 0777 have no counterpart here and
// are dropped.
QFileDevice::Permissions permissionsOf(int mode)
{
    QFileDevice::Permissions permissions;
    const struct
    {
        int bit;
        QFileDevice::Permissions flags;
    } bits[] = {
        {0400, QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {0200, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {0100, QFileDevice::ExeOwner | QFileDevice::ExeUser},
        {040, QFileDevice::ReadGroup},
        {020, QFileDevice::WriteGroup},
        {010, QFileDevice::ExeGroup},
        {04, QFileDevice::ReadOther},
        {02, QFileDevice::WriteOther},
        {01, QFileDevice::ExeOther},
    };
    for (const auto &entry : bits) {
        if (mode & entry.bit)
            permissions |= entry.flags;
    }
    return permissions;
}

// Writes the entry's content: its bytes, or its source file piece by piece.
bool writeContent(QIODevice &out, const QByteArray &content, const QString &sourceFile)
{
    // An empty source name selects the bytes in memory; empty content counts as written, since 0
    // bytes are asked for and 0 are reported.
    if (sourceFile.isEmpty())
        return out.write(content) == content.size();
    QFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray piece;
    // Pieces of at most 1 MiB keep the memory needed independent of the program's size.
    while (!(piece = source.read(1 << 20)).isEmpty()) {
        if (out.write(piece) != piece.size())
            return false;
    }
    // An empty read ends the loop after an error as well as at the end of the file; only the
    // latter counts as success.
    return source.atEnd();
}

} // namespace

QJsonObject PackageBuilder::manifestFor(const QJsonArray &elements)
{
    // The edition is taken from the build's own constant, so the manifest follows the edition
    // under test.
    return QJsonObject{{QStringLiteral("Architecture"), QStringLiteral("x86_64")},
                       {QStringLiteral("Platform"), QStringLiteral("GNU/Linux")},
                       {QStringLiteral("Guid"), QStringLiteral("{5d2f6c1e-test}")},
                       {QStringLiteral("Edition"), QLatin1String(ov::editionGuid)},
                       {QStringLiteral("Packages"), elements}};
}

void PackageBuilder::setManifest(const QJsonObject &manifest)
{
    setManifestBytes(QJsonDocument(manifest).toJson());
}

void PackageBuilder::setManifestBytes(const QByteArray &bytes)
{
    // A flag of its own, because empty bytes are a manifest too: the package then holds an empty
    // manifest.json.
    m_hasManifest = true;
    m_manifest = bytes;
}

void PackageBuilder::addFile(const QString &path, const QByteArray &content, int mode)
{
    m_entries.append(Entry{path, content, mode, false, QString()});
}

bool PackageBuilder::addProgram(const QString &path, const QString &sourceFile)
{
    // Only the file's existence is checked now. It is read at writing time, so it has to stay in
    // place until then; otherwise the write fails.
    if (!QFileInfo(sourceFile).isFile())
        return false;
    m_entries.append(Entry{path, QByteArray(), 0755, false, sourceFile});
    return true;
}

void PackageBuilder::addDirectory(const QString &path)
{
    m_entries.append(Entry{path, QByteArray(), 0755, true, QString()});
}

bool PackageBuilder::writeFolder(const QString &folder) const
{
    const QDir root(folder);
    // Creates the target folder itself, with its parents; an existing one is fine.
    if (!root.mkpath(QStringLiteral(".")))
        return false;
    if (m_hasManifest) {
        QFile manifest(root.filePath(QStringLiteral("manifest.json")));
        if (!manifest.open(QIODevice::WriteOnly) || manifest.write(m_manifest) != m_manifest.size())
            return false;
    }
    for (const Entry &entry : m_entries) {
        const QString path = root.filePath(entry.path);
        if (entry.directory) {
            // A folder entry ends here without a chmod, so its mode follows the umask, whereas the
            // zip records 0755 for it.
            if (!root.mkpath(entry.path))
                return false;
            continue;
        }
        // Files may name folders that were never added, so the parents are made for each file.
        if (!root.mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !writeContent(file, entry.content, entry.sourceFile))
            return false;
        file.close();
        // Set after writing, so that a mode without write permission does not hinder it, and by
        // chmod, which the umask does not touch.
        if (::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(entry.mode)) != 0)
            return false;
    }
    return true;
}

bool PackageBuilder::writeZip(const QString &zipPath) const
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    const auto add = [&zip](const QString &name, const QByteArray &content, int mode, const QString &sourceFile) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(name);
        info.setPermissions(permissionsOf(mode));
        if (!file.open(QIODevice::WriteOnly, info))
            return false;
        const bool written = writeContent(file, content, sourceFile);
        // Closed before the error is read, so that a failure while finishing the entry counts too.
        // The archive also takes only one open entry at a time.
        file.close();
        return written && file.getZipError() == 0;
    };
    bool ok = true;
    if (m_hasManifest)
        ok = add(QStringLiteral("manifest.json"), m_manifest, 0644, QString());
    for (const Entry &entry : m_entries) {
        // The trailing slash is what marks an entry without content as a folder in a zip.
        if (entry.directory)
            ok = ok && add(entry.path + QLatin1Char('/'), QByteArray(), entry.mode, QString());
        else
            ok = ok && add(entry.path, entry.content, entry.mode, entry.sourceFile);
    }
    // Closing writes the zip's central directory, so it happens after a failed entry too, and its
    // own error decides the result as well.
    zip.close();
    return ok && zip.getZipError() == 0;
}

} // namespace ov::test
