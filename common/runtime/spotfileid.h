#pragma once

#include <QString>

// The spot-file id that the server puts into the names of content files it
// delivers: "_1234_", "_1234_v.5" or "1234_5" at the start of the name. 0
// when the name carries no id, -1 when its digits do not fit into 32 bits.
// Ids of 2^31 and above come back negative (the stored id is unsigned).
// Stateless; any thread.
qint32 spotFileIdFromName(const QString &fileName);
