/*
 * Runs a plug-in's reader and turns its entries into dated log files. The constructor loads the
 * reader, opens one file per log name and only then installs the handlers; doWork afterwards
 * alternates between reading and pausing. Entries travel through a signal to writeEntry, which
 * finds the file by log name and from time to time saves the bookmark the next read starts from.
 * Two locks split the state: m_lock covers the files, m_stopLock the stop flag and the pause.
 */
#include "overseer/systemlogworker.h"

#include "addons/addonmanager.h"
#include "base/datafolders.h"
#include "base/paths.h"
#include "overseer/overseerclock.h"
#include "overseer/systemlogreaderplugin.h"
#include "platform/asidefile.h"
#include "runtime/logger.h"
#include "system/shellfunctions.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSystemLogWorker, "worker.systemlog")

namespace {

std::atomic<int> retryWaitMs{30000};

const QString pluginSubType = QStringLiteral("SystemLogReaderPlugin");

// The log names come from a plug-in outside this system and become folder
// names: a name whose folder would not lie inside the logs folder is no
// log of ours.
bool staysInsideLogsFolder(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    // Cleaning resolves the dots, and the trailing slash keeps neighbours out: with logs at
    // /x/logs, the name ../logs2 becomes /x/logs2 and is refused, as is a lone dot, which gives
    // /x/logs itself.
    const QString logs = QDir::cleanPath(QString::fromStdString(paths::getLogsDir()));
    const QString folder = QDir::cleanPath(logs + QLatin1Char('/') + name);
    return folder.startsWith(logs + QLatin1Char('/'));
}

SystemLogReaderPlugin *findPluginAddon()
{
    for (Addon *addon : AddonManager::instance()->addons()) {
        if (addon->subType() != pluginSubType)
            continue;
        if (auto *plugin = qobject_cast<SystemLogReaderPlugin *>(addon))
            return plugin;
    }
    return nullptr;
}

} // namespace

SystemLogWorker::SystemLogWorker(QObject *parent)
    : QObject(parent)
{
    // Needed for entries delivered on another thread: a queued signal copies its argument by its
    // registered type.
    qRegisterMetaType<SystemLogReader::LogMessage>();
    SystemLogReaderPlugin *addon = findPluginAddon();
    qCDebug(lcSystemLogWorker) << "system log integration plugin: " << addon;
    connect(this, &SystemLogWorker::logEntryReceived, this, &SystemLogWorker::writeEntry);
    if (!addon || !addon->ensureLoaded())
        return;
    // Null when the plug-in's root object does not declare the interface; the worker then stays
    // without a reader and doWork returns at once.
    m_reader = qobject_cast<SystemLogReader *>(addon->instance());
    if (!m_reader)
        return;
    m_logNames = m_reader->logNames();
    // One file per name: a name listed twice must not write each line twice.
    m_logNames.removeDuplicates();
    openLogFiles();
    m_reader->setMessageHandler([this](const SystemLogReader::LogMessage &message) { emit logEntryReceived(message); });
    m_reader->setReopenHandler([this] { openLogFiles(); });
}

SystemLogWorker::~SystemLogWorker()
{
    stop();
    if (m_reader) {
        // The plug-in outlives us; what it delivers from now on goes nowhere.
        m_reader->setMessageHandler([](const SystemLogReader::LogMessage &) {});
        // An empty lambda, since calling an empty std::function would throw.
        m_reader->setReopenHandler([] {});
    }
    closeLogFiles();
}

QString SystemLogWorker::bookmarkPath()
{
    return QString::fromStdString(paths::getCacheSubDir("ovOverseer")) + QStringLiteral("/lastLogTime");
}

void SystemLogWorker::setRetryWaitForTesting(int milliseconds)
{
    retryWaitMs = milliseconds;
}

void SystemLogWorker::stop()
{
    {
        QMutexLocker locker(&m_stopLock);
        if (m_stopping)
            return;
        // Set under the lock that pauseBeforeNextRead checks it with, so a stop cannot slip in
        // between its check and its wait.
        m_stopping = true;
        m_stopped.wakeAll();
    }
    // Called with m_stopLock released, so that a stop that takes long in the plug-in does not hold
    // up doWork.
    if (m_reader)
        m_reader->stop();
}

