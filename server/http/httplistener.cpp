#include "http/httplistener.h"

#include "http/httprequest.h"
#include "http/httprequesthandler.h"
#include "http/httpresponse.h"

#include <QLoggingCategory>
#include <QSettings>

#include <civetweb.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcHttpListener, "http.listener")

namespace {

// Workers beyond the limit answer 503 at once instead of leaving requests
// queued behind busy handlers.
constexpr int kSpareWorkers = 4;

// A request in flight for longer than this ties its worker up: a player
// that does not answer, a slow client's download. Fast answers in flight at
// the same instant (many clients, a loaded machine) are no such thing.
constexpr qint64 kTiedUpAfterMs = 1000;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void initLibrary()
{
    static const unsigned features = mg_init_library(0);
    Q_UNUSED(features)
}

void answerAndClose(HttpResponse &response, int code, const QByteArray &reason)
{
    response.setStatus(code, reason);
    response.closeConnection();
    response.write(QByteArray::number(code) + ' ' + reason, true);
}

// Shuts down every TCP socket of this process that is bound to one of the
// ports: the listening sockets (which wakes civetweb's listening thread) and
// the connections they accepted (which wakes a worker that waits for the next
// request on one, or ends a request in flight). Only the listeners' ports are
// touched: outgoing connections have ports of their own.
void shutDownSocketsOfPorts(const std::vector<int> &ports)
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    while (const dirent *entry = ::readdir(folder)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(folder))
            continue;
        int type = 0;
        socklen_t typeSize = sizeof type;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage address;
        std::memset(&address, 0, sizeof address);
        socklen_t size = sizeof address;
        if (::getsockname(int(fd), reinterpret_cast<sockaddr *>(&address), &size) != 0)
            continue;
        int port = -1;
        if (address.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
        else if (address.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
        if (std::find(ports.cbegin(), ports.cend(), port) != ports.cend())
            ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(folder);
}

} // namespace

HttpListener::HttpListener(QSettings *settings, HttpRequestHandler *handler, QObject *parent, int minWorkers)
    : QObject(parent)
    , m_handler(handler)
{
    initLibrary();
    const QString host = settings->value(QStringLiteral("host")).toString();
    const QString port = settings->value(QStringLiteral("port")).toString();
    const int timeout = settings->value(QStringLiteral("readTimeout"), 10000).toInt();
    m_maxRequestSize = settings->value(QStringLiteral("maxRequestSize"), 16000).toInt();
    m_maxThreads = settings->value(QStringLiteral("maxThreads"), 100).toInt();

    const QByteArray ports = (host.isEmpty() ? port : host + QLatin1Char(':') + port).toLatin1();
    m_workerCount = qMax(qMax(1, m_maxThreads) + kSpareWorkers, minWorkers);
    m_workers.reset(new Worker[std::size_t(m_workerCount)]);
    const QByteArray threads = QByteArray::number(m_workerCount);
    const QByteArray timeoutText = QByteArray::number(timeout);
    // The head's cap is civetweb's own (it answers 400 beyond it); the body
    // is bounded here.
    const QByteArray headCap = QByteArray::number(m_maxRequestSize);
    // An answer goes out in a few writes (head, body): without tcp_nodelay
    // Nagle would hold each later one back until the peer's delayed ACK.
    // clang-format off
    const char *options[] = {"listening_ports",       ports.constData(),
                             "num_threads",           threads.constData(),
                             "request_timeout_ms",    timeoutText.constData(),
                             "keep_alive_timeout_ms", timeoutText.constData(),
                             "enable_keep_alive",     "yes",
                             "decode_url",            "no",
                             "max_request_size",      headCap.constData(),
                             "tcp_nodelay",           "1",
                             nullptr};
    // clang-format on
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.init_thread = &HttpListener::onThreadStart;
    callbacks.init_connection = &HttpListener::onConnectionOpen;
    callbacks.connection_close = &HttpListener::onConnectionClose;
    mg_init_data init;
    std::memset(&init, 0, sizeof init);
    init.callbacks = &callbacks;
    init.user_data = this;
    init.configuration_options = options;
    char errorText[256] = {};
    unsigned errorCode = 0;
    mg_error_data error;
    std::memset(&error, 0, sizeof error);
    error.code = &errorCode;
    error.text = errorText;
    error.text_buffer_size = sizeof errorText;
    m_context = mg_start2(&init, &error);
    if (!m_context) {
        m_error = QString::fromLocal8Bit(errorText);
        qCWarning(lcHttpListener, "Cannot listen on %s: %s", ports.constData(), errorText);
        return;
    }
    mg_server_port serverPort;
    std::memset(&serverPort, 0, sizeof serverPort);
    if (mg_get_server_ports(m_context, 1, &serverPort) > 0)
        m_port = serverPort.port;
    mg_set_request_handler(m_context, "/", &HttpListener::onRequest, this);
    // Authorisation is the handlers' own; without an authorisation handler
    // civetweb looks for a ".htpasswd" file on the disk for every request.
    mg_set_auth_handler(m_context, "/", &HttpListener::onAuthorise, nullptr);
}

int HttpListener::onAuthorise(mg_connection *, void *)
{
    return 1;
}

void *HttpListener::onThreadStart(const mg_context *context, int type)
{
    // Type 1: a worker (0 is the listening thread).
    if (type != 1)
        return nullptr;
    auto *listener = static_cast<HttpListener *>(mg_get_user_data(context));
    const int index = listener->m_workersStarted.fetchAndAddOrdered(1);
    if (index >= listener->m_workerCount)
        return nullptr;
    Worker &worker = listener->m_workers[std::size_t(index)];
    worker.stack.recordCurrentThread();
    return &worker;
}

int HttpListener::onConnectionOpen(const mg_connection *connection, void **)
{
    auto *worker = static_cast<Worker *>(mg_get_thread_pointer(connection));
    if (worker && !worker->holdsConnection) {
        worker->holdsConnection = true;
        static_cast<HttpListener *>(mg_get_user_data(mg_get_context(connection)))->m_connectionsHeld.ref();
    }
    return 0;
}

void HttpListener::onConnectionClose(const mg_connection *connection)
{
    auto *worker = static_cast<Worker *>(mg_get_thread_pointer(connection));
    if (!worker)
        return;
    if (worker->holdsConnection) {
        worker->holdsConnection = false;
        static_cast<HttpListener *>(mg_get_user_data(mg_get_context(connection)))->m_connectionsHeld.deref();
    }
    worker->stack.releaseUnused();
}

int HttpListener::tiedUpWorkers(qint64 now, const Worker *self) const
{
    int count = 0;
    for (int i = 0; i < m_workerCount; ++i) {
        const Worker &worker = m_workers[std::size_t(i)];
        const qint64 since = worker.requestSince.load(std::memory_order_relaxed);
        if (&worker != self && since != 0 && now - since >= kTiedUpAfterMs)
            ++count;
    }
    return count;
}

HttpListener::~HttpListener()
{
    stopAll({this});
}

void HttpListener::stopAll(const QList<HttpListener *> &listeners)
{
    std::vector<mg_context *> contexts;
    std::vector<int> ports;
    for (HttpListener *listener : listeners) {
        if (!listener || !listener->m_context)
            continue;
        contexts.push_back(listener->m_context);
        ports.push_back(listener->m_port);
        listener->m_context = nullptr;
    }
    if (contexts.empty())
        return;
    std::mutex mutex;
    std::condition_variable stopped;
    std::size_t running = contexts.size();
    std::vector<std::thread> stops;
    for (mg_context *context : contexts) {
        stops.emplace_back([&, context] {
            mg_stop(context);
            std::lock_guard<std::mutex> lock(mutex);
            --running;
            stopped.notify_all();
        });
    }
    // The stops have set civetweb's stop flags by the first cut (a
    // listening thread woken before would only look again); later cuts catch
    // connections accepted meanwhile.
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopped.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
        lock.unlock();
        shutDownSocketsOfPorts(ports);
        lock.lock();
    }
    lock.unlock();
    for (std::thread &stop : stops)
        stop.join();
}

