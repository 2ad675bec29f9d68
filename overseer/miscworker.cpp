/*
 * Does several small periodic jobs from one tick counter. Each doWork() call may check the
 * scheduled reboot, write missing checksum lists, look for the log-on and compare the wall clock
 * with the previous run. The reboot check derives a moment from the configured frame and the box
 * id, keeps it until the frame changes, and then lets uptime and secure spot mode veto the action.
 * Log-on and clock jumps are only reported as signals; what follows from them is up to the
 * receivers.
 */
#include "overseer/miscworker.h"

#include "base/paths.h"
#include "misc/reboot.h"
#include "misc/timezones.h"
#include "misc/toolqueries.h"
#include "overseer/overseerclock.h"
#include "overseer/overseerconfig.h"
#include "platform/asidefile.h"
#include "runtime/checksumlist.h"
#include "system/graphicalsession.h"
#include "system/powerandtime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcMiscWorker, "worker.misc")

namespace {

constexpr qint64 clockJumpToleranceMs = 300000;
// At one tick every 2 s this makes one check every 60 s, which is also the length of the shortest
// reboot window below. Changing either the tick or this count changes how reliably that window is
// hit.
constexpr int ticksPerRebootCheck = 30;

} // namespace

MiscWorker::MiscWorker(QObject *parent)
    : QObject(parent)
    , m_lastTick(overseerclock::now())
{
}

QString MiscWorker::checksumMarkerPath()
{
    return QString::fromStdString(paths::getCacheSubDir("ovOverseer")) + QStringLiteral("/lastCheckTime");
}

void MiscWorker::doWork()
{
    // The counter starts at 0, so the first run already checks.
    if (m_ticks % ticksPerRebootCheck == 0)
        checkScheduledReboot();
    if (!m_checksumsDone) {
        writeMissingChecksumLists();
        m_checksumsDone = true;
    }
    if (m_waitingForLogin && m_ticks % 2 == 0 && SystemSpecific::isGraphicalSessionUp()) {
        // Cleared before the signal goes out, so one call of waitForLogin() leads to at most one
        // loginDetected().
        m_waitingForLogin = false;
        emit loginDetected();
    }
    const QDateTime now = overseerclock::now();
    // Jumps in both directions count. The reference moves on at every run, so a clock set forward
    // by 10 minutes is reported once and the next run compares with the new time.
    if (qAbs(m_lastTick.msecsTo(now)) > clockJumpToleranceMs)
        emit timeChangeDetected();
    m_lastTick = now;
    ++m_ticks;
}

void MiscWorker::checkScheduledReboot()
{
    OverseerConfig *config = OverseerConfig::instance();
    int startHour = -1, startMinute = -1, endHour = -1, endMinute = -1;
    config->rebootFrame(startHour, startMinute, endHour, endMinute);
    if (!config->isRebootEnabled())
        return;
    const QTime start(startHour, startMinute);
    const QTime end(endHour, endMinute);
    // The moment is worked out again only when the frame differs from the stored one. Values left
    // at -1 give invalid times, which the validity test further down turns away.
    if (start != m_frameStart || end != m_frameEnd) {
        m_frameStart = start;
        m_frameEnd = end;
        const int length = start.secsTo(end);
        qint64 offset = 0;
        if (length != 0 && !config->isUninitialized()) {
            const QByteArray digest =
                QCryptographicHash::hash(config->getBoxId().toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
            // Fifteen hex digits are 60 bits and fit the 64-bit number. With a frame from 02:00 to
            // 04:00 the length is 7200 s; a remainder of 1800 puts this box at 02:30 every day,
            // since the same id gives the same digest.
            offset = static_cast<qint64>(digest.left(15).toULongLong(nullptr, 16) % static_cast<quint64>(length));
        }
        m_rebootTime = start.addSecs(static_cast<int>(offset));
        qCDebug(lcMiscWorker, "Scheduled reboot at %s", qUtf8Printable(m_rebootTime.toString(QStringLiteral("hh:mm:ss"))));
    }
    if (!m_frameStart.isValid() || !m_frameEnd.isValid() || !m_rebootTime.isValid())
        return;
    const qint64 uptime = overseerclock::uptimeSeconds();
    const QTime now = overseerclock::now().time();
    const int afterReboot = m_rebootTime.msecsTo(now);
    // The 60 s alternative serves a frame whose start and end are equal: there the first condition
    // can never hold, because the moment is the end itself.
    const bool inMoment = (m_rebootTime <= now && now < m_frameEnd) || (afterReboot >= 0 && afterReboot <= 60000);
    if (!inMoment) {
        qCDebug(lcMiscWorker, "No reboot/shutdown, not in scheduled reboot time frame (%s - %s)",
                qUtf8Printable(m_rebootTime.toString()), qUtf8Printable(m_frameEnd.toString()));
        return;
    }
    const qint64 length = m_frameStart.secsTo(m_frameEnd);
    // Prevents a second reboot in the same frame. For 02:00 to 04:00 the uptime must reach 7500 s;
    // a box rebooted at 02:30 has been up for only 5400 s when the frame closes.
    if (length + 300 <= 0 || uptime < length + 300) {
        qCDebug(lcMiscWorker, "No reboot/shutdown, uptime to low (reboot already done?)");
        return;
    }
    const bool logOff = config->isShutdownMode();
    if (anyPlayerInSecureSpotMode()) {
        qCInfo(lcMiscWorker, "Won't %s due to secure spot mode being active", logOff ? "shut down" : "reboot");
        return;
    }
    qCInfo(lcMiscWorker, "%s within scheduled reboot frame after an uptime of %.3f minutes",
           logOff ? "Shutting down" : "Rebooting", static_cast<double>(uptime) / 60.0);
    if (logOff)
        SystemSpecific::forceLogoff();
    else
        rebootUnlessDelayed();
}

void MiscWorker::writeMissingChecksumLists()
{
    QFile marker(checksumMarkerPath());
    if (marker.exists())
        return;
    qCDebug(lcMiscWorker, "Test for checksum files...");
    bool allWritten = true;
    for (const std::string &folder : {paths::getCurrentFrameworkDir(), paths::getCurrentToolsDir()}) {
        const QDir dir(QString::fromStdString(folder));
        if (dir.exists(QStringLiteral("ov.md5")))
            continue;
        // Nothing is installed there (a box run from its build has no
        // frameworks folder): no list to write; an installation writes its own.
        if (!QFileInfo::exists(dir.absolutePath())) {
            qCDebug(lcMiscWorker, "No folder '%s' to list checksums of", folder.c_str());
            continue;
        }
        if (!writeChecksumFile(dir, QStringLiteral("ov.md5"), true, true))
            allWritten = false;
    }
    // Without the marker the step runs again at the next start of the watchdog, not at the next
    // tick, since doWork() has by then noted it as done.
    if (!allWritten) {
        qCInfo(lcMiscWorker, "Could not test for checksum files...");
        return;
    }
    // Written aside and renamed into place: a link of the group's in the
    // cache folder is replaced, never written through.
    (void)asidefile::write(
        QFile::encodeName(marker.fileName()).toStdString(),
        withOwnUtcOffset(QDateTime::currentDateTime()).toString(Qt::ISODateWithMs).toLatin1().toStdString());
}
