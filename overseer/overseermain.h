#pragma once

// The watchdog program: start-up in its fixed order, the event loop, the
// exit. main() only calls this, so a test runner can install its seams
// first and then run the very same program.
int overseerMain(int argc, char **argv);
