#pragma once

#include <QtGlobal>

namespace ov::test {

// A TCP port nobody listens on at this moment, for a child program that
// takes its port from its settings; another process may take it before the
// child does, so a test that can should let the child pick port 0.
quint16 freeTcpPort();

} // namespace ov::test
