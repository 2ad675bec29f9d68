#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>

namespace Swagger {
class SWGBoxApi;
}

Q_DECLARE_LOGGING_CATEGORY(lcClientVerificationWorker)

// Registers the box's public key with the server (servers from 11.3 on),
// so that the server can check the requests the agent signs. Until the
// server accepted the key (an answer 200), the same key is offered again
// every 1800 s, also after a restart; a refusal keeps the key. Online only,
// on the worker thread, which also receives the answer.
class ClientVerificationWorker : public TimedWorker
{
    Q_OBJECT

public:
    static constexpr int intervalSeconds = 1800;

    explicit ClientVerificationWorker(QObject *parent = nullptr);
    ~ClientVerificationWorker() override;

public slots:
    void run() override;

private:
    void judgeAnswer(int status, const QString &answer, const QString &error);

    Swagger::SWGBoxApi *m_boxApi = nullptr;
    bool m_done = false;
};
