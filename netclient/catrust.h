#pragma once

#include <QByteArray>
#include <QString>

// Which certificate authorities the server connection trusts: the system's
// store, plus the box's own file "trusted-ca.pem" in its keys folder (for a
// server whose certificate comes from an authority of its own, such as the
// demo server scripts/cms-standin), plus a CA that a test adds for its
// stand-in server. The machine's trust store is never changed. Every TLS user
// of the server connection follows it: the SOAP clients, the REST client and
// the online-state monitor through Qt's default TLS configuration of the
// process, the file downloaders through libcurl (the box's file besides the
// system's store; a test's CA file instead of it).
namespace CaTrust {

// The box's file, read once per process (a missing file adds nothing). The
// clients of the server connection call it before their first request.
void loadBoxCaFile();
QString boxCaFile();

// Trusts the CA certificates in pemFile besides the system's, for the rest of
// the process. Call before the clients are made.
bool addCaFileForTesting(const QString &pemFile);

// The added CA file; empty when only the system store counts.
QString extraCaFile();
// The PEM text of the box's file as it was read; empty without one.
QByteArray boxCaCertificates();

} // namespace CaTrust
