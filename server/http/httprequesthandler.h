#pragma once

#include <QObject>

class HttpRequest;
class HttpResponse;

// The handler a listener calls for every request, on one of the listener's
// worker threads (not QThreads: they have no event loop), possibly on several
// at once. One call serves the whole request; the answer is finished by the
// listener when service() leaves it unfinished.
class HttpRequestHandler : public QObject
{
    Q_OBJECT

public:
    explicit HttpRequestHandler(QObject *parent = nullptr);

    // Answers 501 "Not implemented" unless a subclass does better.
    virtual void service(HttpRequest &request, HttpResponse &response);
};
