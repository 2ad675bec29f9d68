#pragma once

#include "http/workerstack.h"

#include <QAtomicInt>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class HttpRequestHandler;
class QSettings;
struct mg_connection;
struct mg_context;

// An HTTP listener configured from a settings object, serving every request
// on a pool of worker threads through the handler's service(). Listens at
// once; deleting it stops it (waiting for the requests in flight).
//
// Settings (missing keys keep the defaults): "host" (IPv4 address, empty for
// every interface), "port" (text), "readTimeout" (ms for a request's head and
// body, 10000), "maxRequestSize" (head and body, 16000 bytes), "maxThreads"
// (requests in flight, 100; a few more workers answer 503 while that many
// have each been in flight for over a second, the last free one while any
// one has). minWorkers raises the number of workers (maxThreads + 4).
// Each worker serves one connection at a time; while every worker holds
// one, each answer ends its connection, so that more keep-alive clients
// than workers are all answered in turn.
// "cleanupInterval" is read by callers of other servers but has no effect
// here: the pool is fixed.
class HttpListener : public QObject
{
    Q_OBJECT

public:
    HttpListener(QSettings *settings, HttpRequestHandler *handler, QObject *parent = nullptr, int minWorkers = 0);
    ~HttpListener() override;

    // Stops the listeners at once, all together: the requests in flight end
    // (their connections are cut) and so do idle keep-alive connections. On
    // its own, each civetweb stop waits out the poll of its listening thread
    // and of every idle connection's worker (up to 2 s each), one listener
    // after the other, which is past a program's whole stop budget.
    static void stopAll(const QList<HttpListener *> &listeners);

    bool isListening() const { return m_context != nullptr; }
    // Why listening failed (civetweb's words), empty while listening.
    QString errorString() const { return m_error; }
    // The port listened on (the settings' one, or the one chosen for port 0).
    int port() const { return m_port; }

private:
    static int onRequest(mg_connection *connection, void *listener);
    struct Worker
    {
        // On the steady clock (ms) since the request in flight on this
        // worker began; 0 between requests.
        std::atomic<qint64> requestSince{0};
        bool holdsConnection = false; // touched by its own thread only
        WorkerStack stack;
    };

    static int onAuthorise(mg_connection *connection, void *unused);
    static void *onThreadStart(const mg_context *context, int type);
    static int onConnectionOpen(const mg_connection *connection, void **data);
    static void onConnectionClose(const mg_connection *connection);
    // Workers other than self whose request has been in flight for long.
    int tiedUpWorkers(qint64 now, const Worker *self) const;
    int serve(mg_connection *connection);

    HttpRequestHandler *m_handler;
    mg_context *m_context = nullptr;
    QString m_error;
    int m_port = 0;
    int m_maxRequestSize = 16000;
    int m_maxThreads = 100;
    QAtomicInt m_inFlight;
    int m_workerCount = 0;
    std::unique_ptr<Worker[]> m_workers;
    QAtomicInt m_workersStarted;
    QAtomicInt m_connectionsHeld;
};
