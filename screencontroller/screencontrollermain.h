#pragma once

// The display controller program: start-up in its fixed order, the 30 s
// tick, the event loop, the exit. main() only calls this, so that a test
// runner can set its seams first and then run the very same program.
int screenControllerMain(int argc, char **argv);
