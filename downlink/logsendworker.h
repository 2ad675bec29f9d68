#pragma once

#include "downlink/boxstatus.h"
#include "downlink/schedule/schedule.h"
#include "downlink/timedworker.h"

#include <QLoggingCategory>
#include <QMap>
#include <QString>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcLogSend)

// Every 30 s: the quick status check, the box status and the log upload.
// The check sends the tools map when it changed, or always in quick status
// mode; the server's answer decides the mode. In quick mode status and logs
// follow I_SENDLOG_QUICK, else I_SEND_STATUS and I_SENDLOG_NORMAL. The logs
// go in parts, the next one a second later while more lines wait. Online
// only, on the worker thread.
class LogSendWorker : public TimedWorker
{
    Q_OBJECT

public:
    static constexpr int intervalSeconds = 30;
    static constexpr int partPauseMs = 1000;

    explicit LogSendWorker(QObject *parent = nullptr);
    ~LogSendWorker() override;

    bool quickStatusMode() const { return m_quickStatusMode; }
    void startLogUpload();

public slots:
    void run() override;
    // The server asked for the status now: status and logs go at once, and
    // quick mode holds until the next check hears the server's answer.
    void forceRun();

private slots:
    void sendLogPart();

private:
    void takeBoxStatus();

    Schedule m_checkSchedule;
    Schedule m_normalSchedule;
    Schedule m_statusSchedule;
    Schedule m_quickSchedule;
    bool m_quickStatusMode = false;
    // Log name -> done, for the upload cycle under way.
    QMap<QString, bool> m_logUploadState;
    QMap<QString, ToolInfo> m_lastQuickStatus;
    QTimer *m_partTimer;
    BoxStatus *m_boxStatus = nullptr;
};
