#pragma once

// The web-view program (ovWeb): one web page in a window of its own, full
// screen on a chosen display or in a given rectangle, or with --blackscreen a
// plain black window that stands in for a display that cannot be switched
// off. Its whole configuration is its command line; it claims no bus name
// and reads no settings. Returns the exit code.
int runWeb(int argc, char **argv);
