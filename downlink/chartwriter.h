#pragma once

#include "settings/ovsqldatabase.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcChartWriter)

// The agent's store of measured series ("charts", DATA/db/charts.db) that it
// reports to the server as performance counters: the chart workers add
// charts and values, read what the server has not accepted yet and mark it
// sent; the local loop deletes old sent values. Only the agent opens it.
//
// Threads: the chart workers call it on the worker thread, the clean-up runs
// on the main thread; each thread works on its own connection and SQLite's
// file lock serialises the writes. The writer keeps no state of its own.
class ChartWriter : public OvSqlDatabase
{
public:
    struct Chart
    {
        QString guid;
        QString instance;
        QString description;
    };

    struct ChartValue
    {
        QDateTime timestamp;   // UTC
        double value = 0;
    };

    // The process's store with the calling thread's connection opened; null
    // once it has been destroyed at exit.
    static ChartWriter *instance();

    ~ChartWriter() override;

    QString name() const override { return QStringLiteral("charts"); }
    QString fileName() const override { return QStringLiteral("charts"); }
    int currentVersion() const override { return 1; }

    // The chart of that guid and instance (its description brought up to
    // date), added when there is none; -1 on failure.
    int addChart(const QString &guid, const QString &instance, const QString &description) const;
    // One unsent value, stamped in UTC with milliseconds.
    bool addValue(int chartId, const QDateTime &time, double value) const;
    QMap<int, Chart> getAvailableCharts() const;
    // The chart's values not yet accepted by the server, by value id (the
    // order they were added in).
    QMap<int, ChartValue> getUnsentData(int chartId) const;
    bool setAsSent(const QList<int> &valueIds) const;
    // Deletes sent values measured 7 days ago or earlier; unsent values and
    // charts stay, however old.
    void cleanUp() const;
    // The clean-up with its cut-off given (UTC, whole seconds).
    void cleanUpBefore(const QDateTime &cutOff) const;

protected:
    bool createTables() override;
    const QLoggingCategory &logCategory() const override { return lcChartWriter(); }

private:
    ChartWriter();
    // The statements of a const operation run on this thread's connection,
    // which the base hands out only to a non-const object.
    ChartWriter *store() const { return const_cast<ChartWriter *>(this); }
};
