#pragma once

#include "settings/ovsqldatabase.h"
#include "stores/storeconnection.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcReportStorage)

// The report store "reports" (DATA/db/reports.db): reports that plug-in
// content hands to the player, kept until the agent has delivered them.
//
// A row is written unsent by addReport(), marked sent once the server
// accepted it, and deleted by the next cleanupReports(), which also drops
// rows older than 30 days, sent or not.
//
// Threads: every statement runs on the calling thread's own connection; any
// thread may call any method. Calls block on SQLite's file lock while
// another process writes, for up to writerWaitMs() before a write fails.
class ReportStorage : public QObject, public OvSqlDatabase
{
    Q_OBJECT

public:
    // Stored with the report, not interpreted by the store.
    enum ReportLevel : int {
        WebSpotReportLevel = 2, // reports of web spots, written by the player
    };
    Q_ENUM(ReportLevel)

    enum SendStatus : int {
        NotSent = 0,
        Sent = 1,
    };
    Q_ENUM(SendStatus)

    // The process's store, created once (also when two threads ask at the same
    // moment) and kept until the process ends; every call opens the calling
    // thread's connection.
    static ReportStorage *instance();

    explicit ReportStorage(QObject *parent = nullptr);
    ~ReportStorage() override;

    QString name() const override { return QStringLiteral("reports"); }
    QString fileName() const override { return QStringLiteral("reports"); }
    int currentVersion() const override { return 1; }

    // Stores one unsent report, stamped with the local time and its offset.
    // A null box id is stored as the empty text. False when the insert failed.
    bool addReport(const QString &pluginGuid, const QString &reportId, const QString &boxId,
                   const QJsonObject &data, ReportLevel level);
    // Deletes the sent rows and the rows older than 30 days.
    void cleanupReports();
    // Distinct box ids of the unsent rows.
    QStringList getUnsentReportBoxIds();
    // Distinct plug-in guids of the box's unsent rows.
    QStringList getUnsentReportGuids(const QString &boxId);
    // Up to limit (negative: all) unsent reports of the plug-in and box as
    // {"reportId", "timestamp", "data"} objects; entries receives their row
    // numbers in the same order. Data that is not a JSON object comes back as
    // an empty object.
    QJsonArray getUnsentReports(const QString &guid, const QString &boxId, QList<qint64> &entries, int limit);
    // Sets the send status of the rows; an empty list changes nothing.
    void updateReportSendStatus(const QList<qint64> &entries, SendStatus status);

protected:
    void prepare() override;
    bool createTables() override;
    const QLoggingCategory &logCategory() const override { return lcReportStorage(); }
};
