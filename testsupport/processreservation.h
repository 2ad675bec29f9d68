#pragma once

#include <QByteArray>

namespace ov::test {

// Reserves name (a port, a display number...) for this process against every
// other test process on the machine, whoever runs it: a lock file in /tmp,
// held until this process ends, also when it is killed. False when another
// process holds it.
bool reserveForThisProcess(const QByteArray &name);

} // namespace ov::test
