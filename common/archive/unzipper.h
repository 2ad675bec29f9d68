#pragma once

#include <functional>

#include "archive/archivefile.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

#include <quazip/quazip.h>
#include <quazip/quazipdir.h>
#include <quazip/quazipfileinfo.h>

Q_DECLARE_LOGGING_CATEGORY(lcUnzipper)

// Extracts a zip archive, or one folder of it, into a folder, reporting each
// error through err() and the progress through progressChanged().
//
// Nothing is written outside the extraction folder: an archive with an entry
// that could leave it ("..", absolute names, drive letters, backslashes), with
// two entries on one path or with an entry below a symbolic-link entry is
// refused whole before anything is written; files are never written through
// an existing symbolic link; symbolic links are only collected during
// extract() and created by createSymlinks(), and only when they resolve
// inside the folder. An extraction needs at most the declared sizes of its
// entries, which must fit the free space of the folder's volume, and an entry
// that holds more than it declares fails.
//
// Names of entries without the UTF-8 flag are read in code page 437, as
// Windows' zip tools write them.
//
// An object belongs to the thread that uses it; its signals are emitted on
// that thread. All calls block for the file operations they do. Two
// extractions into the same folder must not run at the same time.
class Unzipper : public QObject
{
    Q_OBJECT

public:
    // Opens the archive and adds up the sizes of its entries. With a
    // descriptor the archive is read through that open file (see
    // ArchiveFile::setDescriptor), zipPath only names it.
    Unzipper(QObject *parent, const QString &zipPath, int descriptor = -1);
    ~Unzipper() override;

    // True when the archive is open (already, or now for reading).
    bool open();
    void close();

    // Extracts the source folder of this archive (QuaZipDir(zip()) for the
    // whole archive) with its subfolders into target, which must exist, in
    // one walk over the archive's directory. A failed file ends the remaining
    // files of its own folder, a folder that cannot be made the folder that
    // holds it; the rest goes on and the result is false. True only when
    // every file entry of the source was written (or collected as a link).
    // Files keep the entry's execute bits and are readable by everyone and
    // never writable by others; folders made get the shared folders' mode
    // (but see setProgramTree()).
    [[nodiscard]] bool extract(const QuaZipDir &source, const QDir &target);
    // For programs that root runs: folders made are 0755 and the extractor's
    // own, files never writable by the group either, whatever the archive
    // stores.
    void setProgramTree(bool programs) { m_programTree = programs; }
    // Creates the symbolic links that the extract() calls met. A link is not
    // created (err() tells which, and the result is false) when its target is
    // absolute, or leaves the folder of its extraction on the way, or passes
    // through another link.
    bool createSymlinks();

    // Sum of the uncompressed sizes of the files written so far.
    qint64 extractedBytes() const { return m_extractedBytes; }
    // Sum of the uncompressed sizes of all entries, fixed at construction.
    qint64 totalSize() const { return m_totalSize; }
    // Sum of the uncompressed sizes of the entries whose names start with
    // prefix (case-sensitive); walks all entries on every call.
    qint64 uncompressedSize(const QString &prefix);

    QuaZip *zip() { return &m_zip; }

    // Asked before each entry of an extraction; when it answers true the
    // extraction ends there with err() and false (what was written stays).
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }

signals:
    void err(const QString &errMsg, bool abortUpdate = true);
    void progressChanged();

private:
    std::function<bool()> m_stopCheck;
    // emits err() for the first failure of the running open() or extract()
    // call only.
    void reportError(const QString &message, bool abortUpdate = true);

    struct Link
    {
        QString text;
        // The target folder of the extract() call that met the link.
        QString root;
    };

    bool extractEntries(const QString &prefix, const QDir &target, int listedFiles);
    // Makes the folder (relative to target) and the ones above it. Returns
    // the folder that could not be made, or a null string.
    QString makeFolders(const QString &relative, const QDir &target, QSet<QString> *made);
    // The archive's current entry, at name below target.
    bool extractFile(const QuaZipFileInfo64 &info, const QDir &target, const QString &name);
    // Where the current entry's data begin in the archive file; -1 when its
    // local header cannot be read.
    qint64 entryDataStart();
    // Writes the data of a stored or deflated entry, read from start, to
    // out; false on a read error, more or fewer bytes than declared, or a
    // CRC that does not match.
    bool copyEntryData(const QuaZipFileInfo64 &info, qint64 start, QIODevice &out);
    // The path lies inside the extraction folder and none of the existing
    // parts of it below the folder is a symbolic link.
    bool isSafeDestination(const QString &path, const QString &root) const;
    // The link's text, followed from where the link lies, ends inside the
    // folder of its extraction without passing through another link.
    bool leadsInside(const QString &linkPath, const Link &link) const;

    // The archive file QuaZip reads through (declared first: it outlives
    // m_zip).
    ArchiveFile m_archive;
    QuaZip m_zip;
    // The archive's directory as read at construction.
    QList<QuaZipFileInfo64> m_entries;
    // Absolute path of each link to create.
    QMap<QString, Link> m_links;
    qint64 m_extractedBytes = 0;
    qint64 m_totalSize = 0;
    std::unique_ptr<char[]> m_copyBuffer;
    // The archive's bytes of an entry on their way to the inflater.
    std::unique_ptr<char[]> m_inputBuffer;
    // Why the archive's entries may not be extracted; empty when they may.
    QString m_refusal;
    bool m_errorReported = false;
    bool m_programTree = false;
    // The target folder of the running (or last) extract() call.
    QString m_root;
};
