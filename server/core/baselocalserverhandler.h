#pragma once

#include "http/httprequesthandler.h"

#include <QList>
#include <QSharedPointer>

class IRequestHandler;

// The dispatcher of one listener: logs the request (secrets masked), adds
// the common headers, answers CORS preflights itself and hands every other
// request to the first handler of its chain that takes it; 501 when none
// does. The chain is filled before the listener starts and only read after.
class BaseLocalServerHandler : public HttpRequestHandler
{
    Q_OBJECT

public:
    explicit BaseLocalServerHandler(QObject *parent = nullptr);

    void service(HttpRequest &request, HttpResponse &response) override;
    // Appends the handler unless the same object is in the chain already.
    virtual void addHandler(const QSharedPointer<IRequestHandler> &handler);
    // "Access-Control-Allow-Origin: *" for loopback peers.
    virtual void addHeaders(const HttpRequest &request, HttpResponse &response);
    virtual void options(const HttpRequest &request, HttpResponse &response);

private:
    QList<QSharedPointer<IRequestHandler>> m_chain;
};
