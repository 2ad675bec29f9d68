#pragma once

#include <string>
#include <sys/stat.h>

// Whether a program may run, load or obey a file: only when nobody but root
// and the program's own user can change it. A root program of the box must
// never take what the tools' group or a desktop user can write, be it a
// program, a library, a service record or a run state.
namespace trustedfile {

// Empty when info (of the file itself, not followed) belongs to root or to
// the effective user and neither group nor others may write it; a folder
// with the sticky bit counts as closed, since nobody can replace what others
// put in it. Otherwise why not, naming path.
std::string entryProblem(const std::string &path, const struct stat &info);

// Empty when path and every folder above it, both as given and with links
// resolved, pass entryProblem(). Otherwise why not (also when path does not
// exist). Thread-safe.
std::string problem(const std::string &path);

// The program execvp() would run for name: name itself when it holds a '/',
// otherwise the first executable regular file of that name in PATH (the
// default search path when PATH is unset). Empty when there is none.
std::string resolveProgram(const std::string &name);

} // namespace trustedfile
