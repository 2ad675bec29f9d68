/*
 * Accepts every request and answers it with one fixed HTML body. The calling thread sleeps for the
 * hold time before anything is set on the response, so the whole answer is late, headers included.
 */
#include "testsupport/httpfixture/heldanswerhandler.h"

#include "http/httprequest.h"
#include "http/httpresponse.h"

#include <QThread>

namespace ov::test {

HeldAnswerHandler::HeldAnswerHandler(const QByteArray &body, int holdMs) : m_body(body), m_holdMs(holdMs) {}

bool HeldAnswerHandler::canHandleRequest(const HttpRequest &)
{
    return true;
}

void HeldAnswerHandler::handleRequest(HttpRequest &, HttpResponse &response)
{
    // The server's own slowness, not a wait of the test.
    QThread::msleep(ulong(m_holdMs));
    response.setHeader("Content-Type", "text/html; charset=utf-8");
    response.setHeader("Cache-Control", "no-store");
    response.write(m_body, true);
}

} // namespace ov::test
