/*
 * Four schedules decide on each run what is due, and the box status, the tool list and the log
 * upload go out through the shared client. The tool check comes first because the mode it returns
 * already steers the sends of the same run. A log upload clears its progress map, sends one part
 * at once and leaves the part timer to call for the others. A forced run takes the same sends
 * without asking the schedules, then restarts all four.
 */
#include "downlink/logsendworker.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "settings/settingkeys.h"

#include <QTimer>

Q_LOGGING_CATEGORY(lcLogSend, "worker.logsend")

namespace {

// Walks both maps in step, which works because QMap iterates in key order. The size test comes
// first so that the second iterator cannot run past its end.
bool sameTools(const QMap<QString, ToolInfo> &a, const QMap<QString, ToolInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(), other = b.cbegin(); it != a.cend(); ++it, ++other) {
        if (it.key() != other.key() || it->name != other->name || it->version != other->version
            || it->state != other->state)
            return false;
    }
    return true;
}

} // namespace

LogSendWorker::LogSendWorker(QObject *parent)
    : TimedWorker(parent, intervalSeconds, true), m_partTimer(new QTimer(this))
{
    useFixedInterval();
    DownlinkConfig *config = DownlinkConfig::instance();
    // The settings are in seconds and the schedules in milliseconds. Widening before the
    // multiplication keeps 3,000,000 s, which is 3,000,000,000 ms, from overflowing an int.
    const auto set = [config](Schedule &schedule, QLatin1String key) {
        schedule.setInterval(key, qint64(config->getInt(key)) * 1000);
    };
    set(m_checkSchedule, I_SENDLOG_CHECK);
    set(m_normalSchedule, I_SENDLOG_NORMAL);
    set(m_statusSchedule, I_SEND_STATUS);
    set(m_quickSchedule, I_SENDLOG_QUICK);
    // Repeating, so it keeps asking for parts until sendLogPart stops it.
    m_partTimer->setSingleShot(false);
    m_partTimer->setInterval(FixedIntervals::milliseconds(partPauseMs));
    // Called directly: the parts belong to the run that started the upload.
    connect(m_partTimer, &QTimer::timeout, this, &LogSendWorker::sendLogPart);
}

LogSendWorker::~LogSendWorker() = default;

void LogSendWorker::takeBoxStatus()
{
    if (!m_boxStatus)
        m_boxStatus = BoxStatus::instance();
}

void LogSendWorker::run()
{
    takeBoxStatus();
    if (!m_boxStatus)
        return;
    if (m_checkSchedule.shouldRun()) {
        qCDebug(lcLogSend, "DL: recheck quickStatusMode");
        if (m_quickStatusMode)
            m_boxStatus->refreshToolInfos();
        const QMap<QString, ToolInfo> current = m_boxStatus->tools();
        if (m_quickStatusMode || !sameTools(current, m_lastQuickStatus)) {
            m_lastQuickStatus = current;
            m_quickStatusMode = client()->sendBoxQuickStatus(current);
        }
        m_checkSchedule.confirm();
    }

    // Read once for both sends below: a due quick interval sends status and logs together, even
    // when their own schedules are not due.
    const bool quickDue = m_quickStatusMode && m_quickSchedule.shouldRun();
    bool ran = false;
    if (m_statusSchedule.shouldRun() || quickDue) {
        qCDebug(lcLogSend, m_quickStatusMode ? "DL: send status (quick)" : "DL: send status");
        client()->sendBoxStatus(*m_boxStatus);
        m_statusSchedule.confirm();
        ran = true;
    }
    if (m_normalSchedule.shouldRun() || quickDue) {
        qCDebug(lcLogSend, m_quickStatusMode ? "DL: send logs (quick)" : "DL: send logs");
        startLogUpload();
        m_normalSchedule.confirm();
        ran = true;
    }
    // An ordinary send restarts the quick interval too, so quick mode does not repeat it right
    // away.
    if (ran)
        m_quickSchedule.confirm();
}

void LogSendWorker::forceRun()
{
    takeBoxStatus();
    if (!m_boxStatus)
        return;
    // Set before the schedules restart, so the following runs already use the quick interval.
    m_quickStatusMode = true;
    m_boxStatus->refreshToolInfos();
    client()->sendBoxStatus(*m_boxStatus);
    startLogUpload();
    m_checkSchedule.confirm();
    m_quickSchedule.confirm();
    m_statusSchedule.confirm();
    m_normalSchedule.confirm();
}

void LogSendWorker::startLogUpload()
{
    // A new upload replaces one still under way: without the stop, the old timer could ask for a
    // part between two of the new cycle's.
    m_partTimer->stop();
    m_logUploadState.clear();
    sendLogPart();
}

void LogSendWorker::sendLogPart()
{
    if (CommunicationUtil::sendLogFiles(client(), m_logUploadState)) {
        qCDebug(lcLogSend, "NOT confirming uploadLogs cron job due to more lines to send - Rescheduling");
        m_partTimer->start();
    } else {
        qCDebug(lcLogSend, "Confirming uploadLogs cron job due to no more lines to send for now");
        m_partTimer->stop();
    }
}
