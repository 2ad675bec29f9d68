#pragma once

#include <QtGlobal>

namespace ov::test {

// A TCP port for a child program that takes its port from its settings.
// The port lies outside the kernel's ephemeral range, so no outgoing
// connection or port-0 listener of another process is handed it, and it is
// reserved against every other test process (a lock file in /tmp, held until
// this process ends), so two tests never pick the same one. Answers 0 when
// no port could be had.
quint16 freeTcpPort();

} // namespace ov::test
