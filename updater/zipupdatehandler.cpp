/*
 * Serves an update package's contents by passing requests to one Unzipper, whose archive the
 * methods share. open() has to succeed first, since the lookups work on that archive. The manifest
 * and directory checks search it directly through QuaZip and report failures through err, while
 * sizes, extraction and links are left to Unzipper.
 */
#include "updater/zipupdatehandler.h"

#include "archive/unzipper.h"

#include <quazip/quazipdir.h>
#include <quazip/quazipfile.h>

ZipUpdateHandler::ZipUpdateHandler(const QString &zipPath, QObject *parent, int descriptor)
    : IUpdateHandler(zipPath, parent)
    , m_unzipper(new Unzipper(this, zipPath, descriptor))
{
    // Whatever an update installs, root's programs may run or load it.
    m_unzipper->setProgramTree(true);
    // Signal is tied to signal, so a listener connects to the handler alone.
    connect(m_unzipper, &Unzipper::err, this, &IUpdateHandler::err);
    connect(m_unzipper, &Unzipper::progressChanged, this, &IUpdateHandler::progressChanged);
}

ZipUpdateHandler::~ZipUpdateHandler() = default;

bool ZipUpdateHandler::open()
{
    return m_unzipper->open();
}

QByteArray ZipUpdateHandler::readManifest()
{
    QuaZip *zip = m_unzipper->zip();
    // A failure here gives an empty array, after err has been emitted.
    if (!zip->setCurrentFile(manifestName(), QuaZip::csSensitive)) {
        emit err(QStringLiteral("update zipfile does not contain %1").arg(manifestName()), true);
        return QByteArray();
    }
    // Built on the archive alone, a QuaZipFile reads the archive's current file, so setCurrentFile
    // must have selected the manifest before.
    QuaZipFile entry(zip);
    if (!entry.open(QIODevice::ReadOnly)) {
        emit err(QStringLiteral("could not open %1 inside of archive").arg(manifestName()), true);
        return QByteArray();
    }
    const QByteArray bytes = entry.readAll();
    entry.close();
    return bytes;
}

qint64 ZipUpdateHandler::contentSize(const QString &directory)
{
    return m_unzipper->uncompressedSize(directory);
}

qint64 ZipUpdateHandler::totalSize()
{
    return m_unzipper->totalSize();
}

bool ZipUpdateHandler::containsDirectory(const QString &directory)
{
    QuaZipDir root(m_unzipper->zip(), QStringLiteral("/"));
    root.setCaseSensitivity(QuaZip::csSensitive);
    // A missing directory and an empty one both fail, with different messages.
    if (!root.exists(directory) || !root.cd(directory)) {
        emit err(QStringLiteral("Expected directory '%1' cannot be found in zip file").arg(directory), true);
        return false;
    }
    if (root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()) {
        emit err(QStringLiteral("Directory '%1' inside the zip archive is empty").arg(directory), true);
        return false;
    }
    return true;
}

bool ZipUpdateHandler::extractDirectory(const QString &directory, const QString &target)
{
    QuaZipDir source(m_unzipper->zip(), QStringLiteral("/"));
    source.setCaseSensitivity(QuaZip::csSensitive);
    // Unlike containsDirectory, this fails without emitting err; that check has to run first if a
    // missing directory is to be reported.
    if (!source.cd(directory))
        return false;
    return m_unzipper->extract(source, QDir(target));
}

bool ZipUpdateHandler::createSymlinks()
{
    return m_unzipper->createSymlinks();
}

void ZipUpdateHandler::setStopCheck(std::function<bool()> check)
{
    m_unzipper->setStopCheck(std::move(check));
}
