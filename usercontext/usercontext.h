#pragma once

// The session program ovUserContext: claims "com.orvanta.tools.ovUserContext"
// on the session bus, exports DBusCmdProxy at "/Cmd" and runs until the
// shutdown handler ends it. Exit code 1 when the bus name cannot be claimed
// (no bus, or another instance holds it).
int runUserContext(int argc, char **argv);
