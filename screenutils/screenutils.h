#pragma once

// The screenshot utility: writes one PNG picture of all displays, side by
// side in screen order, to the file named by -f and ends. It exists because
// screens can only be grabbed from the user's session; the display controller
// runs it and reads the file afterwards.
//
// Exit code 0 only after the picture was written completely; 1 for a bad
// command line, no file name, no screen content or a failed write. The file
// is replaced in one step (written beside it, then renamed), so a failed run
// leaves an older picture as it was.
int runScreenUtils(int argc, char **argv);
