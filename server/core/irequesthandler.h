#pragma once

#include <QObject>

class HttpRequest;
class HttpResponse;

// A handler of the web server's dispatcher chain. All operations may run on
// several worker threads at once.
class IRequestHandler : public QObject
{
    Q_OBJECT

public:
    explicit IRequestHandler(QObject *parent = nullptr);

    virtual bool canHandleRequest(const HttpRequest &request) = 0;
    virtual void handleRequest(HttpRequest &request, HttpResponse &response) = 0;
    // After the answer was flushed.
    virtual void afterRequest(const HttpRequest &request);
    // True without required authorisation; otherwise only a "token" header
    // equal to today's access code (an earlier day's is not accepted). Code
    // checks are limited per peer (see AccessCodeLimiter).
    virtual bool isAuthorized(const HttpRequest &request);
    virtual bool requiresAuthorization();
};
