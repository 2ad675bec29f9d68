#pragma once

#include <QString>

// Which certificate authorities the server connection trusts: the system's
// store, plus a CA that a test adds for its stand-in server. Every TLS user
// of the server connection follows it: the SOAP clients and the online-state
// monitor through Qt's default TLS configuration, the file downloaders made
// afterwards through libcurl's certificate file (which then holds the added CA
// alone).
namespace CaTrust {

// Trusts the CA certificates in pemFile besides the system's, for the rest of
// the process. Call before the clients are made.
bool addCaFileForTesting(const QString &pemFile);

// The added CA file; empty when only the system store counts.
QString extraCaFile();

} // namespace CaTrust