int HttpListener::onRequest(mg_connection *connection, void *listener)
{
    return static_cast<HttpListener *>(listener)->serve(connection);
}

int HttpListener::serve(mg_connection *connection)
{
    const mg_request_info *info = mg_get_request_info(connection);
    HttpRequest request;
    request.m_method = info->request_method;
    request.m_version = info->http_version ? QByteArray(info->http_version) : QByteArrayLiteral("1.1");
    request.m_peerAddress = QHostAddress(QString::fromLatin1(info->remote_addr));
    qint64 headSize = 0;
    for (int i = 0; i < info->num_headers; ++i) {
        request.setHeader(info->http_headers[i].name, info->http_headers[i].value);
        headSize += qint64(std::strlen(info->http_headers[i].name) + std::strlen(info->http_headers[i].value) + 4);
    }
    HttpResponse response(connection, request.m_version, request.m_method);

    auto *worker = static_cast<Worker *>(mg_get_thread_pointer(connection));
    const qint64 startedAt = steadyMs();
    const struct InFlight
    {
        QAtomicInt &count;
        Worker *worker;
        const int now;
        InFlight(QAtomicInt &c, Worker *w, qint64 since)
            : count(c)
            , worker(w)
            , now(c.fetchAndAddOrdered(1) + 1)
        {
            if (worker)
                worker->requestSince.store(qMax<qint64>(1, since), std::memory_order_relaxed);
        }
        ~InFlight()
        {
            if (worker)
                worker->requestSince.store(0, std::memory_order_relaxed);
            count.fetchAndSubOrdered(1);
        }
    } inFlight(m_inFlight, worker, startedAt);
    // Spare workers answer 503 while the limit's worth of requests are tied
    // up. The last free worker does so already while any one is: requests
    // that hang alike (a player that does not answer) may have taken the
    // other spares before the first of them had been in flight for long, and
    // a last worker taken too would leave nobody to answer.
    if (inFlight.now > m_maxThreads) {
        const int tiedUp = tiedUpWorkers(startedAt, worker);
        if (tiedUp >= m_maxThreads || (inFlight.now >= m_workerCount && tiedUp > 0)) {
            answerAndClose(response, 503, QByteArrayLiteral("Service Unavailable"));
            return 1;
        }
    }
    // civetweb keeps a connection on its worker until the connection ends,
    // and one that arrives while every worker holds one waits for that; a
    // keep-alive client that keeps asking never ends its own. So while all
    // are held each answer ends its connection: the client, reconnecting,
    // queues behind those that waited, and every client is answered in
    // turn. (Longer turns, a few answers each, fewer reconnections: about
    // the same rate under 256 clients, and the queued ones wait longer.)
    if (m_connectionsHeld.loadRelaxed() >= m_workerCount)
        response.closeConnection();

    const QByteArray raw = info->local_uri_raw ? QByteArray(info->local_uri_raw) : QByteArray(info->request_uri);
    request.m_rawPath = info->query_string ? raw + '?' + info->query_string : raw;
    headSize += request.m_rawPath.size() + request.m_method.size() + 12;
    if (!HttpRequest::decodePath(raw, &request.m_path)) {
        answerAndClose(response, 400, QByteArrayLiteral("Bad request"));
        return 1;
    }
    if (info->query_string)
        request.addParameters(info->query_string);

    // Both framings at once: a request hidden behind the body's end by the
    // other one would be served as the next request on the connection. HTTP
    // lets a server refuse such a message; it does, whatever the route.
    if (!request.getHeaders("content-length").isEmpty() && !request.getHeaders("transfer-encoding").isEmpty()) {
        answerAndClose(response, 400, QByteArrayLiteral("Bad request"));
        return 1;
    }
    // The body counts against the request's cap with its head: a declared
    // length beyond it is refused before anything is read.
    const qint64 room = qMax<qint64>(0, m_maxRequestSize - headSize);
    if (info->content_length > room) {
        answerAndClose(response, 413, QByteArrayLiteral("entity too large"));
        return 1;
    }
    const bool hasBody = info->content_length > 0 || !request.getHeader("transfer-encoding").isEmpty();
    if (hasBody) {
        char buffer[4096];
        for (;;) {
            const int got = mg_read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.m_body.append(buffer, got);
            if (request.m_body.size() > room) {
                answerAndClose(response, 413, QByteArrayLiteral("entity too large"));
                return 1;
            }
        }
    }
    if (request.getHeader("content-type").startsWith("application/x-www-form-urlencoded"))
        request.addParameters(request.m_body);

    m_handler->service(request, response);
    if (!response.hasSentLastPart())
        response.write(QByteArray(), true);
    return response.getStatusCode();
}
