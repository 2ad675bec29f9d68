#pragma once

#include "downlink/chartwriter.h"
#include "downlink/timedworker.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>

class QNetworkAccessManager;
class QNetworkReply;

Q_DECLARE_LOGGING_CATEGORY(lcChartSend)

// Sends the chart values the server has not accepted yet as performance
// counters (servers from 10.1 on), at most 1000 values per request; a
// backlog follows in further requests 10 s apart. Values count as sent only
// once a request holding them finished without error. Runs online only, on
// the worker thread, with its own network access manager.
//
// A request still in flight when the worker runs next is left alone while it
// is younger than two minutes (the next run follows its reply), so a server
// slower than the backlog's pace still drains it; an older one is aborted.
class ChartSendWorker : public TimedWorker
{
    Q_OBJECT

public:
    static constexpr int maxValuesPerRequest = 1000;

    ChartSendWorker(QObject *parent, int intervalSeconds);
    ~ChartSendWorker() override;

    // One chart with its unsent values that still fit into the request, or
    // an empty object when it has none.
    QJsonObject chartJson(int chartId, const ChartWriter::Chart &chart);
    void postChartData(const QByteArray &body);

    // Test seams: the pause before the backlog's next request (10000 ms) and
    // the age from which a request in flight is aborted (120000 ms).
    static void setBacklogDelayForTesting(int milliseconds);
    static void setInFlightLimitForTesting(int milliseconds);

public slots:
    void run() override;
    void replyFinished(QNetworkReply *reply);

private:
    ChartWriter *m_writer = nullptr;
    QNetworkAccessManager *m_manager;
    QList<int> m_pendingValueIds;
    QNetworkReply *m_currentReply = nullptr;
    QElapsedTimer m_replyAge;
    bool m_limitReached = false;
    // A run found the request in flight and waits for its reply.
    bool m_runAfterReply = false;
};
