#pragma once

// The server's four-part version; -1 marks a part not (yet) known.
struct ServerVersion
{
    int major = -1;
    int minor = -1;
    int build = -1;
    int revision = -1;
};
