#pragma once

#include "downlink/serverversion.h"

#include <QLoggingCategory>
#include <QString>

class HeadendClient;

Q_DECLARE_LOGGING_CATEGORY(lcCommunicationUtil)

namespace CommunicationUtil {

// The Headend endpoint from the settings HTTPS and SERVER. Any thread.
QString getServiceUrl();

// The server's version, asked of the server until major or minor is known and
// then kept for the life of the process. Callers share the worker thread.
ServerVersion getServerVersion(HeadendClient *client);

// Whether the server's version is at least `required`; a negative required
// part matches anything from there on.
bool serverVersionAtLeast(HeadendClient *client, const ServerVersion &required);

// Test seam: forgets the cached version.
void resetServerVersionForTesting();

} // namespace CommunicationUtil
