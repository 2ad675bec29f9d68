/*
 * Copies an X configuration file into place on machines that need it. apply() first asks
 * isNeeded(), which goes from the cheapest test to the dearest: the target file, then the driver
 * named by lspci, then the output of ddcutil. Both programs run through one helper that blocks the
 * calling thread until they end or time out. Failures are logged and not returned, so a caller of
 * apply() learns nothing of the outcome.
 */
#include "overseer/nvidiai2chotfix.h"

#include "system/shellfunctions.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <system_error>

Q_LOGGING_CATEGORY(lcNvidiaI2cHotfix, "dbus.nvidiaxorg")

namespace {

constexpr int programTimeoutMs = 30000;
const QString configName = QStringLiteral("90-nvidia-i2c.conf");

// Guards the two folder names below, which constructors read and setFoldersForTesting() writes.
QMutex testFoldersLock;
QString testSourceFolder;
QString testTargetFolder;

struct ProgramResult
{
    bool ok = false; // started and ended with exit code 0
    QByteArray output;
    QByteArray errors;
};

ProgramResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProgramResult result;
    // Fails for instance when the program is not installed; ok stays false and the error text
    // takes the place of the program's own messages.
    if (!process.waitForStarted(programTimeoutMs)) {
        result.errors = process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(programTimeoutMs)) {
        // A killed program does not count as a normal exit, so ok ends up false, yet what it had
        // printed until then is still handed back. The second wait lets the process end before its
        // output is read.
        process.kill();
        process.waitForFinished();
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

// The driver of the first VGA device in "lspci -v -mm -k" output; empty when
// none names one.
QString vgaDriver(const QByteArray &output)
{
    bool insideVga = false;
    for (const QByteArray &rawLine : output.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1String("Class:"))) {
            // Each Class line opens or closes the VGA section, so the Driver line of a sound or
            // network device is passed over. This relies on lspci printing the class of a device
            // ahead of its driver.
            insideVga = line.contains(QLatin1String("VGA"));
            continue;
        }
        if (!insideVga)
            continue;
        if (line.startsWith(QLatin1String("Driver:"))) {
            // "Driver:", a tab and "nvidia" give "nvidia". The tab has to go, because the caller
            // compares the whole string.
            QString driver = line.mid(line.indexOf(QLatin1Char(':')) + 1);
            while (driver.startsWith(QLatin1Char('\t')))
                driver.remove(0, 1);
            return driver;
        }
    }
    return {};
}

} // namespace

NvidiaI2cHotfix::NvidiaI2cHotfix()
{
    QMutexLocker locker(&testFoldersLock);
    // The folders are fixed at construction: a later setFoldersForTesting() affects only objects
    // created after it.
    m_sourceFolder = testSourceFolder.isEmpty() ? QStringLiteral("/usr/share/ddcutil/data") : testSourceFolder;
    m_targetFolder = testTargetFolder.isEmpty() ? QStringLiteral("/etc/X11/xorg.conf.d") : testTargetFolder;
    m_sourceFile = m_sourceFolder + QLatin1Char('/') + configName;
    m_targetFile = m_targetFolder + QLatin1Char('/') + configName;
}

void NvidiaI2cHotfix::setFoldersForTesting(const QString &sourceFolder, const QString &targetFolder)
{
    QMutexLocker locker(&testFoldersLock);
    testSourceFolder = sourceFolder;
    testTargetFolder = targetFolder;
}

bool NvidiaI2cHotfix::isNeeded()
{
    qCDebug(lcNvidiaI2cHotfix, "Check if nvidia hotfix is needed.");
    // An existing target ends the check before any program is started, and it also means that a
    // file already there is left as it is.
    if (QFile::exists(m_targetFile))
        return false;
    const ProgramResult lspci =
        run(QStringLiteral("lspci"), {QStringLiteral("-v"), QStringLiteral("-mm"), QStringLiteral("-k")});
    if (!lspci.ok) {
        qCCritical(lcNvidiaI2cHotfix, "lspci failed. %s", lspci.errors.trimmed().constData());
        return false;
    }
    // Another driver, or no VGA device with a driver at all, ends here, so ddcutil runs only on
    // machines with the nvidia driver.
    if (vgaDriver(lspci.output) != QLatin1String("nvidia"))
        return false;
    // ddcutil's exit code says nothing here: it fails for other reasons too.
    const ProgramResult ddcutil = run(QStringLiteral("ddcutil"), {QStringLiteral("detect")});
    // One such line is enough. If ddcutil could not be started the output is empty and the answer
    // is no.
    for (const QByteArray &line : ddcutil.output.split('\n'))
        if (line.contains("Invalid display"))
            return true;
    return false;
}

void NvidiaI2cHotfix::apply()
{
    if (!isNeeded())
        return;
    qCCritical(lcNvidiaI2cHotfix, "Apply nvidia i2c hotfix");
    if (!QFile::exists(m_sourceFile)) {
        qCCritical(lcNvidiaI2cHotfix, "Failed: %s not found. Is ddcutil installed?", qUtf8Printable(m_sourceFile));
        return;
    }
    // Passing an error code keeps the filesystem calls from throwing. create_directories sets it
    // anew, so anything is_directory left in it does not count as a failure.
    std::error_code error;
    const std::filesystem::path target(QFile::encodeName(m_targetFolder).toStdString());
    if (!std::filesystem::is_directory(target, error)) {
        std::filesystem::create_directories(target, error);
        if (error) {
            const QString reason = QString::fromStdString(error.message());
            // The same failure is logged as critical with root rights and as a warning without
            // them, where a refusal is to be expected.
            if (SystemSpecific::isElevated())
                qCCritical(lcNvidiaI2cHotfix, "Cannot create directory '%s': %s", qUtf8Printable(m_targetFolder),
                           qUtf8Printable(reason));
            else
                qCWarning(lcNvidiaI2cHotfix, "Cannot create directory '%s' (no root privileges) : %s",
                          qUtf8Printable(m_targetFolder), qUtf8Printable(reason));
        }
    }
    // Tried even when the folder could not be made: its own message says
    // what failed in the end.
    if (!QFile::copy(m_sourceFile, m_targetFile) || !QFile::exists(m_targetFile))
        qCCritical(lcNvidiaI2cHotfix, "Failed to copy file: %s to: %s", qUtf8Printable(m_sourceFile),
                   qUtf8Printable(m_targetFile));
}
