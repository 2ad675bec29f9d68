#pragma once

// The launcher's main routine: starts a tool from its version folder with the
// framework's environment (or the bus daemon with --ipc, or a shell), waits
// for it and returns its exit code; 1 for a parse error or a failed check, 0
// after -c, --help and --version. Runs on one thread, which is the one that
// waits for the tool (a close request posted to it asks the tool to quit).
int runLauncher(int argc, char **argv);
