#pragma once

#include "core/irequesthandler.h"

#include <QByteArray>

namespace ov::test {

// A slow server's page: every request is answered with the same HTML body,
// after the answer has been held back for holdMs, and never from a cache.
// Holds on the listener's worker thread, so several requests wait at once.
class HeldAnswerHandler : public IRequestHandler
{
    Q_OBJECT

public:
    HeldAnswerHandler(const QByteArray &body, int holdMs);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;

private:
    const QByteArray m_body;
    const int m_holdMs;
};

} // namespace ov::test
