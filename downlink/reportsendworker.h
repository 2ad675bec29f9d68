#pragma once

#include "downlink/timedworker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

class ReportStorage;

Q_DECLARE_LOGGING_CATEGORY(lcReports)

// Forwards the reports plug-ins stored to the server's generic-report
// interface (servers from 10.2.0.9 on), one package per box id and plug-in
// of at most I_HUB_REPORT_LIMIT entries per run (I_HUB_SENDREPORTS). The
// packages of a run travel at once; a package's rows count as sent only when
// the server answered true, so a refused or failed one goes again next run.
// Online only, on the worker thread, which also receives the answers.
class ReportSendWorker : public TimedWorker
{
    Q_OBJECT

public:
    ReportSendWorker(QObject *parent, int intervalSeconds);
    ~ReportSendWorker() override;

    // The body of one submission: "from" and "to" are the smallest and the
    // largest time stamp text of the entries (empty when none has one).
    static QJsonObject packageBody(const QJsonArray &entries);

public slots:
    void run() override;

private:
    void sendPackage(const QString &guid, const QString &boxId, const QJsonArray &entries,
                     const QList<qint64> &rows);

    ReportStorage *m_reportStorage = nullptr;
    QString m_baseUrl;
};