bool SystemLogWorker::pauseBeforeNextRead()
{
    QMutexLocker locker(&m_stopLock);
    // A single wait is enough: an early wake-up only shortens the pause. An interruption request
    // alone does not end the wait and is noticed afterwards.
    if (!m_stopping)
        m_stopped.wait(&m_stopLock, static_cast<unsigned long>(retryWaitMs.load()));
    return m_stopping || QThread::currentThread()->isInterruptionRequested();
}

void SystemLogWorker::doWork()
{
    qCDebug(lcSystemLogWorker) << Q_FUNC_INFO;
    if (!m_reader)
        return;
    for (;;) {
        {
            QMutexLocker locker(&m_stopLock);
            if (m_stopping)
                return;
        }
        // The bookmark is read anew each round, so a retry goes on from what was saved last.
        if (m_reader->readLog(readBookmark()))
            return;
        if (pauseBeforeNextRead())
            return;
    }
}

void SystemLogWorker::closeLogFiles()
{
    QMutexLocker locker(&m_lock);
    qDeleteAll(m_files);
    m_files.clear();
}

void SystemLogWorker::openLogFiles()
{
    QMutexLocker locker(&m_lock);
    const QString today = overseerclock::now().toString(QStringLiteral("yyyyMMdd"));
    closeLogFiles();
    for (const QString &name : qAsConst(m_logNames)) {
        if (!staysInsideLogsFolder(name)) {
            qCWarning(lcSystemLogWorker, "Skipping system log '%s': its folder would lie outside the logs folder",
                      qUtf8Printable(name));
            continue;
        }
        // Folder and file reached without following a link: the group
        // writes the logs folder.
        const std::string folder = paths::getLogDir(name.toStdString());
        const int folderFd = datafolders::open(folder, nofollowfolder::sharedModes());
        if (folderFd < 0) {
            qCWarning(lcSystemLogWorker) << "Failed to create dir" << QString::fromStdString(folder);
            continue;
        }
        const int fd = nofollowfolder::openForAppend(folderFd, (today + QStringLiteral(".log")).toStdString(),
                                                     nofollowfolder::sharedModes());
        ::close(folderFd);
        auto *file = new QFile;
        if (fd < 0 || !file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
            // When open fails the QFile has not taken the descriptor, so it is closed here; on
            // success AutoCloseHandle ties it to the file. A skipped name is missing from m_files,
            // and writeEntry drops its messages.
            if (fd >= 0)
                ::close(fd);
            delete file;
            continue;
        }
        delete m_files.value(name);
        m_files.insert(name, file);
    }
}

void SystemLogWorker::writeEntry(const SystemLogReader::LogMessage &logMessage)
{
    QMutexLocker locker(&m_lock);
    QFile *file = m_files.value(logMessage.logName);
    if (!file || !file->isOpen())
        return;
    const QDateTime time = logMessage.time.isValid() ? logMessage.time : overseerclock::now();
    file->write(Logger::formatTimestamp(time) + logMessage.text.toUtf8() + '\n');
    // Empties QFile's buffer before the bookmark moves, so that the bookmark does not run ahead of
    // the file.
    file->flush();
    // Every tenth entry: after a restart at most nine are delivered again.
    if (m_entries % 10 == 0)
        writeBookmark(logMessage.time);
    // Counts the entries of all logs together, so the bookmark is saved at the 1st, 11th and 21st.
    ++m_entries;
}

QDateTime SystemLogWorker::readBookmark() const
{
    QFile file(bookmarkPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An empty or unparsable text gives an invalid time, as a missing file does, which tells the
    // reader there is no bookmark yet.
    return QDateTime::fromString(QString::fromUtf8(file.readAll()), Qt::ISODateWithMs);
}

void SystemLogWorker::writeBookmark(const QDateTime &time)
{
    // Written aside and renamed into place: a link of the group's in the
    // cache folder is replaced, never written through.
    const QByteArray text = time.isValid() ? time.toString(Qt::ISODateWithMs).toUtf8() : QByteArray();
    if (!asidefile::write(QFile::encodeName(bookmarkPath()).toStdString(), text.toStdString()))
        qCWarning(lcSystemLogWorker, "Failed to write last log time");
}
