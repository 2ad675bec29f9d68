/*
 * Serves an unpacked package folder as an update source: it reads the manifest, sums file sizes
 * and moves an element's folder to its target. Failures in reading the manifest or extracting go
 * out through the err signal with the abort flag set, and the method then returns an empty or
 * false result. Extraction takes the folder out of the package, so an element's size and presence
 * must be asked for before it.
 */
#include "updater/uncompressedupdatehandler.h"

#include "misc/directories.h"
#include "updater/filetree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcUncompressedUpdateHandler, "updater.impl.uncompressedupdatehandler")

UncompressedUpdateHandler::UncompressedUpdateHandler(const QString &folder, QObject *parent)
    : IUpdateHandler(folder, parent)
    , m_manifestPath(folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + manifestName())
{
}

UncompressedUpdateHandler::~UncompressedUpdateHandler() = default;

bool UncompressedUpdateHandler::open()
{
    return QFileInfo(sourcePath()).isDir();
}

QByteArray UncompressedUpdateHandler::readManifest()
{
    QFile manifest(m_manifestPath);
    if (!manifest.exists()) {
        emit err(QStringLiteral("update source does not contain %1").arg(manifestName()), true);
        return QByteArray();
    }
    if (!manifest.open(QIODevice::ReadOnly)) {
        emit err(QStringLiteral("could not open %1 inside of archive").arg(manifestName()), true);
        return QByteArray();
    }
    return manifest.readAll();
}

qint64 UncompressedUpdateHandler::contentSize(const QString &directory)
{
    qint64 size = 0;
    // An empty directory name leaves the walk at the package root, which is how totalSize covers
    // everything.
    QDirIterator it(sourcePath() + QLatin1Char('/') + directory, QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isFile())
            size += it.fileInfo().size();
    }
    return size;
}

qint64 UncompressedUpdateHandler::totalSize()
{
    return contentSize(QString());
}

bool UncompressedUpdateHandler::containsDirectory(const QString &directory)
{
    // Compares names directly below the root, so a nested path such as a/b is not found.
    return QDir(sourcePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).contains(directory);
}

bool UncompressedUpdateHandler::extractDirectory(const QString &directory, const QString &target)
{
    const QDir source(sourcePath());
    const QString from = source.absoluteFilePath(directory);
    if (!QFileInfo(from).isDir()) {
        emit err(QStringLiteral("could not switch to '%1' inside of source directory").arg(directory), true);
        return false;
    }
    const QString to = QDir(target).absolutePath();
    qCInfo(lcUncompressedUpdateHandler, "Moving content from '%s' to '%s", qUtf8Printable(from), qUtf8Printable(to));
    if (!mirrorDirectoryAsLinks(from, to, false)) {
        emit err(QStringLiteral("Failed to move content from '%1' to '%2").arg(from, to), true);
        return false;
    }
    // Moved, not copied: the package no longer holds the folder.
    filetree::removeTree(from);
    return true;
}

bool UncompressedUpdateHandler::createSymlinks()
{
    // mirrorDirectoryAsLinks has already re-created the links during extraction, so nothing is
    // left to do.
    return true;
}
