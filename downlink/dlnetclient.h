#pragma once

#include "netclient/headendclient.h"

#include <QLoggingCategory>

class Config;

Q_DECLARE_LOGGING_CATEGORY(lcDlNetClient)

// The agent's client of the Headend service: one synchronous method per
// server operation the agent uses. A failed call answers the operation's
// default (false, 0, a null text, an empty list) and never throws; the
// callers count and report failures themselves. Created, used and destroyed
// on one thread (the worker thread shares one; each download task has its
// own).
class DLNetClient : public HeadendClient
{
    Q_OBJECT

public:
    DLNetClient(const QString &endpoint, Config *settings, QObject *parent = nullptr);

    // CheckStatusResult; logs nothing beyond its debug line (the main loop
    // reports failures). Hides the base's logging check.
    bool checkStatus();
};

// Sends a mail through the server's mail service (HTTPS and SERVER of the
// agent's settings): a prepared mail item with recipient, subject and body
// filled in. The session id both calls carry is the setting MAIL_SESSION_ID;
// without one nothing is sent. True when the mail went out without a fault.
// Any thread; blocks for both calls on a client of its own.
bool sendServerMail(const QString &recipient, const QString &subject, const QString &body);
