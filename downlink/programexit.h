#pragma once

#include <functional>

// Ends the agent's event loop with the code, from any thread: the exit is
// posted to the main thread, which owns the loop. What was posted runs once
// the current work of the main thread is done.
void requestProgramExit(int code);

// Test seam: called with the code instead of ending the loop (an empty
// function restores the real exit).
void setProgramExitHandlerForTesting(std::function<void(int)> handler);
